// Listing and navigating the panes as a user does it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "settings/settings_record.h"
#include "support/program_fixture.h"
#include "systools/error_window.h"

namespace zx::test {
namespace {

using app::Side;
using Strings = std::vector<std::string>;

class NavigationTest : public ProgramTest {
 protected:
  void SetUp() override {
    MakeDir("C:\\Alpha\\Inner");
    MakeDir("C:\\beta");
    MakeFile("C:\\Alpha\\one.txt", 10);
    MakeFile("C:\\zeta.txt", 5);
    MakeFile("C:\\Apple.doc", 5);
    MakeDir("D:\\Data");
  }
};

TEST_F(NavigationTest, StartUpListsBothPanesWithoutParentEntryOrActivePane) {
  app::Form1& f = Start();
  EXPECT_EQ(f.Caption(), "Zandorix V1.1");
  EXPECT_EQ(f.Width(), 9495);
  EXPECT_EQ(f.Height(), 6810);
  EXPECT_EQ(f.Dir1.Path(), "C:\\");
  EXPECT_EQ(Entries(Side::kLeft),
            (Strings{"[DIR] Alpha", "[DIR] beta", "[DIR] WINDOWS", "Apple.doc", "zeta.txt"}));
  EXPECT_EQ(Entries(Side::kRight), Entries(Side::kLeft));
  EXPECT_EQ(f.Text1.Text(), "C:\\");
  EXPECT_FALSE(f.ActivePane());
  EXPECT_EQ(f.Text1.BackColor(), forms::kYellow);
  EXPECT_EQ(f.Text2.BackColor(), forms::kYellow);
  EXPECT_FALSE(f.Dir1.Visible());
  EXPECT_FALSE(f.File2.Visible());
}

TEST_F(NavigationTest, ClickMakesPaneActiveAndTogglesSelection) {
  app::Form1& f = Start();
  ClickEntry(Side::kRight, "zeta.txt");
  EXPECT_EQ(f.ActivePane(), Side::kRight);
  EXPECT_EQ(f.Text2.BackColor(), forms::kRed);
  EXPECT_EQ(f.Text1.BackColor(), forms::kYellow);
  EXPECT_EQ(f.Label2.Caption(), "zeta.txt");
  EXPECT_EQ(f.List2.SelCount(), 1);
  ClickEntry(Side::kRight, "zeta.txt");
  EXPECT_EQ(f.List2.SelCount(), 0);
  ClickEntry(Side::kLeft, "Apple.doc");
  EXPECT_EQ(f.ActivePane(), Side::kLeft);
}

TEST_F(NavigationTest, DoubleClickEntersDirectoryAndParentGoesBackToRoot) {
  app::Form1& f = Start();
  DoubleClickEntry(Side::kLeft, "[DIR] Alpha");
  EXPECT_EQ(f.Dir1.Path(), "C:\\Alpha");
  EXPECT_EQ(f.Text1.Text(), "C:\\Alpha");
  EXPECT_EQ(f.savedLeftPath, "C:\\Alpha");
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"Parent ..", "[DIR] Inner", "one.txt"}));
  DoubleClickEntry(Side::kLeft, "Parent ..");
  EXPECT_EQ(f.Dir1.Path(), "C:\\");
  EXPECT_EQ(Entries(Side::kLeft).front(), "[DIR] Alpha");  // no "Parent .." at a root
}

TEST_F(NavigationTest, LongDirectoryNameIsCutAndCannotBeEnteredFromTheList) {
  std::string name(70, 'n');
  MakeDir("C:\\" + name);
  app::Form1& f = Start();
  std::string entry = "[DIR] " + std::string(60, 'n');
  Strings e = Entries(Side::kLeft);
  ASSERT_NE(std::find(e.begin(), e.end(), entry), e.end());
  DoubleClickEntry(Side::kLeft, entry);
  EXPECT_EQ(f.Dir1.Path(), "C:\\");
  EXPECT_EQ(ErrorShown(), "");
}

TEST_F(NavigationTest, EnterOnDirectoryEntersItAndOnFileDoesNothing) {
  app::Form1& f = Start();
  forms::ListBox& list = f.List2;
  ClickEntry(Side::kRight, "zeta.txt");
  list.UserKey(forms::kKeyReturn, 0, forms::kKeyReturn);
  EXPECT_EQ(f.Dir2.Path(), "C:\\");
  ClickEntry(Side::kRight, "[DIR] beta");
  list.UserKey(forms::kKeyReturn, 0, forms::kKeyReturn);
  EXPECT_EQ(f.Dir2.Path(), "C:\\beta");
  EXPECT_EQ(Entries(Side::kRight), (Strings{"Parent .."}));
  ClickEntry(Side::kRight, "Parent ..");
  list.UserKey(forms::kKeyReturn, 0, forms::kKeyReturn);
  EXPECT_EQ(f.Dir2.Path(), "C:\\");
}

TEST_F(NavigationTest, ParentButtonAtRootDoesNothingAndElsewhereGoesUp) {
  app::Form1& f = Start();
  f.Command2.UserClick();
  EXPECT_FALSE(f.ActivePane());
  DoubleClickEntry(Side::kRight, "[DIR] Alpha");
  DoubleClickEntry(Side::kRight, "[DIR] Inner");
  EXPECT_EQ(f.Dir2.Path(), "C:\\Alpha\\Inner");
  f.Command3.UserClick();
  EXPECT_EQ(f.Dir2.Path(), "C:\\Alpha");
  EXPECT_EQ(f.ActivePane(), Side::kRight);
  EXPECT_EQ(f.savedRightPath, "C:\\Alpha");
  EXPECT_EQ(f.savedLeftPath, "C:\\");
  EXPECT_EQ(Entries(Side::kRight).front(), "Parent ..");
}

TEST_F(NavigationTest, ParentButtonReportsWhenThePaneDirectoryVanished) {
  app::Form1& f = Start();
  DoubleClickEntry(Side::kLeft, "[DIR] Alpha");
  DoubleClickEntry(Side::kLeft, "[DIR] Inner");
  // The directory above the pane goes away behind its back.
  std::filesystem::rename(HostPath("C:\\Alpha"), HostPath("C:\\Gone"));
  f.Command2.UserClick();
  ASSERT_EQ(Host().Prompts().size(), 1u);
  EXPECT_EQ(Host().Prompts()[0].title, "ZANDORIX");
  EXPECT_EQ(Host().Prompts()[0].text.rfind("Error ID: ", 0), 0u);
  // The left button appends the error number.
  EXPECT_EQ(Host().Prompts()[0].text, "Error ID: Path not found76");
}

TEST_F(NavigationTest, DriveSelectorChangesToTheDrivesCurrentDirectory) {
  app::Form1& f = Start();
  f.Drive2.SetDrive("d:");
  EXPECT_EQ(f.Dir2.Path(), "D:\\");
  EXPECT_EQ(f.Text2.Text(), "D:\\");
  EXPECT_EQ(Entries(Side::kRight), (Strings{"[DIR] Data"}));
  EXPECT_EQ(f.savedRightPath, "D:\\");
  EXPECT_EQ(f.savedLeftPath, "C:\\");
  EXPECT_NE(f.Label5.Caption(), "");
  // Not the root: the drive's own current directory, as typing "D:" gives.
  MakeDir("D:\\Data\\Deep");
  Disk().ChDir("D:\\Data\\Deep");
  f.Drive1.SetDrive("d:");
  EXPECT_EQ(f.Dir1.Path(), "D:\\Data\\Deep");
  EXPECT_EQ(f.Text1.Text(), "D:\\Data\\Deep");
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"Parent .."}));
  TypePath(Side::kRight, "C:\\beta");
  TypePath(Side::kRight, "D:");
  EXPECT_EQ(f.Dir2.Path(), "D:\\Data\\Deep");
}

// A start directory on another drive than the selector showed: the pane starts there, not in
// that drive's current directory (the selector follows the pane, it does not move it).
TEST_F(NavigationTest, AStartDirectoryOnAnotherDriveIsWhereThePaneStarts) {
  settings::SettingsRecord r;
  r.oneColumn = settings::kOptionSelected;
  r.showClock = r.showFreeMemory = r.showInfoLabel = 1;
  r.parentButtonWidth = 135;
  r.leftStartDir = "D:\\Data";
  r.rightStartDir = "C:\\Alpha";
  settings::RecordBytes b = settings::EncodeRecord(r);
  WriteFile("C:\\WINDOWS\\Config.cfg", std::string(b.begin(), b.end()));
  app::Form1& f = Start();
  EXPECT_EQ(f.Dir1.Path(), "D:\\Data");
  EXPECT_EQ(f.Drive1.Drive(), "d:");
  EXPECT_EQ(f.Dir2.Path(), "C:\\Alpha");
}

// The free-space figures are of the drives the selectors show once a typed path has moved a
// pane, and typing in a path box asks the disk nothing until a folder changes.
TEST_F(NavigationTest, FreeSpaceFollowsTypedPathsAndIsNotAskedPerKeystroke) {
  app::Form1& f = Start();
  ASSERT_NE(f.Label4.Caption(), "0");
  Faults().Fail(HostCall::kStatVfs, EIO, 1, "drive_d", 0);  // D: has no figure: it shows 0
  TypePath(Side::kLeft, "D:\\Data");
  EXPECT_EQ(f.Drive1.Drive(), "d:");
  EXPECT_EQ(f.Label4.Caption(), "0");
  TypePath(Side::kLeft, "C:\\Alpha");
  EXPECT_NE(f.Label4.Caption(), "0");

  const int asked = Faults().Calls(HostCall::kStatVfs);
  f.Text1.UserFocus();
  for (char c : std::string("C:\\beta")) f.Text1.UserKey(c, 0, c);
  EXPECT_EQ(f.Text1.Text(), "C:\\AlphaC:\\beta");
  EXPECT_EQ(Faults().Calls(HostCall::kStatVfs), asked);
}

TEST_F(NavigationTest, DriveWithoutMediumReportsAndPutsTheSelectorBack) {
  std::ofstream(Root() + "/drives", std::ios::app) << "E: " << Root() << "/no_such_folder\n";
  app::Form1& f = Start();
  DoubleClickEntry(Side::kLeft, "[DIR] Alpha");
  f.Drive1.SetDrive("e:");
  EXPECT_EQ(ErrorShown(), "Error ID: Disk not ready");
  EXPECT_EQ(f.Drive1.Drive(), "c:");
  EXPECT_EQ(f.Dir1.Path(), "C:\\Alpha");
  EXPECT_EQ(f.Text1.Text(), "C:\\Alpha");
}

TEST_F(NavigationTest, TypedPathsNavigate) {
  app::Form1& f = Start();
  TypePath(Side::kLeft, "c:alpha\\inner");
  EXPECT_EQ(f.Dir1.Path(), "C:\\Alpha\\Inner");
  EXPECT_EQ(f.Text1.Text(), "C:\\Alpha\\Inner");
  EXPECT_EQ(f.ActivePane(), Side::kLeft);
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"Parent .."}));
  EXPECT_TRUE(f.ALL.HasFocus());
  TypePath(Side::kLeft, "..");
  EXPECT_EQ(f.Dir1.Path(), "C:\\Alpha");
  // A bare drive goes to that drive's current directory and the box shows its full path.
  TypePath(Side::kRight, "D:");
  EXPECT_EQ(f.Dir2.Path(), "D:\\");
  EXPECT_EQ(f.Text2.Text(), "D:\\");
  EXPECT_EQ(f.Drive2.Drive(), "d:");
  TypePath(Side::kRight, "/Data");
  EXPECT_EQ(f.Dir2.Path(), "D:\\Data");
}

TEST_F(NavigationTest, BadTypedPathsReportAndKeepThePane) {
  const std::string bad[] = {
      "",                              // empty
      std::string(5000, 'a'),          // too long
      std::string("C:\\Al\0pha", 10),  // a NUL
      "C:\\*.txt",                     // wildcards
      "C:\\\xff\xfe",                  // invalid UTF-8
      "..\\..\\..",                    // past the root
      "Q:\\",                          // a drive not in the table
      "C:\\NoSuchDir",                 // does not exist
      "C:\\zeta.txt",                  // a file, not a directory
  };
  app::Form1& f = Start();
  DoubleClickEntry(Side::kLeft, "[DIR] Alpha");
  Strings before = Entries(Side::kLeft);
  for (const std::string& text : bad) {
    SCOPED_TRACE(text.substr(0, 40));
    Host().ClearPrompts();
    TypePath(Side::kLeft, text);
    EXPECT_EQ(ErrorShown().rfind("Error ID: ", 0), 0u);
    EXPECT_GT(ErrorShown().size(), std::string("Error ID: ").size());
    EXPECT_EQ(f.Dir1.Path(), "C:\\Alpha");
    EXPECT_EQ(f.Text1.Text(), "C:\\Alpha");
    EXPECT_EQ(Entries(Side::kLeft), before);
  }
}

TEST_F(NavigationTest, UnreadableDirectoryListsWhatCanBeRead) {
  MakeDir("C:\\Locked");
  app::Form1& f = Start();
  Faults().Fail(HostCall::kListDir, EACCES, 1, "Locked", 0);
  DoubleClickEntry(Side::kLeft, "[DIR] Locked");
  EXPECT_EQ(f.Dir1.Path(), "C:\\Locked");
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"Parent .."}));
  EXPECT_EQ(ErrorShown(), "");
}

TEST_F(NavigationTest, NothingNavigatesWhileBusy) {
  app::Form1& f = Start();
  f.Command1.SetCaption("&Abort");
  DoubleClickEntry(Side::kLeft, "[DIR] Alpha");
  EXPECT_EQ(f.Dir1.Path(), "C:\\");
  EXPECT_FALSE(f.ActivePane());
  TypePath(Side::kLeft, "C:\\beta");
  EXPECT_EQ(f.Dir1.Path(), "C:\\");
  EXPECT_TRUE(f.Command1.HasFocus());  // the path box hands the focus on
  f.Drive2.SetDrive("d:");
  EXPECT_EQ(f.Drive2.Drive(), "c:");  // jumps back
  EXPECT_EQ(f.Dir2.Path(), "C:\\");
  f.Text2.UserClick();
  EXPECT_FALSE(f.ActivePane());
}

}  // namespace
}  // namespace zx::test

namespace zx::test {
namespace {

TEST_F(NavigationTest, FailedDriveChangeWhileThePanesOwnDriveIsGoneStopsOnce) {
  std::ofstream(Root() + "/drives", std::ios::app) << "E: " << Root() << "/no_such_folder\n";
  app::Form1& f = Start();
  f.Drive2.SetDrive("d:");
  ASSERT_EQ(f.Dir2.Path(), "D:\\");
  std::filesystem::rename(HostPath("D:\\"), Root() + "/drive_d_away");
  int reports = 0;
  Prog().Window<systools::Form18>().Label1.Change = [&] { ++reports; };
  f.Drive2.SetDrive("e:");
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(ErrorShown(), "Error ID: Disk not ready");
  EXPECT_EQ(f.Drive2.Drive(), "d:");
}

// The keys users expect of a list: columns, pages, a typed first letter; the pane, the current
// entry and the status follow the focus as for a click.
TEST_F(NavigationTest, ListKeysMoveByColumnPageAndLetter) {
  MakeDir("C:\\MANY\\bin");
  MakeDir("C:\\MANY\\Docs");
  for (int i = 0; i < 30; ++i) MakeFile("C:\\MANY\\f" + std::to_string(10 + i) + ".txt", 7);
  MakeFile("C:\\MANY\\big.dat", 1234);
  app::Form1& f = Start();
  TypePath(Side::kRight, "C:\\MANY");
  forms::ListBox& list = f.List2;
  auto press = [&](int code, int ascii = 0) {
    list.UserKey(code, 0, ascii);
    list.KeyUp.Raise(code, 0);
  };
  // Parent .., [DIR] bin, [DIR] Docs, big.dat, f10.txt ... f39.txt
  ASSERT_EQ(list.ListCount(), 34);
  f.MakeActive(Side::kLeft);
  press(forms::kKeyDown);  // after a rebuild the first Down is the first entry
  EXPECT_EQ(list.ListIndex(), 0);
  EXPECT_EQ(f.ActivePane(), Side::kRight);
  EXPECT_EQ(f.Label2.Caption(), "Parent ..");
  list.SetColumns(2);
  list.SetPageRows(10);
  press(forms::kKeyRight);
  EXPECT_EQ(list.ListIndex(), 10);
  press(forms::kKeyRight);
  press(forms::kKeyRight);
  EXPECT_EQ(list.ListIndex(), 30);
  press(forms::kKeyLeft);
  EXPECT_EQ(list.ListIndex(), 20);
  press(forms::kKeyPageUp);  // a page of two columns
  EXPECT_EQ(list.ListIndex(), 0);
  press(forms::kKeyPageDown);
  EXPECT_EQ(list.ListIndex(), 20);
  list.SetColumns(1);
  press(forms::kKeyPageUp);
  EXPECT_EQ(list.ListIndex(), 10);
  // A letter: the next entry starting with it, folders by their name, round to the top.
  press('B', 'b');
  EXPECT_EQ(f.Label2.Caption(), "[DIR] bin");
  press('B', 'b');
  EXPECT_EQ(f.Label2.Caption(), "big.dat");
  EXPECT_EQ(f.Label1.Caption(), "Normal, 1234 Bytes");
  press('B', 'B');
  EXPECT_EQ(f.Label2.Caption(), "[DIR] bin");
  press('D', 'd');
  EXPECT_EQ(f.Label2.Caption(), "[DIR] Docs");
  EXPECT_EQ(list.SelCount(), 0);  // moving the focus selects nothing
}

}  // namespace
}  // namespace zx::test
