// What copy, move and delete never do, whatever the selection and the panes: damage a file by
// copying it onto itself, run into their own tree, follow a link, act on something that was not
// selected, or go on after the main window has closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "support/program_fixture.h"
#include "systools/error_window.h"
#include "systools/exit_confirmation.h"

namespace zx::test {
namespace {

using app::Side;

enum class Op { kCopy, kMove, kDelete };

std::string OpName(Op op) { return op == Op::kCopy ? "Copy" : op == Op::kMove ? "Move" : "Delete"; }

class SafetyTest : public ProgramTest {
 protected:
  void SetUp() override {
    P().File("drive_c/SRC/a.txt", "alpha");
    P().File("drive_c/SRC/b.txt", "beta");
    P().File("drive_c/SRC/Docs/one.txt", "one");
    P().File("drive_c/SRC/Docs/Sub/two.txt", "two");
    P().Dir("drive_c/DST");
  }
  void Run(Op op) {
    app::Form1& w = Main();
    (op == Op::kCopy ? w.Command4 : op == Op::kMove ? w.Command15 : w.Command7).UserClick();
  }
  // What an operation's refusal looks like: a message box for copy, the error window for move.
  std::string Refusal(Op op) {
    if (op == Op::kCopy) return Boxes().empty() ? "" : Boxes().front();
    return ErrorShown();
  }
  static std::string Expected(Op op) {
    return op == Op::kCopy ? "Error ID: Path/File access error|0|ZANDORIX"
                           : "Error ID: Path/File access error";
  }
};

TEST_F(SafetyTest, CopyingFilesOntoThemselvesLeavesThemUnchanged) {
  P().Link("drive_c/SRC/link.txt", "a.txt");
  Start();
  Show(Side::kRight, "C:\\SRC");
  Show(Side::kLeft, "C:\\SRC");
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"a.txt", "b.txt", "link.txt"});
  Run(Op::kCopy);
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(TempLeftovers("drive_c/SRC"), Strings{});
}

// Copying or moving a directory into itself or below itself is refused before anything is
// created, through whatever path the target is reached.
struct IntoCase {
  const char* name;
  const char* targetPane;
  void (*prepare)(SafetyTest&);
};

class IntoItselfTest : public SafetyTest, public ::testing::WithParamInterface<std::tuple<Op, IntoCase>> {
 public:
  void AddAlias() { AddDrive('E', P().DriveC()); }
  void LinkInTarget() { P().Link("drive_c/DST/Docs", "../SRC/Docs"); }
};

TEST_P(IntoItselfTest, IsRefusedBeforeAnythingIsCreated) {
  const auto& [op, c] = GetParam();
  if (c.prepare) c.prepare(*this);
  Start();
  Show(Side::kRight, c.targetPane);
  Show(Side::kLeft, "C:\\SRC");
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs"});
  Run(op);
  EXPECT_EQ(Refusal(op), Expected(op));
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
}

INSTANTIATE_TEST_SUITE_P(
    CopyAndMove, IntoItselfTest,
    ::testing::Combine(::testing::Values(Op::kCopy, Op::kMove),
                       ::testing::Values(IntoCase{"BothPanesInOneDirectory", "C:\\SRC", nullptr},
                                         IntoCase{"IntoItsOwnDirectory", "C:\\SRC\\Docs", nullptr},
                                         IntoCase{"BelowItself", "C:\\SRC\\Docs\\Sub", nullptr},
                                         IntoCase{"ThroughAnotherDriveLetter", "E:\\SRC\\Docs\\Sub",
                                                  [](SafetyTest& test) {
                                                    static_cast<IntoItselfTest&>(test).AddAlias();
                                                  }},
                                         IntoCase{"ThroughALinkInTheTarget", "C:\\DST",
                                                  [](SafetyTest& test) {
                                                    static_cast<IntoItselfTest&>(test).LinkInTarget();
                                                  }})),
    [](const auto& case_) { return OpName(std::get<0>(case_.param)) + std::get<1>(case_.param).name; });

// Links inside a tree and selected links: copy recreates them, move renames them, delete
// removes them; what they lead to is never touched.
class LinkTest : public SafetyTest, public ::testing::WithParamInterface<Op> {
 protected:
  void SetUp() override {
    SafetyTest::SetUp();
    P().File("drive_c/OUT/precious.txt", "outside the selection");
    P().File("drive_c/OUT/Deep/deeper.txt", "also outside");
    P().Link("drive_c/SRC/Docs/todir", "../../OUT");
    P().Link("drive_c/SRC/Docs/tofile", "../../OUT/precious.txt");
    P().Link("drive_c/SRC/Docs/broken", "nowhere");
    P().Link("drive_c/SRC/Lnk", "../OUT");
  }
};

TEST_P(LinkTest, AreNeverFollowed) {
  const Op op = GetParam();
  Start();
  Show(Side::kRight, "C:\\DST");
  Show(Side::kLeft, "C:\\SRC");
  const TempPrefix::Snapshot out = P().Snap("drive_c/OUT");
  Select(Side::kLeft, {"[DIR] Docs", "[DIR] Lnk"});
  Run(op);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(TempPrefix::Diff(out, P().Snap("drive_c/OUT")), "");
  const TempPrefix::Snapshot dst = P().Snap("drive_c/DST");
  const TempPrefix::Snapshot src = P().Snap("drive_c/SRC");
  switch (op) {
    case Op::kCopy:
    case Op::kMove:
      for (const char* l : {"Docs/todir", "Docs/tofile", "Docs/broken", "Lnk"}) {
        ASSERT_TRUE(dst.count(l)) << l;
        EXPECT_EQ(dst.at(l).type, 'l') << l;
        EXPECT_EQ(src.count(l), op == Op::kCopy ? 1u : 0u) << l;
      }
      EXPECT_EQ(dst.at("Docs/todir").linkTarget, "../../OUT");
      EXPECT_EQ(dst.count("Docs/todir/precious.txt"), 0u);
      break;
    case Op::kDelete:
      EXPECT_EQ(src.count("Docs"), 0u);
      EXPECT_EQ(src.count("Lnk"), 0u);
      break;
  }
}

TEST_F(SafetyTest, CopyingATreeAgainReplacesItsLinks) {
  P().Link("drive_c/SRC/Docs/tofile", "one.txt");
  Start();
  Show(Side::kRight, "C:\\DST");
  Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] Docs"});
  Run(Op::kCopy);
  ::unlink(P().Host("drive_c/SRC/Docs/tofile").c_str());
  P().Link("drive_c/SRC/Docs/tofile", "Sub/two.txt");
  Main().FillPaneList(Side::kLeft);
  Select(Side::kLeft, {"[DIR] Docs"});
  Run(Op::kCopy);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(P().Snap("drive_c/DST").at("Docs/tofile").linkTarget, "Sub/two.txt");
}

INSTANTIATE_TEST_SUITE_P(EachOperation, LinkTest, ::testing::Values(Op::kCopy, Op::kMove, Op::kDelete),
                         [](const auto& case_) { return OpName(case_.param); });

// Entries that do not name something inside the source directory never lead anywhere else.
class StrangeEntryTest : public SafetyTest, public ::testing::WithParamInterface<Op> {};

TEST_P(StrangeEntryTest, ActOnNothingOutsideTheSelection) {
  Start();
  Show(Side::kRight, "C:\\DST");
  Show(Side::kLeft, "C:\\SRC\\Docs");
  forms::ListBox& list = Main().List1;
  const char* strange[] = {"[DIR] ..",     "[DIR] .", "[DIR] ", "[DIR] ..\\..", "[DIR] Sub\\..", "..\\a.txt",
                           "Sub\\two.txt", "..",      "."};
  for (const char* e : strange) list.AddItem(e, 1);
  const TempPrefix::Snapshot before = P().Snap();
  for (int i = 1; i <= static_cast<int>(std::size(strange)); ++i) list.SetSelected(i, true);
  Run(GetParam());
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
  EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(EachOperation, StrangeEntryTest,
                         ::testing::Values(Op::kCopy, Op::kMove, Op::kDelete),
                         [](const auto& case_) { return OpName(case_.param); });

// A name longer than the 60 characters the list shows still names the directory selected, never
// another one that shares those 60.
class LongNameTest : public SafetyTest, public ::testing::WithParamInterface<Op> {};

TEST_P(LongNameTest, ActsOnTheSelectedDirectory) {
  const std::string shortName(60, 'n');
  const std::string longName = shortName + "-and-more";
  P().File("drive_c/SRC/" + shortName + "/s.txt", "short");
  P().File("drive_c/SRC/" + longName + "/l.txt", "long");
  Start();
  Show(Side::kRight, "C:\\DST");
  Show(Side::kLeft, "C:\\SRC");
  forms::ListBox& list = Main().List1;
  const std::string entry = "[DIR] " + shortName;
  int second = -1, seen = 0;
  for (int i = 0; i < list.ListCount(); ++i)
    if (list.List(i) == entry && ++seen == 2) second = i;
  ASSERT_GE(second, 0);
  list.UserMouseDown(forms::kLeftButton, 0, 0, 0);
  list.UserClickItem(second);
  Run(GetParam());
  EXPECT_TRUE(P().Exists("drive_c/SRC/" + shortName + "/s.txt"));
  EXPECT_FALSE(P().Exists("drive_c/DST/" + shortName));
  EXPECT_EQ(P().Exists("drive_c/SRC/" + longName), GetParam() == Op::kCopy);
  EXPECT_EQ(P().Exists("drive_c/DST/" + longName + "/l.txt"), GetParam() != Op::kDelete);
}

INSTANTIATE_TEST_SUITE_P(EachOperation, LongNameTest, ::testing::Values(Op::kCopy, Op::kMove, Op::kDelete),
                         [](const auto& case_) { return OpName(case_.param); });

// Closing the main window while an operation runs: the exit confirmation's end choice closes it
// during an abort test; the operation stops there and shows nothing more.
// Two host names the DOS view shows alike ("q?.txt" is shown with a look-alike "？", which the
// second holds already): both selected, both are taken, each as itself, whichever goes first.
class TwinsTest : public SafetyTest, public ::testing::WithParamInterface<Op> {};

TEST_P(TwinsTest, BothLookAlikeTwinsSelectedAreTaken) {
  const std::string ascii = "q?.txt", wide = "q\xEF\xBC\x9F.txt";
  P().File("drive_c/SRC/" + ascii, "ascii");
  P().File("drive_c/SRC/" + wide, "fullwidth");
  Start();
  Show(Side::kRight, "C:\\DST");
  Show(Side::kLeft, "C:\\SRC");
  Strings twins;
  for (const std::string& e : Entries(Side::kLeft))
    if (e.rfind("q", 0) == 0) twins.push_back(e);
  ASSERT_EQ(twins.size(), 2u);
  Select(Side::kLeft, {twins[0], twins[1]});
  const Op op = GetParam();
  Run(op);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(P().Exists("drive_c/SRC/" + ascii), op == Op::kCopy);
  EXPECT_EQ(P().Exists("drive_c/SRC/" + wide), op == Op::kCopy);
  if (op != Op::kDelete) {
    EXPECT_EQ(P().Read("drive_c/DST/" + ascii), "ascii");
    EXPECT_EQ(P().Read("drive_c/DST/" + wide), "fullwidth");
  }
  EXPECT_EQ(Main().Label3.Caption(), "2");
}

INSTANTIATE_TEST_SUITE_P(EachOperation, TwinsTest, ::testing::Values(Op::kCopy, Op::kMove, Op::kDelete),
                         [](const auto& case_) { return OpName(case_.param); });

class CloseWhileRunningTest : public SafetyTest, public ::testing::WithParamInterface<Op> {};

TEST_P(CloseWhileRunningTest, StopsAtTheNextAbortTestAndReturnsCleanly) {
  for (int i = 0; i < 5; ++i) P().File("drive_c/SRC/Docs/Sub/f" + std::to_string(i), "x");
  P().Dir("drive_c/DST/Docs/Sub");  // a move merges into it file by file
  Start();
  Show(Side::kRight, "C:\\DST");
  Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] Docs"});
  // Abort tests: 1 the entry, 2 one.txt, 3 Sub/f0, 4 Sub/f1: the window closes at the fourth.
  Host().AtDoEvents(4, [&] {
    Main().RequestClose();  // asks first
    ASSERT_TRUE(Prog().Window<systools::Form19>().Loaded());
    Prog().Window<systools::Form19>().Command1.UserClick();
  });
  Run(GetParam());
  EXPECT_TRUE(Prog().Ended());
  EXPECT_FALSE(Main().Loaded());
  EXPECT_EQ(Prog().LoadedWindow<systools::Form18>(), nullptr);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  const Op op = GetParam();
  // Exactly the two files before the close were handled.
  const std::string done = op == Op::kDelete ? "drive_c/SRC/Docs/Sub" : "drive_c/DST/Docs/Sub";
  if (op == Op::kDelete) {
    // A tree delete takes the subdirectories first: f0 and f1 went.
    EXPECT_EQ(P().Names(done), (Strings{"f2", "f3", "f4", "two.txt"}));
    EXPECT_TRUE(P().Exists("drive_c/SRC/Docs/one.txt"));
  } else {
    EXPECT_EQ(P().Names(done), (Strings{"f0"}));
    EXPECT_TRUE(P().Exists("drive_c/DST/Docs/one.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(EachOperation, CloseWhileRunningTest,
                         ::testing::Values(Op::kCopy, Op::kMove, Op::kDelete),
                         [](const auto& case_) { return OpName(case_.param); });

}  // namespace
}  // namespace zx::test

namespace zx::test {
namespace {

TEST_F(SafetyTest, ALongNameEntryNeverStandsForAnotherDirectoryAfterTheFolderChanged) {
  const std::string cut(60, 'n');
  P().File("drive_c/SRC/" + cut + "-B/b.txt", "b");
  P().Dir("drive_c/DST/Sub");
  Start();
  Show(Side::kRight, "C:\\DST");
  Show(Side::kLeft, "C:\\SRC");
  // Another program adds a directory that shares the first 60 characters and sorts first; the
  // left list is not rebuilt, but its directory source is read again.
  P().File("drive_c/SRC/" + cut + "-A/a.txt", "a");
  Select(Side::kLeft, {"[DIR] " + cut});
  Main().RefreshPanes();
  Main().Command7.UserClick();
  EXPECT_TRUE(P().Exists("drive_c/SRC/" + cut + "-A/a.txt"));
  EXPECT_TRUE(P().Exists("drive_c/SRC/" + cut + "-B/b.txt"));
}

}  // namespace
}  // namespace zx::test

namespace zx::test {
namespace {

class SwappedTargetTest : public SafetyTest, public ::testing::WithParamInterface<Op> {};

TEST_P(SwappedTargetTest, ATargetDirectorySwappedForALinkAfterAWaitIsNotWrittenThrough) {
  P().File("drive_c/SRC/Docs/p1.txt", "ours");
  P().File("drive_c/SRC/Docs/p2.txt", "ours");
  P().File("drive_c/VICTIM/p1.txt", "precious");
  P().File("drive_c/VICTIM/p2.txt", "precious");
  Start();
  Show(Side::kRight, "C:\\DST");
  Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] Docs"});
  // Abort tests: 1 the entry, 2 one.txt, 3 p1.txt: the target is swapped while the user waits.
  Host().AtDoEvents(3, [&] {
    ASSERT_EQ(::rename(P().Host("drive_c/DST/Docs").c_str(), P().Host("drive_c/DST.old").c_str()), 0);
    P().Link("drive_c/DST/Docs", P().Host("drive_c/VICTIM"));
    Host().AdvanceClock(App(), std::chrono::milliseconds(30));  // the user took a while
  });
  Run(GetParam());
  EXPECT_EQ(P().Read("drive_c/VICTIM/p1.txt"), "precious");
  EXPECT_EQ(P().Read("drive_c/VICTIM/p2.txt"), "precious");
  EXPECT_EQ(P().Names("drive_c/VICTIM"), (Strings{"p1.txt", "p2.txt"}));
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, SwappedTargetTest, ::testing::Values(Op::kCopy, Op::kMove),
                         [](const auto& case_) { return OpName(case_.param); });

}  // namespace
}  // namespace zx::test
