// The tool-window kit: loading, the dialog flag on every way of closing, placing from a table,
// windows that come and go without piling up; and the pattern chooser the tool windows share.
#include "desk/tool_window.h"

#include <gtest/gtest.h>

#include "desk/pattern_chooser.h"
#include "support/program_fixture.h"
#include "systools/make_directory.h"

namespace zx::test {
namespace {

// A minimal tool window that exercises the shared base class: it passes its size and flags to the
// constructor, lays out its controls from a table and records what it sees while loading. The
// tests open it with Prog().Window<Probe>(), which loads it or returns the one already loaded, and
// close it with RequestClose, which OnUnload can refuse. The dialog flag they follow is the
// caption of Label17 on the main form. Form3 stands in where a window opened by a button is
// needed, and Probe's text and combo boxes serve the pattern chooser tests.
class Probe : public app::ToolWindow {
 public:
  explicit Probe(app::Program& program)
      : app::ToolWindow(program, "Probe", "Probe window", 3000, 2000,
                        app::kSetsDialogFlag | app::kCentred | app::kShowNormal),
        Text1(*this, "Text1"),
        Command1(*this, "Command1"),
        Combo1(*this, "Combo1") {
    // The controls are members and already exist when the constructor body runs. In a row the
    // second number is the top, the fifth the tab index, and the caption is optional.
    Place({{Text1, 100, 200, 1500, 285, 0}, {Command1, 100, 600, 1200, 375, 1, "&Go"}});
  }
  forms::TextBox Text1;
  forms::CommandButton Command1;
  forms::ComboBox Combo1;
  bool keepOpen = false;
  int loads = 0;
  // This and visibleOnLoad start at the opposite of the expected value, so the test fails if
  // OnLoad never ran.
  bool flagSeenOnLoad = false;
  bool visibleOnLoad = true;

 private:
  void OnLoad() override {
    ++loads;
    flagSeenOnLoad = Main().Label17.Caption() == "1";
    visibleOnLoad = Visible();
  }
  // Setting cancel keeps the window loaded and its dialog flag at "1".
  void OnUnload(bool& cancel) override { cancel = keepOpen; }
};

class ToolWindowTest : public ProgramTest {};

TEST_F(ToolWindowTest, LoadsCentredVisibleOnTopWithTheDialogFlagAndControlsInPlace) {
  app::Form1& f = Start();
  Probe& w = Prog().Window<Probe>();
  EXPECT_EQ(w.Caption(), "Probe window");
  EXPECT_EQ(w.GetBorderStyle(), forms::BorderStyle::kFixedDouble);
  EXPECT_EQ(w.BackColor(), forms::kWindowGrey);
  EXPECT_EQ(w.Width(), 3000);
  EXPECT_EQ(w.Left(), (App().GetScreen().width - 3000) / 2);
  EXPECT_EQ(w.Top(), (App().GetScreen().height - 2000) / 2);
  EXPECT_TRUE(w.Visible());
  EXPECT_TRUE(w.Topmost());
  // The window's own steps run with the flag set and before it is shown.
  EXPECT_TRUE(w.flagSeenOnLoad);
  EXPECT_FALSE(w.visibleOnLoad);
  EXPECT_EQ(f.Label17.Caption(), "1");
  EXPECT_EQ(w.Command1.Caption(), "&Go");
  EXPECT_EQ(w.Command1.Top(), 600);
  // Asking for a loaded window must not run OnLoad again, so loads stays at 1 after the second
  // request.
  EXPECT_EQ(w.Command1.TabIndex(), 1);
  // Asking again gives the same window.
  EXPECT_EQ(&Prog().Window<Probe>(), &w);
  EXPECT_EQ(w.loads, 1);
}

TEST_F(ToolWindowTest, EveryWayOfClosingClearsTheDialogFlagUnlessCancelled) {
  app::Form1& f = Start();
  for (int mode : {forms::kFromControlMenu, forms::kFromCode, forms::kFromWindowsSession}) {
    // Fetched anew in each round, because the previous round ended with the window closed.
    Probe& w = Prog().Window<Probe>();
    w.keepOpen = true;
    EXPECT_FALSE(w.RequestClose(mode));
    EXPECT_EQ(f.Label17.Caption(), "1") << mode;
    w.keepOpen = false;
    EXPECT_TRUE(w.RequestClose(mode));
    EXPECT_EQ(f.Label17.Caption(), "0") << mode;
    EXPECT_EQ(Prog().LoadedWindow<Probe>(), nullptr);
  }
}

TEST_F(ToolWindowTest, WindowsOpenedAndClosedAgainDoNotPileUp) {
  app::Form1& f = Start();
  // Gives the left pane an active entry before the button is used.
  ClickEntry(app::Side::kLeft, "[DIR] WINDOWS");
  for (int i = 0; i < 5; ++i) {
    f.Command9.UserClick();
    ASSERT_NE(Prog().LoadedWindow<systools::Form3>(), nullptr);
    Prog().Window<systools::Form3>().Command2.UserClick();  // "&Cancel"
  }
  // Kept while a handler could still be running in them, gone once the program is idle.
  EXPECT_EQ(Prog().RetiredWindows(), 4u);
  Host().RunIdle();
  EXPECT_EQ(Prog().RetiredWindows(), 0u);
  f.Command9.UserClick();
  EXPECT_TRUE(Prog().Window<systools::Form3>().Visible());
  EXPECT_EQ(Prog().RetiredWindows(), 1u);
}

TEST_F(ToolWindowTest, PatternChooserHoldsTheEntriesInEachWindowsSpelling) {
  Start();
  Probe& w = Prog().Window<Probe>();
  app::FillPatternChooser(w.Combo1, app::AllFilesEntry::kSearch);
  ASSERT_EQ(w.Combo1.ListCount(), 22);
  EXPECT_EQ(w.Combo1.List(0), "*.diz   (file descriptions)");
  EXPECT_EQ(w.Combo1.List(2), "*.*     (All files)");
  EXPECT_EQ(w.Combo1.List(21), "*.wav   (Sound files)");
  // Filling appends to the list, so without this index 2 would still be the entry from the first
  // filling.
  w.Combo1.Clear();
  app::FillPatternChooser(w.Combo1, app::AllFilesEntry::kProtect);
  EXPECT_EQ(w.Combo1.List(2), "*.*   (All files)");
  // Patterns occupy the first five characters, so index 5 must be a blank for the cut made by
  // TakeChosenPattern to fall cleanly.
  for (int i = 0; i < w.Combo1.ListCount(); ++i) EXPECT_EQ(w.Combo1.List(i)[5], ' ') << w.Combo1.List(i);
}

TEST_F(ToolWindowTest, AChosenPatternIsAppendedAfterASemicolonElseReplacesTheText) {
  Start();
  Probe& w = Prog().Window<Probe>();
  struct Case {
    const char* before;
    const char* choice;
    const char* after;
  };
  // Five characters are taken from the choice, so "*.*" keeps two blanks. Only a semicolon at the
  // very end makes it append: "a;b;" becomes "a;b;*.xl?", while "*.txt" is replaced.
  for (const Case& c :
       {Case{"*.txt;", "*.doc   (Documents)", "*.txt;*.doc"}, Case{"*.txt", "*.doc   (Documents)", "*.doc"},
        Case{"", "*.*     (All files)", "*.*  "}, Case{"a;b;", "*.xl?   (Excel files)", "a;b;*.xl?"}}) {
    w.Text1.SetText(c.before);
    app::TakeChosenPattern(w.Text1, c.choice);
    EXPECT_EQ(w.Text1.Text(), c.after) << c.before << " + " << c.choice;
  }
}

}  // namespace
}  // namespace zx::test
