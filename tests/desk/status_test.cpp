// Hints, the entry status, the progress bar, the timer's displays and select all / none.
#include "desk/status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/program_fixture.h"
#include "systools/error_window.h"
#include "systools/exit_confirmation.h"

namespace zx::test {
namespace {

using app::Side;

// Drives the main form through simulated mouse moves, clicks and clock ticks, then reads back what
// it wrote to its labels, its lists and the progress picture. Most checks go through Label1, which
// shares the control hints, the entry status and the byte hint, so a test first overwrites it with
// "-" where a leftover text could pass for a new one. Disk contents are usually prepared before
// Start(), because the panes are listed during start-up. AttributeName and ProgressPercentOf are
// plain functions and are tested without the program.
class StatusTest : public ProgramTest {};

// The texts are compared character by character, so leading and trailing blanks and the spelling
// are part of what is fixed here. Changing a hint means changing its row in the table.
TEST_F(StatusTest, EveryHintOnItsEvent) {
  app::Form1& f = Start();
  struct Case {
    forms::Control* control;
    const char* text;
  } cases[] = {
      {&f.ALL, "Select all file(s) and directory(s)"},
      {&f.Command6, "UnSelect all file(s) and directory(s)"},
      {&f.Command4, "Copy file(s) and directory(s)"},
      {&f.Command7, "Delete file(s) and firectory(s)"},
      {&f.Command15, "Move file(s) and firectory(s)"},
      {&f.Command9, "Create new directory"},
      {&f.Command8, "Show you Size of directory(s) and file(s) "},
      {&f.Command10, "Rename file(s) and directory(s)"},
      {&f.Command11, "Search after files in directory(s)"},
      {&f.Command12, "Protect file(s)"},
      {&f.Command16, "Info about your file(s)"},
      {&f.Command13, "Pkzip your file(s)"},
      {&f.Command14, "Pkunzip your file(s)"},
      {&f.Command17, "Edit"},
      {&f.Command5, "Open a dosshell window"},
      {&f.Command1, " Quit the program "},
      {&f.Command2, "Go one step backward "},
      {&f.Command3, "Go one step backward "},
      {&f.Text1, "Change path "},
      {&f.Text2, "Change Path"},
  };
  for (const Case& c : cases) {
    // Without this reset Command3 would pass on the text left by Command2, since both show the
    // same hint.
    f.Label1.SetCaption("-");
    c.control->UserMouseMove(0, 0, 10, 10);
    EXPECT_EQ(f.Label1.Caption(), c.text) << c.control->Name();
  }
  f.Label1.SetCaption("-");
  // Label4 answers to a mouse press and Label7 to a click, yet both write the same text. Moving
  // over the bare form afterwards empties the label.
  f.Label4.UserMouseDown(forms::kLeftButton, 0, 1, 1);
  EXPECT_EQ(f.Label1.Caption(), "Bytes available");
  f.Label1.SetCaption("-");
  f.Label7.UserClick();
  EXPECT_EQ(f.Label1.Caption(), "Bytes available");
  f.MouseMove.Raise(0, 0, 1, 1);
  EXPECT_EQ(f.Label1.Caption(), "");
  // No hint for these.
  f.Label1.SetCaption("-");
  for (forms::Control* c : {&f.Command18, &f.Command19, &f.Command20}) c->UserMouseMove(0, 0, 1, 1);
  EXPECT_EQ(f.Label1.Caption(), "-");
}

TEST_F(StatusTest, EntryStatusNamesAttributesAndSize) {
  MakeFile("C:\\hidden.txt", 1234);
  // 39 is 32 + 4 + 2 + 1: archive, system, hidden and read-only. The archive bit is dropped for
  // the name, which leaves 7, "Hidden, Read Only and System".
  MakeFile("C:\\all.sys", 7);
  MakeFile("C:\\plain.txt", 0);
  MakeDir("C:\\Sub1");
  app::Form1& f = Start();
  // The attributes change after the panes were listed, so the status has to come from the disk's
  // present state and not from what start-up saw.
  Disk().SetAttr("C:\\hidden.txt", dosfs::kHidden | dosfs::kArchive);
  Disk().SetAttr("C:\\all.sys", 39);
  Disk().SetAttr("C:\\plain.txt", dosfs::kArchive);
  struct Case {
    const char* entry;
    const char* status;
  } cases[] = {
      {"hidden.txt", "Hidden, 1234 Bytes"},
      {"all.sys", "Hidden, Read Only and System, 7 Bytes"},
      {"plain.txt", "Normal, 0 Bytes"},
      {"[DIR] Sub1", "3 File(s) 2 directory(s) "},
  };
  for (const Case& c : cases) {
    ClickEntry(Side::kLeft, c.entry);
    f.List1.UserMouseMove(0, 0, 1, 1);
    EXPECT_EQ(f.Label1.Caption(), c.status) << c.entry;
  }
  // With the information label switched off nothing is computed.
  f.Label1.SetVisible(false);
  f.Label1.SetCaption("-");
  f.List1.UserMouseMove(0, 0, 1, 1);
  EXPECT_EQ(f.Label1.Caption(), "-");
}

// A count of zero drops its part of the text, so there is no "0 File(s)". The two directories are
// A and B inside Top; "Parent .." is not counted as one.
TEST_F(StatusTest, ParentEntryOfDirectoryWithTwoSubdirectoriesAndNoFiles) {
  MakeDir("C:\\Top\\A");
  MakeDir("C:\\Top\\B");
  app::Form1& f = Start();
  DoubleClickEntry(Side::kLeft, "[DIR] Top");
  ClickEntry(Side::kLeft, "Parent ..");
  f.List1.UserMouseMove(0, 0, 1, 1);
  EXPECT_EQ(f.Label1.Caption(), "2 directory(s) ");
}

TEST(AttributeNameTest, TableAndArchiveBit) {
  const char* names[] = {"Normal",
                         "Read Only",
                         "Hidden",
                         "Hidden and Read Only",
                         "System",
                         "Read Only and System",
                         "Hidden and System",
                         "Hidden, Read Only and System"};
  // The value is a bit sum of 1 read-only, 2 hidden and 4 system, and it indexes the table
  // directly. With the archive bit, 5 becomes 37, is stripped back to 5 and again gives "Read Only
  // and System".
  for (unsigned v = 0; v < 8; ++v) {
    EXPECT_EQ(app::AttributeName(v), names[v]);
    EXPECT_EQ(app::AttributeName(app::AttributeValueWithoutArchive(v | 32)), names[v]);
  }
  // 16 lies outside the eight named values and gives an empty name, whereas archive alone strips
  // to 0 and so reads "Normal".
  EXPECT_EQ(app::AttributeName(16), "");
  EXPECT_EQ(app::AttributeValueWithoutArchive(32), 0u);
}

// Exact halves go to the even neighbour: 12.5 falls to 12 but 37.5 rises to 38. Rounding halves up
// would give 13 for the first case.
TEST(ProgressPercentTest, RoundsHalfToEven) {
  EXPECT_EQ(app::ProgressPercentOf(1, 8), 12);  // 12.5
  EXPECT_EQ(app::ProgressPercentOf(3, 8), 38);  // 37.5
  EXPECT_EQ(app::ProgressPercentOf(1, 3), 33);
  EXPECT_EQ(app::ProgressPercentOf(2, 3), 67);
  EXPECT_EQ(app::ProgressPercentOf(5, 5), 100);
}

// One drawing is three operations in a fixed order: grey for the remainder, blue for the part
// done, then the text. At 45 the text is blue and starts at the bar's edge; from 50 on it is white
// and ends at the edge, inside the blue. At 0 the text is empty but is still recorded.
TEST_F(StatusTest, DrawProgressRecordsBarAndText) {
  app::Form1& f = Start();
  struct Case {
    int percent;
    const char* text;
    forms::Color textColor;
    bool inside;
  } cases[] = {{0, "", forms::kBlue, false},
               {45, " 45% ", forms::kBlue, false},
               {50, " 50% ", forms::kWhite, true},
               {100, " 100% ", forms::kWhite, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    // The operation list grows from one drawing to the next, so it is emptied here to make the
    // count of three hold.
    f.Picture1.Cls();
    f.progressPercent = c.percent;
    f.DrawProgress();
    const auto& ops = f.Picture1.Ops();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].type, forms::DrawOp::Type::kFillBox);
    EXPECT_EQ(ops[0].x1, c.percent);
    EXPECT_EQ(ops[0].x2, 100);
    EXPECT_EQ(ops[0].color, forms::Rgb(192, 192, 192));
    EXPECT_EQ(ops[1].x1, 0);
    EXPECT_EQ(ops[1].x2, c.percent);
    EXPECT_EQ(ops[1].color, forms::kBlue);
    EXPECT_EQ(ops[0].scaleWidth, 100);
    EXPECT_EQ(ops[0].scaleHeight, 1);
    EXPECT_EQ(ops[2].type, forms::DrawOp::Type::kText);
    EXPECT_EQ(ops[2].text, c.text);
    EXPECT_EQ(ops[2].color, c.textColor);
    if (c.inside) EXPECT_DOUBLE_EQ(ops[2].x2, c.percent);
    else EXPECT_DOUBLE_EQ(ops[2].x1, c.percent);
    // The picture is scaled to a height of 1, so this is the top edge of a vertically centred
    // text.
    EXPECT_DOUBLE_EQ(ops[2].y1, (1 - (ops[2].y2 - ops[2].y1)) / 2);
  }
  // Redrawing many times keeps only what can be seen.
  for (int i = 0; i <= 100; ++i) {
    f.progressPercent = i;
    f.DrawProgress();
  }
  EXPECT_LE(f.Picture1.Ops().size(), 40u);
}

TEST_F(StatusTest, ACopyOfManyFilesRepaintsTheBarOnlyWhenItChanges) {
  // With 300 files the percentage moves once in three files. Repainting after every file would
  // cost about 900 operations instead of about 300.
  for (int i = 0; i < 300; ++i) P().File("drive_c/SRC/f" + std::to_string(i) + ".txt", "x");
  P().Dir("drive_c/DST");
  app::Form1& f = Start();
  Show(Side::kRight, "C:\\DST");
  Show(Side::kLeft, "C:\\SRC");
  Main().SelectAll();
  struct Counter : forms::Observer {
    int drawings = 0;
    void OnChanged(forms::Widget&, forms::Prop what) override { drawings += what == forms::Prop::kDrawing; }
  } counter;
  f.Picture1.SetObserver(&counter);
  f.Command4.UserClick();
  // The counter is a local variable, so the picture must let go of it before the test ends.
  f.Picture1.SetObserver(nullptr);
  EXPECT_EQ(P().Names("drive_c/DST").size(), 300u);
  // Three operations a drawing, one drawing for each percent the bar passes (and the 0 at the end).
  EXPECT_LE(counter.drawings, 3 * 102);
  EXPECT_GE(counter.drawings, 3 * 100);
}

TEST_F(StatusTest, TimerShowsClockAndFreeMemory) {
  app::Form1& f = Start();
  // 22 Dec 2026 23:05 UTC; the clock shows the time of the host's time zone.
  using namespace std::chrono;
  // The time is set in UTC and the label applies the host's offset: 23:05 less five hours is
  // 18:05, and plus 90 minutes it wraps past midnight to 00:35. The label is refreshed by the
  // timer, hence the clock step before each check.
  Host().SetNow(sys_days(year(2026) / December / 22) + hours(23) + minutes(5));
  Host().AdvanceClock(App(), milliseconds(100));
  EXPECT_EQ(f.Label14.Caption(), "23:05");
  Host().SetUtcOffset(hours(-5));
  Host().AdvanceClock(App(), milliseconds(100));
  EXPECT_EQ(f.Label14.Caption(), "18:05");
  Host().SetUtcOffset(minutes(90));  // past midnight
  Host().AdvanceClock(App(), milliseconds(100));
  EXPECT_EQ(f.Label14.Caption(), "00:35");
  const std::string& mem = f.Label15.Caption();
  ASSERT_EQ(mem.rfind("FREE MEM:", 0), 0u);
  // "FREE MEM:" takes 9 characters and " Bytes" 6, so more than 15 means a figure stands between
  // them; it starts at index 9 without a blank.
  ASSERT_GT(mem.size(), 15u);
  EXPECT_EQ(mem.substr(mem.size() - 6), " Bytes");
  EXPECT_NE(mem[9], ' ');
  // Hidden displays are left alone.
  f.Label14.SetVisible(false);
  f.Label14.SetCaption("-");
  Host().AdvanceClock(App(), std::chrono::milliseconds(100));
  EXPECT_EQ(f.Label14.Caption(), "-");
}

TEST_F(StatusTest, SelectAllSkipsParentAndNeedsAnActivePane) {
  MakeDir("C:\\Top\\A");
  MakeFile("C:\\Top\\b.txt");
  MakeDir("C:\\Only");
  app::Form1& f = Start();
  // No pane is active right after start-up, so this click reports an error instead of selecting.
  f.ALL.UserClick();
  EXPECT_EQ(ErrorShown(), "No directory choosen");
  DoubleClickEntry(Side::kLeft, "[DIR] Top");
  f.ALL.UserClick();
  // Index 0 is "Parent ..", 1 is the directory A and 2 is b.txt.
  EXPECT_FALSE(f.List1.Selected(0));
  EXPECT_TRUE(f.List1.Selected(1));
  EXPECT_TRUE(f.List1.Selected(2));
  f.Command6.UserClick();
  EXPECT_EQ(f.List1.SelCount(), 0);
  // A list whose only entry is "Parent ..": nothing selected, no error.
  TypePath(Side::kLeft, "C:\\Only");
  // The error window still carries the message from the first click; unloading it lets the last
  // check speak for the click below alone.
  Prog().Window<systools::Form18>().Unload();
  f.ALL.UserClick();
  EXPECT_EQ(f.List1.SelCount(), 0);
  EXPECT_EQ(ErrorShown(), "");
}

// Command1's caption decides its role. Under "&Abort" it sets Label13 from "1" to "0" and opens
// nothing. Under "&Exit" it opens Form19, unless Label17, the flag for an open dialog, is "1".
TEST_F(StatusTest, ExitButtonAbortsWhenBusyAndAsksWhenIdle) {
  app::Form1& f = Start();
  f.Command1.SetCaption("&Abort");
  f.Label13.SetCaption("1");
  f.Command1.UserClick();
  EXPECT_EQ(f.Label13.Caption(), "0");
  EXPECT_EQ(Prog().LoadedWindow<systools::Form19>(), nullptr);
  f.Command1.SetCaption("&Exit");
  f.Label17.SetCaption("1");
  f.Command1.UserClick();
  EXPECT_EQ(App().FindForm("Form19"), nullptr);
  f.Label17.SetCaption("");
  f.Command1.UserClick();
  EXPECT_NE(App().FindForm("Form19"), nullptr);
}

}  // namespace
}  // namespace zx::test
