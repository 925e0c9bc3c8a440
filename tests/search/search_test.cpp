// The search window driven through its controls: the walk through the active pane's sources,
// the states of its buttons, stopping, the full list, links, selecting and opening results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/system/program_starter.h"
#include "search/search_window.h"
#include "support/program_fixture.h"

namespace zx::test {
namespace {

using app::Side;
using search::Form5;
using Strings = std::vector<std::string>;

// Takes the command lines instead of starting anything.
class RecordingStarter : public sys::ProgramStarter {
 public:
  using ProgramStarter::ProgramStarter;
  // Each entry is the program, then each file after a blank, such as "Notepad C:\TREE\C\c1.txt",
  // so one string shows both what was started and with what.
  Strings calls;
  // The answer is 40 whatever was asked, and the test that uses this starter finds no error text
  // after its two starts.
  int Start(const sys::StartRequest& r) override {
    std::string what = r.program;
    for (const std::string& f : r.files) what += " " + f;
    calls.push_back(what);
    return 40;
  }
};

// SetUp only lays out the files; the program starts in Open, so a test can add files, links or
// whole trees first and have them in place when the panes are filled.
class SearchTest : public ProgramTest {
 protected:
  // The files directly in TREE match many of the patterns used below yet belong in no result,
  // because a walk starts from the selected directories. deep.TXT has its extension in capitals to
  // show that "*.txt" matches in either case. OTHER starts empty, so whatever turns up from it was
  // put there by the test itself.
  void SetUp() override {
    WriteFile("C:\\TREE\\top.txt", "t");
    WriteFile("C:\\TREE\\top.doc", "d");
    WriteFile("C:\\TREE\\top.bin", "b");
    WriteFile("C:\\TREE\\A\\a1.txt", "a1");
    WriteFile("C:\\TREE\\A\\Deep\\deep.TXT", "deep");
    WriteFile("C:\\TREE\\B\\b1.txt", "b1");
    WriteFile("C:\\TREE\\B\\b2.doc", "b2");
    WriteFile("C:\\TREE\\C\\c1.txt", "c1");
    WriteFile("C:\\TREE\\loose.txt", "loose");
    MakeDir("C:\\OTHER");
  }
  // Both panes shown, entries of one selected (the button asks for a selection), the window
  // opened from the main window's button.
  Form5& Open(const Strings& selected, const std::string& left = "C:\\TREE",
              const std::string& right = "C:\\OTHER", Side side = Side::kLeft) {
    // The selecting clicks come after both paths are typed: a click makes its pane the active one,
    // and the search works on the active pane. With `side` right, the last click therefore leaves
    // the right pane to be searched.
    Start();
    TypePath(Side::kRight, right);
    TypePath(Side::kLeft, left);
    Select(side, selected);
    Main().Command11.UserClick();
    Form5* w = Prog().LoadedWindow<Form5>();
    EXPECT_NE(w, nullptr);
    return *w;
  }
  // A click toggles an entry, so naming one that is already selected takes it out of the selection
  // again.
  void Select(Side side, const Strings& entries) {
    for (const std::string& e : entries) ClickEntry(side, e);
  }
  // Replaces the whole text of the criteria box, unlike a choice in Combo1, which adds to it.
  static void Criteria(Form5& w, const std::string& text) { w.Text1.UserEdit(text); }
  static Strings Results(Form5& w) { return w.List1.Items(); }
  // Both captions in one string, so a test checks the pair together: "&Search|&Quit" when a press
  // would search, "&Reset|&Quit" once a search has run to its end.
  static std::string State(Form5& w) { return w.Command1.Caption() + "|" + w.Command2.Caption(); }
};

TEST_F(SearchTest, WalksSelectedDirectoriesForEveryPatternAndQuitPutsThePanesBack) {
  Form5& w = Open({"[DIR] A", "[DIR] B"});
  app::Form1& m = Main();
  EXPECT_EQ(m.Label17.Caption(), "1");
  EXPECT_EQ(w.Text1.Text(), "*.*");
  EXPECT_EQ(w.Combo1.Text(), "*.*     (all files)");
  EXPECT_EQ(w.Check1.Value(), 1);
  EXPECT_EQ(w.Label2.Caption(), "C:\\TREE");
  EXPECT_EQ(w.Label3.Caption(), "C:\\OTHER");
  EXPECT_EQ(State(w), "&Search|&Quit");

  // The choice is added to the text already there, and only its pattern is taken, not the
  // description after it: "*.txt;" and the "*.zip" entry give "*.txt;*.zip".
  Criteria(w, "*.txt;");
  w.Combo1.UserSelect(w.Combo1.ListCount() - 1);  // sorted: the last entry is "*.zip ..."
  EXPECT_EQ(w.Text1.Text(), "*.txt;*.zip");
  Criteria(w, "*.txt;*.doc");
  w.Command1.UserClick();
  // A directory's own files come before those of its subdirectories, so a1.txt precedes deep.TXT,
  // and A is finished before B begins.
  EXPECT_EQ(Results(w), (Strings{"C:\\TREE\\A\\a1.txt", "C:\\TREE\\A\\Deep\\deep.TXT", "C:\\TREE\\B\\b1.txt",
                                 "C:\\TREE\\B\\b2.doc"}));
  // The count carries a leading blank, here and in the other tests.
  EXPECT_EQ(w.Label1.Caption(), " 4");
  EXPECT_EQ(State(w), "&Reset|&Quit");
  // The search uses the pane's own file list, which still holds the search pattern when the walk
  // is over; closing the window is what puts "*.*" back.
  EXPECT_EQ(m.File1.Pattern(), "*.txt;*.doc");

  w.Command2.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<Form5>(), nullptr);
  EXPECT_EQ(m.Label17.Caption(), "0");
  EXPECT_EQ(m.Dir1.Path(), "C:\\TREE");
  EXPECT_EQ(m.File1.Path(), "C:\\TREE");
  EXPECT_EQ(m.File1.Pattern(), "*.*");
  EXPECT_EQ(m.File2.Pattern(), "*.*");
}

// One button does both jobs here: the first press searches, the second resets and the third
// searches again. An item is clicked in between so that the information labels have something to
// lose.
TEST_F(SearchTest, ResetClearsTheResultsAndInformation) {
  Form5& w = Open({"[DIR] C"});
  w.Command1.UserClick();
  w.List1.UserClickItem(0);
  ASSERT_EQ(w.Label10.Caption(), "C:\\TREE\\C\\c1.txt");
  w.Command1.UserClick();
  EXPECT_EQ(State(w), "&Search|&Quit");
  EXPECT_TRUE(Results(w).empty());
  // In order: the count, then the selected result's path, attributes, size and date.
  for (forms::Label* l : {&w.Label1, &w.Label10, &w.Label4, &w.Label7, &w.Label9})
    EXPECT_EQ(l->Caption(), "");
  // The entries are taken from the directory the pane lists, not from where the walk ended.
  w.Command1.UserClick();
  // The selection in the pane outlives the reset, and c1.txt is listed once because the earlier
  // results were cleared.
  EXPECT_EQ(Results(w), (Strings{"C:\\TREE\\C\\c1.txt"}));
  EXPECT_EQ(ErrorShown(), "");
}

// The edge cases of the selection and the mode, each a fresh window over the same tree.
struct SelectionCase {
  // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
  // or underscores.
  const char* name;
  Strings selected;
  // False unticks Check1, which is ticked when the window opens.
  bool subdirs;
  const char* criteria;
  // Also gives the count to check: an empty list means a blank caption, not " 0".
  Strings results;
  const char* state;
};

// ProgramTest takes no parameters itself, so the parameter interface is mixed in here while the
// tree and helpers come from SearchTest.
class SearchSelectionTest : public SearchTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SearchSelectionTest, FindsWhatTheSelectionAndModeAskFor) {
  const SelectionCase& c = GetParam();
  // The button needs a selection; the case's own is made in the open window.
  Form5& w = Open({"[DIR] A"});
  // Takes A, selected by Open, out again. Without this click A would be searched in every case,
  // and the one with nothing selected would find files.
  ClickEntry(Side::kLeft, "[DIR] A");
  Select(Side::kLeft, c.selected);
  if (!c.subdirs) w.Check1.UserClick();
  Criteria(w, c.criteria);
  w.Command1.UserClick();
  EXPECT_EQ(Results(w), c.results);
  EXPECT_EQ(State(w), c.state);
  EXPECT_EQ(w.Label1.Caption(), c.results.empty() ? "" : " " + std::to_string(c.results.size()));
  EXPECT_EQ(ErrorShown(), "");
}

// Each case tells its rule apart by what is missing from the results. loose.txt matches "*.txt"
// but is not listed, since a selected file is not itself a result. In flat mode, A, B and C would
// give five files with subdirectories; only a1.txt is left, without Deep's file or anything from B
// and C.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchSelectionTest,
    ::testing::Values(SelectionCase{"NothingSelected", {}, true, "*.*", {}, "&Reset|&Quit"},
                      // The loop ends at the first selected file; the directory listed before it is searched.
                      SelectionCase{"FileEndsTheLoop",
                                    {"[DIR] B", "loose.txt"},
                                    true,
                                    "*.txt",
                                    {"C:\\TREE\\B\\b1.txt"},
                                    "&Reset|&Quit"},
                      SelectionCase{"ParentIsSkipped",
                                    {"Parent ..", "[DIR] C"},
                                    true,
                                    "*.*",
                                    {"C:\\TREE\\C\\c1.txt"},
                                    "&Reset|&Quit"},
                      SelectionCase{"FlatModeTakesOnlyTheFirstDirectory",
                                    {"[DIR] A", "[DIR] B", "[DIR] C"},
                                    false,
                                    "*.*",
                                    {"C:\\TREE\\A\\a1.txt"},
                                    "&Reset|&Quit"},
                      SelectionCase{"TrailingBlanksMeanNothing",
                                    {"[DIR] B"},
                                    true,
                                    "*.doc  ",
                                    {"C:\\TREE\\B\\b2.doc"},
                                    "&Reset|&Quit"}),
    [](const auto& case_) { return std::string(case_.param.name); });

// A root path already ends in a backslash, unlike "C:\TREE". Adding a separator regardless would
// list the file with two backslashes after the colon.
TEST_F(SearchTest, AtADriveRootResultsHaveOneBackslash) {
  WriteFile("C:\\Solo\\x.txt", "x");
  Form5& w = Open({"[DIR] Solo"}, "C:\\");
  w.Command1.UserClick();
  EXPECT_EQ(Results(w), (Strings{"C:\\Solo\\x.txt"}));
}

// Enter goes by the pane that is active at that moment, not the one that was active when the
// window opened: File2 takes "*.doc" and File1 keeps "*.*". The focus moves on to the search
// button.
TEST_F(SearchTest, EnterInTheCriteriaBecomesTheActivePanesPattern) {
  Form5& w = Open({"[DIR] A"});
  ClickEntry(Side::kRight, "Parent ..");  // the right pane becomes the active one
  w.Text1.UserFocus();
  Criteria(w, "*.doc");
  EXPECT_FALSE(w.Text1.UserKey(forms::kKeyReturn, 0, forms::kKeyReturn));
  EXPECT_TRUE(w.Command1.HasFocus());
  EXPECT_EQ(Main().File2.Pattern(), "*.doc");
  EXPECT_EQ(Main().File1.Pattern(), "*.*");
}

TEST_F(SearchTest, AbortStopsTheWalkAndALaterSearchAddsToTheResults) {
  Form5& w = Open({"[DIR] A", "[DIR] C"});
  app::Form1& m = Main();
  // Events are looked at on entering A, Deep, then C: the press there leaves C's file untaken.
  Host().AtDoEvents(3, [&] { w.Command2.UserClick(); });
  w.Command1.UserClick();
  // An aborted search goes back to Search rather than Reset, so the next press continues with the
  // list as it is instead of clearing it.
  EXPECT_EQ(State(w), "&Search|&Quit");
  EXPECT_EQ(w.Label12.Caption(), "0");
  EXPECT_EQ(Results(w), (Strings{"C:\\TREE\\A\\a1.txt", "C:\\TREE\\A\\Deep\\deep.TXT"}));
  // The pane is put back although the walk was stopped inside C.
  EXPECT_EQ(m.Dir1.Path(), "C:\\TREE");
  EXPECT_EQ(m.File1.Path(), "C:\\TREE");

  // Started again from the Stopped state, with C alone: the results and the count go on.
  ClickEntry(Side::kLeft, "[DIR] A");
  w.Command1.UserClick();
  EXPECT_EQ(Results(w),
            (Strings{"C:\\TREE\\A\\a1.txt", "C:\\TREE\\A\\Deep\\deep.TXT", "C:\\TREE\\C\\c1.txt"}));
  // Two from the aborted walk and one from C. A was taken out of the selection first, or its files
  // would be searched again.
  EXPECT_EQ(w.Label1.Caption(), " 3");
  EXPECT_EQ(State(w), "&Reset|&Quit");
}

// The second press arrives while the first one's handler is still running, at its first look at
// events. Were it acted on, the walk could begin again inside itself or the results be cleared;
// two results and a count of 2 show that neither happened.
TEST_F(SearchTest, ASecondSearchPressWhileRunningIsIgnored) {
  Form5& w = Open({"[DIR] A"});
  Host().AtDoEvents(1, [&] { w.Command1.UserClick(); });
  w.Command1.UserClick();
  EXPECT_EQ(Results(w), (Strings{"C:\\TREE\\A\\a1.txt", "C:\\TREE\\A\\Deep\\deep.TXT"}));
  EXPECT_EQ(w.Label1.Caption(), " 2");
}

// The first look at events comes on entering A, before its files are taken, so the list stays
// empty. The close must still do what Quit does for the panes: the directory returns and Label17
// goes back to "0".
TEST_F(SearchTest, ClosingTheWindowDuringAWalkStopsIt) {
  Form5& w = Open({"[DIR] A", "[DIR] B"});
  Host().AtDoEvents(1, [&] { w.RequestClose(); });
  w.Command1.UserClick();
  EXPECT_EQ(Main().Label17.Caption(), "0");
  EXPECT_EQ(Main().Dir1.Path(), "C:\\TREE");
  EXPECT_TRUE(w.List1.Items().empty());
}

// The list's room is small here; the full-list route is the same at any size.
TEST_F(SearchTest, AFullListAbandonsTheSearchAndKeepsWhatWasFound) {
  // Together with c1.txt this makes six files in C, twice the room the list is given below.
  for (int i = 0; i < 5; ++i) WriteFile("C:\\TREE\\C\\more" + std::to_string(i) + ".txt", "m");
  // Both panes are tried because the wording differs: the right one's message ends in three dots.
  // The paths are swapped along with the side, so TREE is always in the searched pane.
  for (Side side : {Side::kLeft, Side::kRight}) {
    SCOPED_TRACE(side == Side::kLeft ? "left" : "right");
    Form5& w = Open({"[DIR] C"}, side == Side::kLeft ? "C:\\TREE" : "C:\\OTHER",
                    side == Side::kLeft ? "C:\\OTHER" : "C:\\TREE", side);
    w.List1.SetCapacity(3);
    w.Command1.UserClick();
    EXPECT_EQ(w.List1.ListCount(), 3);
    EXPECT_EQ(w.Label1.Caption(), " 3");
    // Like an abort, and unlike a completed search, this leaves the button at Search.
    EXPECT_EQ(State(w), "&Search|&Quit");
    EXPECT_EQ(w.Label12.Caption(), "0");
    EXPECT_EQ(ErrorShown(), side == Side::kLeft ? "You've filled the listbox. Search being abandoned"
                                                : "You've filled the listbox. Search being abandoned...");
    EXPECT_EQ(Main().PaneOf(side).dir.Path(), "C:\\TREE");
    // Closes this round's window before the next round opens its own.
    w.Command2.UserClick();
  }
}

// B holds two files and the list takes one, so adding the second fails. Without subdirectories
// this shows up as an ordinary error with its "Error ID:" text, and the button ends at Reset,
// where the walk through subdirectories gives its own message and ends at Search.
TEST_F(SearchTest, AFullListWithoutSubdirectoriesIsAnErrorOfTheLoop) {
  Form5& w = Open({"[DIR] B"});
  w.List1.SetCapacity(1);
  w.Check1.UserClick();
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "Error ID: Out of memory");
  EXPECT_EQ(State(w), "&Reset|&Quit");
  EXPECT_EQ(w.List1.ListCount(), 1);
  EXPECT_EQ(Main().Dir1.Path(), "C:\\TREE");
}

// B is removed after the window opens, so the pane still lists and selects a directory that is no
// longer on the disk.
TEST_F(SearchTest, ADirectoryThatVanishedIsReportedAndThePanesGoBack) {
  Form5& w = Open({"[DIR] B"});
  std::filesystem::remove_all(HostPath("C:\\TREE\\B"));
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "Error ID: Path not found");
  EXPECT_EQ(State(w), "&Reset|&Quit");
  EXPECT_EQ(Main().Dir1.Path(), "C:\\TREE");
}

TEST_F(SearchTest, LinksToDirectoriesAreNeverEntered) {
  // A loop back to the searched folder and a way out of it, both listed as directories.
  ASSERT_EQ(symlink("..", HostPath("C:\\TREE\\A\\Loop").c_str()), 0);
  // Entering this one would bring outside.txt into the results.
  ASSERT_EQ(symlink(HostPath("C:\\OTHER").c_str(), HostPath("C:\\TREE\\A\\Out").c_str()), 0);
  // This link is selected itself, so the rule is tested for a directory the search starts from as
  // well as for those met on the way; following it would list c1.txt.
  ASSERT_EQ(symlink(HostPath("C:\\TREE\\C").c_str(), HostPath("C:\\TREE\\LinkC").c_str()), 0);
  WriteFile("C:\\OTHER\\outside.txt", "o");
  Form5& w = Open({"[DIR] A", "[DIR] LinkC"});
  w.Command1.UserClick();
  EXPECT_EQ(Results(w), (Strings{"C:\\TREE\\A\\a1.txt", "C:\\TREE\\A\\Deep\\deep.TXT"}));
  EXPECT_EQ(State(w), "&Reset|&Quit");
}

TEST_F(SearchTest, AFolderSwappedForALinkDuringTheWalkIsNotEnteredAndIsReported) {
  WriteFile("C:\\OTHER\\outside.txt", "o");
  Form5& w = Open({"[DIR] A"});
  // Right before the walk opens Deep, another program puts a link to OTHER in its place.
  Faults().Before(
      HostCall::kOpenAt, 1,
      [&] {
        // The real folder is moved away first to free its name for the link.
        std::filesystem::rename(HostPath("C:\\TREE\\A\\Deep"), HostPath("C:\\TREE\\Moved"));
        std::filesystem::create_directory_symlink(HostPath("C:\\OTHER"), HostPath("C:\\TREE\\A\\Deep"));
      },
      "TREE/A/Deep");
  w.Command1.UserClick();
  // Proves that the swap took place; if the hook had not run, the checks below would be judging an
  // ordinary walk.
  ASSERT_TRUE(std::filesystem::is_symlink(HostPath("C:\\TREE\\A\\Deep"))) << "swapped on the way";
  EXPECT_EQ(ErrorShown(), "Error ID: Path/File access error");
  // Not even a1.txt is listed: opening Deep fails before A's own files are taken.
  EXPECT_EQ(Results(w), Strings{});
  EXPECT_EQ(State(w), "&Search|&Quit");
  EXPECT_EQ(Main().Dir1.Path(), "C:\\TREE");
}

// 10,000 levels: paths of 20,000 bytes, far past what a path may hold, and far more folders
// than the common limit of 1,024 open files.
TEST_F(SearchTest, ATreeDeeperThanAnyPathAndTheOpenFileLimitIsSearchedWhole) {
  P().Chain("drive_c/TREE/C", 10000, "d", "bottom.txt", true);
  // Set once the tree has been built, so it bears on the program and its search. A walk that kept
  // a folder open for each level would run out long before the bottom.
  OpenFileLimit limit(1024);
  Form5& w = Open({"[DIR] C"});
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  std::string bottom = "C:\\TREE\\C";
  // Each level adds two bytes, a backslash and "d", which makes 20,000 for the 10,000 levels.
  for (int i = 0; i < 10000; ++i) bottom += "\\d";
  // (compared whole, not printed: the path is 20,000 bytes long)
  EXPECT_TRUE(Results(w) == (Strings{"C:\\TREE\\C\\c1.txt", bottom + "\\bottom.txt"}));
  EXPECT_EQ(w.Label1.Caption(), " 2");
  EXPECT_EQ(State(w), "&Reset|&Quit");
  EXPECT_EQ(Main().Dir1.Path(), "C:\\TREE");
}

TEST_F(SearchTest, SelectingAResultShowsItsAttributesSizeAndDate) {
  WriteFile("C:\\TREE\\C\\size.txt", std::string(1234, 's'));
  Form5& w = Open({"[DIR] C"});
  // Three attributes are set but the label names two: archive is not mentioned. The file is still
  // found by the search although it is hidden.
  Disk().SetAttr("C:\\TREE\\C\\size.txt", dosfs::kHidden | dosfs::kReadOnly | dosfs::kArchive);
  w.Command1.UserClick();
  ASSERT_EQ(Results(w), (Strings{"C:\\TREE\\C\\c1.txt", "C:\\TREE\\C\\size.txt"}));
  w.List1.UserClickItem(1);
  EXPECT_EQ(w.Label10.Caption(), "C:\\TREE\\C\\size.txt");
  EXPECT_EQ(w.Label4.Caption(), "Hidden and Read Only");
  EXPECT_EQ(w.Label7.Caption(), "1234 Bytes");
  // Uses the window's own formatting function, so this checks which moment is shown; the format
  // itself is tested separately below.
  EXPECT_EQ(w.Label9.Caption(), search::GeneralDate(Host(), Disk().Info("C:\\TREE\\C\\size.txt").modified));
  // A result that has gone since: "Normal", the size and date stay.
  std::filesystem::remove(HostPath("C:\\TREE\\C\\c1.txt"));
  // The list still holds the removed file. The size left showing is that of size.txt, from the
  // click before.
  w.List1.UserClickItem(0);
  EXPECT_EQ(w.Label4.Caption(), "Normal");
  EXPECT_EQ(w.Label7.Caption(), "1234 Bytes");
}

TEST_F(SearchTest, GeneralDateLeavesOutMidnightInTheHostsTimeZone) {
  using namespace std::chrono;
  const sys_days day = sys_days(year(2026) / December / 22);
  Host().SetUtcOffset(hours(2));
  // Two hours ahead, 16:05:03 becomes 18:05:03, shown as 6:05:03 PM.
  EXPECT_EQ(search::GeneralDate(Host(), day + hours(16) + minutes(5) + seconds(3)), "12/22/2026 6:05:03 PM");
  // 22:00 the evening before is exactly midnight in the host's zone, so the date stands alone.
  EXPECT_EQ(search::GeneralDate(Host(), day - hours(2)), "12/22/2026");
  Host().SetUtcOffset(hours(-3));
  // Three hours behind, 01:00 falls at 22:00 on the previous day, so the date changes as well as
  // the hour.
  EXPECT_EQ(search::GeneralDate(Host(), day + hours(1)), "12/21/2026 10:00:00 PM");
}

TEST_F(SearchTest, OpeningAResultByItsTypeWithTheEnterKeysOwnRows) {
  WriteFile("C:\\TREE\\C\\files.ion", "descriptions");
  WriteFile("C:\\TREE\\C\\odd.xyz", "?");
  Form5& w = Open({"[DIR] C"});
  RecordingStarter rec(Disk());
  Prog().Windows().UseStarter(&rec);
  w.Command1.UserClick();
  ASSERT_EQ(Results(w), (Strings{"C:\\TREE\\C\\c1.txt", "C:\\TREE\\C\\files.ion", "C:\\TREE\\C\\odd.xyz"}));
  w.List1.UserClickItem(0);
  w.List1.UserDblClickItem(0);
  w.List1.UserClickItem(1);
  w.List1.UserDblClickItem(1);
  // Double-clicking opens both .txt and .ion files as text.
  EXPECT_EQ(rec.calls, (Strings{"Notepad C:\\TREE\\C\\c1.txt", "Notepad C:\\TREE\\C\\files.ion"}));
  EXPECT_EQ(ErrorShown(), "");
  // files.ion is still the selected item, so Enter acts on the same file that the double-click has
  // just opened.
  w.List1.UserKey(forms::kKeyReturn, 0, forms::kKeyReturn);
  EXPECT_EQ(rec.calls.size(), 2u) << "Enter does not take .ion files as text";
  EXPECT_EQ(ErrorShown(), "Error can't read or execute file");
  w.List1.UserClickItem(2);
  w.List1.UserDblClickItem(2);
  // The double-click's message names the file, while the one after Enter ends without it.
  EXPECT_EQ(ErrorShown(), "Error can't read or execute file C:\\TREE\\C\\odd.xyz");
  // `rec` is local to this test and goes before the fixture does, so the program must not be left
  // holding a pointer to it.
  Prog().Windows().UseStarter(nullptr);
}

}  // namespace
}  // namespace zx::test
