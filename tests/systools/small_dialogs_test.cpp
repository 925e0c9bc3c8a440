// The error window, the exit confirmation, the Make Directory window and the size result window.
#include <gtest/gtest.h>

#include <cmath>

#include "support/program_fixture.h"
#include "systools/error_window.h"
#include "systools/exit_confirmation.h"
#include "systools/make_directory.h"
#include "systools/size_result.h"

namespace zx::test {
namespace {

using app::Side;
using Strings = std::vector<std::string>;

class SmallDialogsTest : public ProgramTest {};

TEST_F(SmallDialogsTest, ErrorWindowShowsOnlyTheLatestReport) {
  app::Form1& f = Start();
  f.ReportError("Error ID: first");
  f.ReportError("Error ID: second");
  systools::Form18& w = Prog().Window<systools::Form18>();
  EXPECT_EQ(w.Caption(), "System Error");
  EXPECT_EQ(w.Label1.Caption(), "Error ID: second");
  EXPECT_TRUE(w.Topmost());
  EXPECT_EQ(w.Left(), (App().GetScreen().width - w.Width()) / 2);
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(App().FindForm("Form18"), nullptr);
}

// A message longer than the window's design holds makes it taller, so nothing is clipped; the
// next short one brings the design size back.
TEST_F(SmallDialogsTest, ErrorWindowGrowsToHoldALongMessage) {
  app::Form1& f = Start();
  std::string path = "C:";
  while (path.size() < 300) path += "\\A_RATHER_LONG_FOLDER_NAME";
  f.ReportError("Error can't read or execute file " + path);
  systools::Form18& w = Prog().Window<systools::Form18>();
  const forms::TextExtent one = Host().MeasureText(w.Label1.GetFont(), w.Label1.Caption());
  const int lines = static_cast<int>(std::ceil(one.width / w.Label1.Width()));
  EXPECT_GE(w.Label1.Height(), lines * one.height);
  EXPECT_EQ(w.Command1.Top(), w.Label1.Height() - 15);
  EXPECT_EQ(w.Height(), w.Command1.Top() + w.Command1.Height() + 30);  // as in the design
  EXPECT_EQ(w.Top(), (App().GetScreen().height - w.Height()) / 2);
  EXPECT_LE(w.Height(), App().GetScreen().height);
  f.ReportError("Error ID: short");
  EXPECT_EQ(w.Height(), 1005);
  EXPECT_EQ(w.Label1.Height(), 615);
  EXPECT_EQ(w.Command1.Top(), 600);
}

TEST_F(SmallDialogsTest, MakeDirectoryInTheRootAndInBothPanes) {
  app::Form1& f = Start();
  f.Command9.UserClick();  // no active pane: nothing
  EXPECT_EQ(App().FindForm("Form3"), nullptr);
  ClickEntry(Side::kLeft, "[DIR] WINDOWS");
  f.Command9.UserClick();
  systools::Form3& w = Prog().Window<systools::Form3>();
  EXPECT_TRUE(w.Visible());
  EXPECT_EQ(f.Label17.Caption(), "1");
  f.Command4.UserClick();  // guarded commands are inert meanwhile
  EXPECT_EQ(f.Command1.Caption(), "&Exit");
  w.Text1.UserEdit("TEMP");
  w.Text1.UserKey(forms::kKeyReturn, 0, forms::kKeyReturn);
  EXPECT_TRUE(HostExists("C:\\TEMP"));
  EXPECT_EQ(App().FindForm("Form3"), nullptr);
  EXPECT_EQ(f.Label17.Caption(), "0");
  // Both panes show C:\, so both lists show the new entry.
  for (Side s : {Side::kLeft, Side::kRight}) {
    Strings e = Entries(s);
    EXPECT_NE(std::find(e.begin(), e.end(), "[DIR] TEMP"), e.end());
  }
}

// The button's own steps: the guards in their order, then both panes back where the last
// operation left them, so that a window that moved a pane's source (search does) cannot send
// the new directory elsewhere.
TEST_F(SmallDialogsTest, MakeDirButtonGuardsAndPutsThePanesBack) {
  MakeDir("C:\\Work");
  app::Form1& f = Start();
  ClickEntry(Side::kLeft, "[DIR] Work");
  f.Command1.SetCaption("&Abort");
  f.Command9.UserClick();
  EXPECT_EQ(App().FindForm("Form3"), nullptr) << "busy";
  f.Command1.SetCaption("&Exit");
  f.Label17.SetCaption("1");
  f.Command9.UserClick();
  EXPECT_EQ(App().FindForm("Form3"), nullptr) << "a tool window is open";
  f.Label17.SetCaption("0");

  f.Dir1.SetPath("C:\\Work");  // moved by another window; the saved path is still C:\.
  f.Command9.UserClick();
  EXPECT_EQ(f.Dir1.Path(), "C:\\");
  systools::Form3& w = Prog().Window<systools::Form3>();
  w.Text1.UserEdit("New");
  w.Command1.UserClick();
  EXPECT_TRUE(HostExists("C:\\New"));
  EXPECT_FALSE(HostExists("C:\\Work\\New"));
}

TEST_F(SmallDialogsTest, MakeDirectoryFailuresKeepTheWindowOpen) {
  MakeDir("C:\\Taken");
  app::Form1& f = Start();
  ClickEntry(Side::kRight, "[DIR] Taken");
  for (const char* name : {"", "Taken"}) {
    f.Command9.UserClick();
    systools::Form3& w = Prog().Window<systools::Form3>();
    w.Text1.UserEdit(name);
    w.Command1.UserClick();
    EXPECT_EQ(ErrorShown().rfind("Error ID: ", 0), 0u) << name;
    EXPECT_GT(ErrorShown().size(), 10u);
    EXPECT_TRUE(w.Loaded());
    EXPECT_EQ(w.Text1.Text(), name);
    w.Command2.UserClick();
    EXPECT_FALSE(w.Loaded());
  }
}

TEST_F(SmallDialogsTest, ExitConfirmationChoices) {
  app::Form1& f = Start();
  // Closing the window asks first.
  EXPECT_FALSE(f.RequestClose());
  systools::Form19& w = Prog().Window<systools::Form19>();
  EXPECT_TRUE(w.Visible());
  w.Command3.UserClick();  // Cancel
  EXPECT_FALSE(w.Loaded());
  EXPECT_TRUE(f.Loaded());
  f.Command1.UserClick();
  Prog().Window<systools::Form19>().Command2.UserClick();  // Iconize
  EXPECT_EQ(f.GetWindowState(), forms::WindowState::kMinimized);
  EXPECT_FALSE(Prog().Ended());
  // A later close asks again; Exit ends the program.
  EXPECT_FALSE(f.RequestClose());
  Prog().Window<systools::Form19>().Command1.UserClick();
  EXPECT_FALSE(f.Loaded());
  EXPECT_TRUE(Prog().Ended());
  EXPECT_TRUE(Host().QuitRequested());
  EXPECT_TRUE(App().Forms().empty());
}

TEST_F(SmallDialogsTest, ClosingWhileAToolWindowIsOpenEndsWithoutAsking) {
  app::Form1& f = Start();
  ClickEntry(Side::kLeft, "[DIR] WINDOWS");
  f.Command9.UserClick();
  EXPECT_TRUE(f.RequestClose());
  EXPECT_EQ(App().FindForm("Form19"), nullptr);
  EXPECT_TRUE(Prog().Ended());
  EXPECT_TRUE(App().Forms().empty());
}

TEST_F(SmallDialogsTest, SizeResultWindowHoldsTheDialogFlag) {
  app::Form1& f = Start();
  systools::Form2& w = Prog().Window<systools::Form2>();
  w.Label1.SetCaption("1024 Bytes in 2 Files");
  w.Open();
  EXPECT_EQ(w.Caption(), "Getsize");
  EXPECT_EQ(f.Label17.Caption(), "1");
  w.Command1.UserClick();
  EXPECT_EQ(f.Label17.Caption(), "0");
}

}  // namespace
}  // namespace zx::test
