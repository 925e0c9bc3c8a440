// The Zip and Unzip windows: the command lines they hand to the program starter for each state
// of their controls and panes, the wait for the started program, the rebuilt pane and the
// failure routes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "archives/unzip_window.h"
#include "archives/zip_window.h"
#include "platform/system/program_starter.h"
#include "support/program_fixture.h"
#include "systools/error_window.h"

namespace zx::test {
namespace {

using app::Side;
using archives::Form11;
using archives::Form9;
using dosfs::DosError;

// Takes the command lines instead of starting anything; the "program" runs for a few passes.
class RecordingStarter : public sys::ProgramStarter {
 public:
  using ProgramStarter::ProgramStarter;
  std::vector<std::string> lines;
  // Grows with each start, like the command lines, but the table tests clear only those, so it
  // holds the styles of every case so far.
  std::vector<int> styles;
  bool fail = false;
  // Set before the click that starts the program; 0 makes the program look finished at the first
  // question.
  int passes = 0;                 // ModuleUsage reads 1 this many times after each start
  std::function<void()> onStart;  // what the program does to the disk
  int usageCalls = 0;

  // The line and style are noted before the failure is thrown, so a test can count failed attempts
  // too. A start that succeeds winds the pass counter up again and lets onStart change the disk
  // before the caller begins to wait. The handle is 40 plus the number of lines noted, 41 for the
  // first.
  int Start(std::string_view commandLine, int style) override {
    lines.emplace_back(commandLine);
    styles.push_back(style);
    if (fail) throw DosError(dosfs::kFileNotFound);
    left_ = passes;
    if (onStart) onStart();
    return 40 + static_cast<int>(lines.size());
  }
  // Ignores the handle, since one program runs at a time. With passes at 3 the answers are 1, 1,
  // 1, 0, so a full wait makes four calls. The counter may run below zero; the next successful
  // start sets it afresh.
  int ModuleUsage(int) override {
    ++usageCalls;
    return left_-- > 0 ? 1 : 0;
  }

 private:
  int left_ = 0;
};

// Gives each test a started program with C:\SRC on the left and D:\OUT on the right, and a
// recorder in place of the real starter. Both directories hold folders and archives, so either
// pane can be the source.
class ArchiverWindowsTest : public ProgramTest {
 protected:
  void SetUp() override {
    MakeDir("C:\\SRC\\A");
    MakeDir("C:\\SRC\\B B");
    MakeFile("C:\\SRC\\f.txt", 3);
    MakeFile("C:\\SRC\\a.zip", 3);
    MakeFile("C:\\SRC\\b.zip", 3);
    MakeDir("D:\\OUT\\X");
    MakeDir("D:\\OUT\\Y");
    MakeFile("D:\\OUT\\c.zip", 3);
    MakeFile("D:\\OUT\\d.zip", 3);
    Start();
    // The fixture owns the recorder and the program gets only a raw pointer, so it must be taken
    // back in TearDown before the recorder is destroyed.
    rec_ = std::make_unique<RecordingStarter>(Disk());
    Prog().Windows().UseStarter(rec_.get());
    TypePath(Side::kLeft, "C:\\SRC");
    TypePath(Side::kRight, "D:\\OUT");
  }
  void TearDown() override {
    // Form18 is the error window, which the failure tests leave open. The windows go first, while
    // the recorder is still in place.
    for (const char* name : {"Form9", "Form11", "Form18"})
      if (forms::Form* f = App().FindForm(name)) f->Unload();
    Prog().Windows().UseStarter(nullptr);
  }
  // Clicks one entry after the other. A click on an entry that is already selected takes the
  // selection off again.
  void Select(Side side, std::initializer_list<const char*> entries) {
    for (const char* e : entries) ClickEntry(side, e);
  }
  // Picks the entry by its whole text, description included, as a user would. FAIL needs a
  // function that returns void, and it ends only this helper, not the test that called it.
  void ChooseMask(forms::ComboBox& combo, std::string_view item) {
    for (int i = 0; i < combo.ListCount(); ++i)
      if (combo.List(i) == item) return combo.UserSelect(i);
    FAIL() << "no chooser entry " << item;
  }
  // Needs an active pane with a selection and no other such window open, or the button does
  // nothing. The check is an EXPECT because the fatal assertions cannot be used in a function that
  // returns a value.
  Form9& OpenZip() {
    Main().Command13.UserClick();
    Form9* w = Prog().LoadedWindow<Form9>();
    EXPECT_NE(w, nullptr);
    return *w;
  }
  Form11& OpenUnzip() {
    Main().Command14.UserClick();
    Form11* w = Prog().LoadedWindow<Form11>();
    EXPECT_NE(w, nullptr);
    return *w;
  }

  std::unique_ptr<RecordingStarter> rec_;
};

// Each case selects entries, opens the window, changes its controls through `set` and compares the
// whole command line, blanks included. An empty `lines` means that nothing may be started.
TEST_F(ArchiverWindowsTest, ZipCommandLinesFromWindowStates) {
  struct Case {
    const char* what;
    Side side;
    std::initializer_list<const char*> selected;
    std::function<void(Form9&)> set;
    std::vector<std::string> lines;
  } cases[] = {
      {"defaults; the selected file ends the collection",
       Side::kLeft,
       {"[DIR] A", "[DIR] B B", "f.txt"},
       [](Form9&) {},
       {"Pkzip -En -p -r  D:\\OUT\\Target  C:\\SRC\\A\\*.* C:\\SRC\\B B\\*.*"}},
      {"every switch, an empty mask",
       Side::kLeft,
       {"[DIR] A"},
       [](Form9& w) {
         // Option1 turns -En into -Ex, and the two boxes add -u and -s behind the default -p -r.
         // The typed name replaces Target, and the empty mask comes out as *.*.
         w.Option1.SetValue(true);
         w.Check3.SetValue(1);
         w.Check6.SetValue(1);
         w.Text1.SetCaption("ARCH");
         w.Text2.SetCaption("");
       },
       {"Pkzip -Ex -p -r -u -s  D:\\OUT\\ARCH  C:\\SRC\\A\\*.*"}},
      {"fast, no folders",
       Side::kLeft,
       {"[DIR] A"},
       [](Form9& w) {
         // -p and -r are on by default; clearing both boxes leaves the compression switch alone.
         w.Option3.SetValue(true);
         w.Check1.SetValue(0);
         w.Check2.SetValue(0);
       },
       {"Pkzip -Ef  D:\\OUT\\Target  C:\\SRC\\A\\*.*"}},
      {"super fast",
       Side::kLeft,
       {"[DIR] A"},
       [](Form9& w) { w.Option4.SetValue(true); },
       {"Pkzip -Es -p -r  D:\\OUT\\Target  C:\\SRC\\A\\*.*"}},
      {"masks accumulate after a blank; only the first joins the path",
       Side::kLeft,
       {"[DIR] A"},
       [this](Form9& w) {
         // The blank at the end of "*.txt " keeps that mask, and the choice is added without its
         // description. The folder's path goes before *.txt only, so *.doc stands bare.
         w.Option5.SetValue(true);
         w.Text2.SetCaption("*.txt ");
         ChooseMask(w.Combo1, "*.doc   (Documents)");
       },
       {"Pkzip -E0 -p -r  D:\\OUT\\Target  C:\\SRC\\A\\*.txt *.doc"}},
      {"a final ; becomes a blank",
       Side::kLeft,
       {"[DIR] A"},
       [this](Form9& w) {
         // The semicolon is turned into a blank, so this mask is kept and added to just as one
         // that ends in a blank.
         w.Text2.SetCaption("*.txt;");
         ChooseMask(w.Combo1, "*.wri   (Write files)");
       },
       {"Pkzip -En -p -r  D:\\OUT\\Target  C:\\SRC\\A\\*.txt *.wri"}},
      {"a choice replaces a mask without a blank",
       Side::kLeft,
       {"[DIR] A"},
       [this](Form9& w) {
         // Without a blank or semicolon at the end, *.txt is dropped and *.bmp takes its place.
         w.Text2.SetCaption("*.txt");
         ChooseMask(w.Combo1, "*.bmp   (Bitmaps)");
       },
       {"Pkzip -En -p -r  D:\\OUT\\Target  C:\\SRC\\A\\*.bmp"}},
      {"Parent .. is collected as ..",
       Side::kLeft,
       {"Parent .."},
       [](Form9&) {},
       {"Pkzip -En -p -r  D:\\OUT\\Target  C:\\SRC\\..\\*.*"}},
      {"right pane",
       Side::kRight,
       {"[DIR] X", "[DIR] Y"},
       [](Form9&) {},
       {"Pkzip -En -p -r  C:\\SRC\\Target  D:\\OUT\\X\\*.* D:\\OUT\\Y\\*.*"}},
      {"right pane with a file among the directories: nothing",
       Side::kRight,
       {"[DIR] X", "c.zip"},
       [](Form9&) {},
       {}},
      {"right pane with nothing left selected: the switches alone",
       Side::kRight,
       {"[DIR] X"},
       [this](Form9&) { ClickEntry(Side::kRight, "[DIR] X"); },
       {"Pkzip -En -p -r   "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Typing the paths again starts the case with nothing selected. Otherwise a click on "[DIR]
    // A", still selected from the case before, would deselect it.
    TypePath(Side::kLeft, "C:\\SRC");
    TypePath(Side::kRight, "D:\\OUT");
    Select(c.side, c.selected);
    Form9& w = OpenZip();
    // Runs with the window already open, which is how the last case can take the selection away
    // between opening and zipping.
    c.set(w);
    rec_->lines.clear();
    w.Command1.UserClick();
    EXPECT_EQ(rec_->lines, c.lines);
    for (int s : rec_->styles) EXPECT_EQ(s, sys::kMaximizedFocus);
    // The window must be closed here, since the next case could not open its own while this one is
    // loaded.
    w.Command2.UserClick();
  }
}

// A root path already ends in a backslash, unlike D:\OUT, so the target must read D:\Target with a
// single one.
TEST_F(ArchiverWindowsTest, ZipIntoADriveRootAddsNoSecondBackslash) {
  TypePath(Side::kRight, "D:\\");
  Select(Side::kLeft, {"[DIR] A"});
  OpenZip().Command1.UserClick();
  ASSERT_EQ(rec_->lines.size(), 1u);
  EXPECT_EQ(rec_->lines[0], "Pkzip -En -p -r  D:\\Target  C:\\SRC\\A\\*.*");
}

TEST_F(ArchiverWindowsTest, ZipWaitsForTheProgramThenRebuildsTheOtherPane) {
  rec_->passes = 3;
  // The archive appears on the disk only at the start, after the right pane was filled, so finding
  // it listed later proves that the pane was read again.
  rec_->onStart = [this] { MakeFile("D:\\OUT\\Target.ZIP", 10); };
  Select(Side::kLeft, {"[DIR] A"});
  Form9& w = OpenZip();
  EXPECT_EQ(Main().Label17.Caption(), "1");
  // Counted from here, so that events handled while the windows opened do not matter.
  int before = Host().DoEventsCount();
  w.Command1.UserClick();
  EXPECT_EQ(rec_->usageCalls, 4);  // three passes while it runs, then the end
  // Events are handled once for each answer that the program still runs, and not after the last
  // one.
  EXPECT_EQ(Host().DoEventsCount() - before, 3);
  std::vector<std::string> right = Entries(Side::kRight);
  EXPECT_NE(std::find(right.begin(), right.end(), "Target.ZIP"), right.end());
  // Enter in the target box goes to "&Zip" and types nothing.
  w.Text1.UserFocus();
  w.Text1.UserKey(13, 0, 13);
  EXPECT_TRUE(w.Command1.HasFocus());
  EXPECT_EQ(w.Text1.Caption(), "");
  // The window stays for another run; "&Quit" clears the dialog flag.
  EXPECT_NE(Prog().LoadedWindow<Form9>(), nullptr);
  w.Command2.UserClick();
  EXPECT_EQ(Main().Label17.Caption(), "0");
}

// new.txt is made after the pane was filled and no program ran, so its entry shows that the pane
// is rebuilt on the failure route as well.
TEST_F(ArchiverWindowsTest, ZipStartFailureIsReportedAndThePaneRebuilt) {
  rec_->fail = true;
  Select(Side::kLeft, {"[DIR] A"});
  Form9& w = OpenZip();
  MakeFile("D:\\OUT\\new.txt", 1);
  w.Command1.UserClick();
  // The text comes from the error that the starter threw.
  EXPECT_EQ(ErrorShown(), "Error ID: File not found");
  std::vector<std::string> right = Entries(Side::kRight);
  EXPECT_NE(std::find(right.begin(), right.end(), "new.txt"), right.end());
}

// Typing the paths in SetUp does not make a pane active; the first click on an entry does.
TEST_F(ArchiverWindowsTest, ButtonsAreInertWithoutSelectionOrWithAWindowOpen) {
  Main().Command13.UserClick();  // no pane active yet
  Main().Command14.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<Form9>(), nullptr);
  EXPECT_EQ(Prog().LoadedWindow<Form11>(), nullptr);
  Select(Side::kLeft, {"[DIR] A"});
  OpenZip();
  Main().Command14.UserClick();  // the Zip window is open
  EXPECT_EQ(Prog().LoadedWindow<Form11>(), nullptr);
}

// The two panes differ: archives from the left share one command line, while those from the right
// get a line and a run each. Directories in the selection are skipped on both sides.
TEST_F(ArchiverWindowsTest, UnzipCommandLinesFromWindowStates) {
  struct Case {
    const char* what;
    Side side;
    std::initializer_list<const char*> selected;
    std::function<void(Form11&)> set;
    std::vector<std::string> lines;
    // What the mask box must show after the run: an empty mask is written back as *.*, and a
    // choice stays visible.
    const char* maskAfter;
  } cases[] = {
      {"two archives from the left: one line; directories ignored",
       Side::kLeft,
       {"[DIR] A", "a.zip", "b.zip"},
       [](Form11&) {},
       {"Pkunzip   C:\\SRC\\a.zip C:\\SRC\\b.zip *.* D:\\OUT"},
       "*.*"},
      {"every switch in the table's order",
       Side::kLeft,
       {"a.zip"},
       [](Form11& w) {
         // With all eight boxes set at once this fixes the order of the switches, not which box
         // gives which; the right pane case ties Check1 to -d.
         w.Option1.SetValue(true);
         for (forms::CheckBox* c :
              {&w.Check1, &w.Check2, &w.Check3, &w.Check4, &w.Check5, &w.Check6, &w.Check7, &w.Check8})
           c->SetValue(1);
       },
       {"Pkunzip -Ed -d -n -s -3 -^ -+ -- -)   C:\\SRC\\a.zip *.* D:\\OUT"},
       "*.*"},
      {"by name, an empty mask becomes *.*",
       Side::kLeft,
       {"a.zip"},
       [](Form11& w) {
         w.Option2.SetValue(true);
         w.Text2.SetCaption("");
       },
       {"Pkunzip -En   C:\\SRC\\a.zip *.* D:\\OUT"},
       "*.*"},
      {"by size, masks from the chooser",
       Side::kLeft,
       {"a.zip"},
       [this](Form11& w) {
         // The chooser follows the same rule as in the Zip window: the blank at the end keeps
         // *.txt and *.ini is added to it.
         w.Option3.SetValue(true);
         w.Text2.SetCaption("*.txt ");
         ChooseMask(w.Combo1, "*.ini   (Ini files)");
       },
       {"Pkunzip -Es   C:\\SRC\\a.zip *.txt *.ini D:\\OUT"},
       "*.txt *.ini"},
      {"right pane: one line an archive",
       Side::kRight,
       {"[DIR] X", "c.zip", "d.zip"},
       [](Form11& w) { w.Check1.SetValue(1); },
       {"Pkunzip -d   D:\\OUT\\c.zip *.* C:\\SRC", "Pkunzip -d   D:\\OUT\\d.zip *.* C:\\SRC"},
       "*.*"},
      {"only directories from the left: no archive named",
       Side::kLeft,
       {"[DIR] A"},
       [](Form11&) {},
       {"Pkunzip   *.* D:\\OUT"},
       "*.*"},
      {"only directories from the right: nothing", Side::kRight, {"[DIR] X"}, [](Form11&) {}, {}, "*.*"},
  };
  // Same course as the Zip table: fresh panes, selection, window, controls, run, and the window
  // closed again for the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TypePath(Side::kLeft, "C:\\SRC");
    TypePath(Side::kRight, "D:\\OUT");
    Select(c.side, c.selected);
    Form11& w = OpenUnzip();
    c.set(w);
    rec_->lines.clear();
    w.Command1.UserClick();
    EXPECT_EQ(rec_->lines, c.lines);
    EXPECT_EQ(w.Text2.Caption(), c.maskAfter);
    // Only the chooser case ends with a mask other than *.*, so the focus is checked there alone.
    if (std::string(c.maskAfter) != "*.*") {
      EXPECT_TRUE(w.Text2.HasFocus());  // after a choice
    }
    w.Command2.UserClick();
  }
}

// The backslash of a root is part of the path and must stay, while D:\OUT is passed without one at
// the end.
TEST_F(ArchiverWindowsTest, UnzipIntoADriveRootKeepsItsBackslash) {
  TypePath(Side::kRight, "D:\\");
  Select(Side::kLeft, {"a.zip"});
  OpenUnzip().Command1.UserClick();
  ASSERT_EQ(rec_->lines.size(), 1u);
  EXPECT_EQ(rec_->lines[0], "Pkunzip   C:\\SRC\\a.zip *.* D:\\");
}

// A failed start does not end the loop over the archives, so two selected ones give two attempts.
// The message is the same whatever error was thrown, unlike the Zip window, which shows the
// error's own text.
TEST_F(ArchiverWindowsTest, UnzipStartFailureTriesEveryArchiveWithTheFixedText) {
  rec_->fail = true;
  Select(Side::kRight, {"c.zip", "d.zip"});
  OpenUnzip().Command1.UserClick();
  EXPECT_EQ(rec_->lines.size(), 2u);
  EXPECT_EQ(rec_->usageCalls, 0);  // no wait after a failed start
  EXPECT_EQ(ErrorShown(), "Error ID: Can't find/use pkunzip.pif or pkunzip.exe");
}

TEST_F(ArchiverWindowsTest, UnzipRebuildsTheReceivingPaneAfterEachRun) {
  std::vector<std::vector<std::string>> seen;
  int run = 0;
  // The lambda refers to locals of this test, so no program may be started once the test body has
  // ended.
  rec_->onStart = [&] {
    // What the left pane shows when the next run starts tells whether it was rebuilt in between.
    seen.push_back(Entries(Side::kLeft));
    // Made after the pane was noted: out1.txt can be in the second list at the earliest, and only
    // if the pane was rebuilt after the first run.
    MakeFile("C:\\SRC\\out" + std::to_string(++run) + ".txt", 1);
  };
  Select(Side::kRight, {"c.zip", "d.zip"});
  OpenUnzip().Command1.UserClick();
  // Stops the test here if a run is missing, as seen[1] is read next.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(std::find(seen[1].begin(), seen[1].end(), "out1.txt"), seen[1].end());
  // No third start follows to take note of the pane, so the rebuild after the last run is checked
  // directly.
  std::vector<std::string> left = Entries(Side::kLeft);
  EXPECT_NE(std::find(left.begin(), left.end(), "out2.txt"), left.end());
}

}  // namespace
}  // namespace zx::test
