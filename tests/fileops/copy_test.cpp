// Copying the selection of the active pane into the other pane's directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <set>

#include "support/program_fixture.h"

namespace zx::test {
namespace {

using app::Side;

// SRC holds three loose files and Docs, which brings a file, a subfolder with a file and an empty
// subfolder. Docs, a.txt and b.txt selected together make four files, the number the counters are
// checked against.
class CopyTest : public ProgramTest {
 protected:
  void SetUp() override {
    P().File("drive_c/SRC/a.txt", "alpha");
    P().File("drive_c/SRC/b.txt", "beta");
    P().File("drive_c/SRC/other.txt", "not selected");
    P().File("drive_c/SRC/Docs/one.txt", "one");
    P().File("drive_c/SRC/Docs/Sub/two.txt", "two");
    P().Dir("drive_c/SRC/Docs/Empty");
    P().File("drive_c/DST/old.txt", "old");
  }
  // The source pane is shown last in either direction. Files a test wants to select must be on the
  // disk before this call, since the lists show what is there then.
  void Open(Side source = Side::kLeft) {
    Start();
    Show(app::Other(source), "C:\\DST");
    Show(source, "C:\\SRC");
  }
  // The click returns when the whole run is over, so its results can be checked on the next line.
  // Whatever must happen during a run has to be hooked in beforehand.
  void Copy() { Main().Command4.UserClick(); }
};

TEST_F(CopyTest, CopiesFilesAndTreesIntoTheOtherPane) {
  Open();
  // Compared again after the copy. The expected target is derived from the source as it stands
  // afterwards, so without this check a copy that altered both sides alike would pass.
  const TempPrefix::Snapshot srcBefore = P().Snap("drive_c/SRC");
  Select(Side::kLeft, {"[DIR] Docs", "a.txt", "b.txt"});
  Copy();

  TempPrefix::Snapshot expected = P().Snap("drive_c/SRC");
  expected.erase("other.txt");
  expected["old.txt"] = P().Snap("drive_c/DST").at("old.txt");
  TempPrefix::Snapshot got = P().Snap("drive_c/DST");
  // Contents, sizes and time stamps travel; the directories' own times are the copy's.
  for (auto* s : {&expected, &got})
    for (auto& [path, node] : *s)
      if (node.type == 'd') node.mtimeNs = 0;
  EXPECT_EQ(TempPrefix::Diff(expected, got), "");
  EXPECT_EQ(TempPrefix::Diff(srcBefore, P().Snap("drive_c/SRC")), "");

  app::Form1& w = Main();
  EXPECT_EQ(Entries(Side::kRight), (Strings{"Parent ..", "[DIR] Docs", "a.txt", "b.txt", "old.txt"}));
  EXPECT_EQ(w.List1.SelCount(), 3) << "the source list keeps its selection";
  EXPECT_EQ(w.Command1.Caption(), "&Exit");
  // Done and total count files, not folders: a.txt, b.txt, Docs/one.txt and Docs/Sub/two.txt make
  // 4, while Docs, Sub and Empty add nothing.
  EXPECT_EQ(w.Label3.Caption(), "4");
  EXPECT_EQ(w.Label12.Caption(), "4");
  EXPECT_EQ(w.progressPercent, 0);
  EXPECT_EQ(w.Dir1.Path(), "C:\\SRC");
  EXPECT_EQ(w.Dir2.Path(), "C:\\DST");
  EXPECT_TRUE(Boxes().empty());
}

// Watches the target grow from inside the run. A folder is made before the abort test of its first
// file, so a snapshot at each abort test finds the folders in the order they are made.
TEST_F(CopyTest, TreeIsCopiedPreOrderWithSiblingsLastToFirst) {
  for (const char* d : {"T", "T/A", "T/A/A1", "T/A/A2", "T/B", "T/C", "T/C/C1", "T/C/C2"})
    P().File(std::string("drive_c/SRC/") + d + "/f.txt", d);
  Open();
  Select(Side::kLeft, {"[DIR] T"});
  // Every directory holds one file, so each abort test sees at most one new directory.
  Strings order;
  std::set<std::string> seen;
  EachDoEvents(40, [&] {
    for (const auto& [path, node] : P().Snap("drive_c/DST"))
      if (node.type == 'd' && seen.insert(path).second) order.push_back(path);
  });
  Copy();
  // A parent comes before its children and siblings run backwards: C, B, A, and inside C first C2,
  // then C1. What an abort or a failure leaves behind depends on this order.
  EXPECT_EQ(order, (Strings{"T", "T/C", "T/C/C2", "T/C/C1", "T/B", "T/A", "T/A/A2", "T/A/A1"}));
}

TEST_F(CopyTest, CountsAndPercentagesAtChosenMoments) {
  P().File("drive_c/SRC/Docs/three.txt", "3");
  P().File("drive_c/SRC/Docs/Sub/four.txt", "4");
  Open();
  Select(Side::kLeft, {"[DIR] Docs", "a.txt", "b.txt"});
  struct Seen {
    std::string done, total;
    int percent;
  };
  std::vector<Seen> seen;
  // The values are read before the file at hand is copied. The percentage is worked out when a
  // file finishes, not when the total grows: at the fourth test the labels say 2 of 4, but the bar
  // still shows 100 from 2 of 2.
  EachDoEvents(7, [&] {
    app::Form1& w = Main();
    seen.push_back({w.Label3.Caption(), w.Label12.Caption(), w.progressPercent});
  });
  Copy();
  // Abort tests: three selected entries, Docs' two files, then Sub's two files. The total
  // grows as each directory is reached, so the bar falls back from 100 to 83.
  const std::vector<Seen> expected = {{"0", "2", 0},  {"0", "2", 0},   {"1", "2", 50}, {"2", "4", 100},
                                      {"3", "4", 75}, {"4", "6", 100}, {"5", "6", 83}};
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].done, expected[i].done) << "abort test " << i + 1;
    EXPECT_EQ(seen[i].total, expected[i].total) << "abort test " << i + 1;
    EXPECT_EQ(seen[i].percent, expected[i].percent) << "abort test " << i + 1;
  }
}

// Eight files make steps of 12.5 percent, so every second value lies exactly between two whole
// numbers. Rounding halves up would give 13 and 63 where ties to even give 12 and 62; 37.5 and
// 87.5 go up either way.
TEST_F(CopyTest, HalfPercentGoesToTheEvenNeighbour) {
  for (int i = 0; i < 8; ++i) P().File("drive_c/E/f" + std::to_string(i), "x");
  Start();
  Show(Side::kRight, "C:\\DST");
  Show(Side::kLeft, "C:\\E");
  for (int i = 0; i < 8; ++i) Select(Side::kLeft, {"f" + std::to_string(i)});
  std::vector<int> percent;
  // The sample at a file's abort test covers the files before it. No abort test follows the last
  // file, so 100 is not among the samples.
  EachDoEvents(8, [&] { percent.push_back(Main().progressPercent); });
  Copy();
  // 12.5 -> 12, 37.5 -> 38, 62.5 -> 62, 87.5 -> 88
  EXPECT_EQ(percent, (std::vector<int>{0, 12, 25, 38, 50, 62, 75, 88}));
}

TEST_F(CopyTest, OnlyDirectoriesSelectedLeavesTheTotalEmptyUntilTheirFilesAreCounted) {
  Open();
  // A mark to recognise later. It shows that the bar stays untouched until a first file is done:
  // with only a folder selected, the file phase has no total to work from.
  Main().progressPercent = 42;
  Select(Side::kLeft, {"[DIR] Docs"});
  std::vector<std::pair<std::string, int>> seen;
  EachDoEvents(2, [&] { seen.emplace_back(Main().Label12.Caption(), Main().progressPercent); });
  Copy();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, int>{"", 42}));   // the file phase's abort test
  EXPECT_EQ(seen[1], (std::pair<std::string, int>{"1", 42}));  // before Docs' first file
  EXPECT_EQ(Main().progressPercent, 0);
}

// Two different ways to copy nothing. With no selection the click starts no run: there is no abort
// test and the bar keeps its 30. With the parent entry selected a run does take place, as the bar
// going back to 0 shows, but the entry itself is skipped.
TEST_F(CopyTest, NothingSelectedDoesNothingAndParentAloneCopiesNothing) {
  Open();
  const TempPrefix::Snapshot before = P().Snap();
  Main().progressPercent = 30;
  Copy();
  EXPECT_EQ(Host().DoEventsCount(), 0);
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  EXPECT_EQ(Main().progressPercent, 30);

  Select(Side::kLeft, {"Parent .."});
  Copy();
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
  EXPECT_EQ(Main().progressPercent, 0);
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  EXPECT_TRUE(Boxes().empty());
}

// A root path already ends in a backslash, unlike that of a subfolder, so both source and target
// names are joined differently here. The target list has no parent entry, being a root.
TEST_F(CopyTest, FromADriveRootIntoAnotherDrive) {
  P().File("drive_c/root.txt", "r");
  P().File("drive_c/R/in.txt", "i");
  Start();
  Show(Side::kRight, "D:\\");
  Show(Side::kLeft, "C:\\");
  Select(Side::kLeft, {"[DIR] R", "root.txt"});
  Copy();
  EXPECT_EQ(P().Read("drive_d/root.txt"), "r");
  EXPECT_EQ(P().Read("drive_d/R/in.txt"), "i");
  EXPECT_EQ(Entries(Side::kRight), (Strings{"[DIR] R", "root.txt"}));
}

TEST_F(CopyTest, ReplacesTargetFilesWithoutAQuestionAndMergesIntoAnExistingDirectory) {
  // Both a loose file and one inside the tree are in the way. keep.txt has no counterpart in the
  // source and must survive, because an existing folder is merged, not replaced.
  P().File("drive_c/DST/a.txt", "stale");
  P().File("drive_c/DST/Docs/one.txt", "stale one");
  P().File("drive_c/DST/Docs/keep.txt", "kept");
  Open();
  Select(Side::kLeft, {"[DIR] Docs", "a.txt"});
  Copy();
  EXPECT_EQ(P().Read("drive_c/DST/a.txt"), "alpha");
  EXPECT_EQ(P().Read("drive_c/DST/Docs/one.txt"), "one");
  EXPECT_EQ(P().Read("drive_c/DST/Docs/keep.txt"), "kept");
  EXPECT_EQ(P().Read("drive_c/DST/Docs/Sub/two.txt"), "two");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(TempLeftovers("drive_c/DST"), Strings{});
}

TEST_F(CopyTest, RightToLeftCopiesIntoTheLeftPane) {
  Open(Side::kRight);
  Select(Side::kRight, {"[DIR] Docs", "b.txt"});
  Copy();
  EXPECT_EQ(P().Read("drive_c/DST/b.txt"), "beta");
  EXPECT_EQ(P().Read("drive_c/DST/Docs/Sub/two.txt"), "two");
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"Parent ..", "[DIR] Docs", "b.txt", "old.txt"}));
}

TEST_F(CopyTest, CopiesKeepTheTimeStampAndGetTheArchiveAttribute) {
  const dosfs::FileTime when = std::chrono::system_clock::from_time_t(978307200);  // 2001-01-01
  P().SetMTime("drive_c/SRC/a.txt", when);
  P().SetMTime("drive_c/SRC/Docs/Sub/two.txt", when);
  // a.txt starts with no attribute and two.txt with hidden alone. An archive bit on the copies
  // must therefore have been set by the copy, while hidden must have been carried over.
  P().SetDosAttrib("drive_c/SRC/a.txt", "0x0");
  P().SetDosAttrib("drive_c/SRC/Docs/Sub/two.txt", "0x2");  // hidden, no archive
  Open();
  Select(Side::kLeft, {"[DIR] Docs", "a.txt"});
  Copy();
  EXPECT_EQ(P().MTime("drive_c/DST/a.txt"), when);
  EXPECT_EQ(P().MTime("drive_c/DST/Docs/Sub/two.txt"), when);
  // The mask keeps the six low attribute bits, up to archive at 0x20, so higher ones do not
  // matter. For two.txt that leaves 0x20 | 0x2 = 0x22.
  EXPECT_EQ(Disk().GetAttr("C:\\DST\\a.txt") & 0x3F, unsigned(dosfs::kArchive));
  EXPECT_EQ(Disk().GetAttr("C:\\DST\\Docs\\Sub\\two.txt") & 0x3F, unsigned(dosfs::kArchive | dosfs::kHidden));
}

TEST_F(CopyTest, ASelectedFileThatHasGoneIsPassedOverSilently) {
  Open();
  Select(Side::kLeft, {"a.txt", "b.txt"});
  // Removed after the list was filled, so the entry is still selected when the copy reaches it. A
  // missing loose file is no error and b.txt still follows; inside a tree the same loss ends the
  // run, as CopyVanishTest shows.
  ASSERT_EQ(::unlink(P().Host("drive_c/SRC/a.txt").c_str()), 0);
  Copy();
  EXPECT_FALSE(P().Exists("drive_c/DST/a.txt"));
  EXPECT_EQ(P().Read("drive_c/DST/b.txt"), "beta");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ErrorShown(), "");
}

TEST_F(CopyTest, AbortInATreeLetsTheCurrentFileFinishAndTouchesNothingAfterIt) {
  for (int i = 0; i < 6; ++i) P().File("drive_c/SRC/Docs/Sub/f" + std::to_string(i), "x");
  Open();
  Select(Side::kLeft, {"[DIR] Docs"});
  // Abort tests: 1 the entry, 2 one.txt, 3 Sub/f0, 4 Sub/f1, 5 Sub/f2: "&Abort" at the fifth.
  Host().AtDoEvents(5, [&] {
    // Command1 is one button with two roles: it reads &Abort while a run is on and &Exit before
    // and after, so the caption is checked before the click.
    EXPECT_EQ(Main().Command1.Caption(), "&Abort");
    Main().Command1.UserClick();
  });
  Copy();
  EXPECT_EQ(P().Names("drive_c/DST/Docs/Sub"), (Strings{"f0", "f1"}));
  EXPECT_EQ(P().Names("drive_c/DST/Docs"), (Strings{"Sub", "one.txt"}));  // Empty comes later
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  EXPECT_EQ(Main().progressPercent, 0);
  EXPECT_EQ(Main().Dir1.Path(), "C:\\SRC");
  EXPECT_TRUE(Boxes().empty());
}

// ---- failures

TEST_F(CopyTest, DiskFullInTheMiddleOfAFileLeavesTheOldTargetWhole) {
  P().FileOfSize("drive_c/SRC/big.bin", 10u << 20, 7);
  P().File("drive_c/DST/big.bin", "the old target");
  Open();
  const TempPrefix::Snapshot srcBefore = P().Snap("drive_c/SRC");
  const TempPrefix::Snapshot dstBefore = P().Snap("drive_c/DST");
  Select(Side::kLeft, {"a.txt", "b.txt", "big.bin", "other.txt"});
  // The data can go by copy_file_range or by plain writes. Both are armed at the second call, so
  // the disk fills up whichever way the copy takes.
  Faults().Fail(HostCall::kCopyFileRange, ENOSPC, 2, "big.bin", 0);
  Faults().Fail(HostCall::kWrite, ENOSPC, 2, "", 0);
  Copy();
  EXPECT_EQ(Boxes(), Strings{"Error ID: Disk full|0|ZANDORIX"});
  EXPECT_EQ(P().Read("drive_c/DST/big.bin"), "the old target");
  EXPECT_EQ(TempLeftovers("drive_c/DST"), Strings{});
  EXPECT_FALSE(P().Exists("drive_c/DST/other.txt")) << "nothing after the failure";
  TempPrefix::Snapshot expected = dstBefore;
  for (const char* f : {"a.txt", "b.txt"}) expected[f] = srcBefore.at(f);
  EXPECT_EQ(TempPrefix::Diff(expected, P().Snap("drive_c/DST")), "");
  EXPECT_EQ(TempPrefix::Diff(srcBefore, P().Snap("drive_c/SRC")), "");
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  EXPECT_EQ(Main().progressPercent, 0);
}

TEST_F(CopyTest, AReadOnlyTargetIsNotReplaced) {
  P().File("drive_c/DST/b.txt", "protected");
  // On POSIX a file's own mode does not stop a rename over it; what counts is write permission on
  // the folder. The refusal therefore has to come from looking at the target file itself.
  P().SetMode("drive_c/DST/b.txt", 0444);
  Open();
  const TempPrefix::Snapshot dstBefore = P().Snap("drive_c/DST");
  Select(Side::kLeft, {"a.txt", "b.txt", "other.txt"});
  Copy();
  EXPECT_EQ(Boxes(), Strings{"Error ID: Permission denied|0|ZANDORIX"});
  TempPrefix::Snapshot expected = dstBefore;
  expected["a.txt"] = P().Snap("drive_c/SRC").at("a.txt");
  EXPECT_EQ(TempPrefix::Diff(expected, P().Snap("drive_c/DST")), "");
  EXPECT_EQ(Entries(Side::kRight), (Strings{"Parent ..", "a.txt", "b.txt", "old.txt"}));
}

TEST_F(CopyTest, PermissionDeniedOnOpeningASourceStopsThere) {
  Open();
  Select(Side::kLeft, {"a.txt", "b.txt", "other.txt"});
  // Covers the whole prefix, so a stray file anywhere in it would show up. CopyNode then adds the
  // one change expected: a.txt, copied before b.txt fails.
  TempPrefix::Snapshot expected = P().Snap();
  CopyNode(expected, "drive_c/SRC/a.txt", "drive_c/DST/a.txt");
  Faults().Fail(HostCall::kOpenAt, EACCES, 1, "SRC/b.txt");
  Copy();
  EXPECT_EQ(Boxes(), Strings{"Error ID: Permission denied|0|ZANDORIX"});
  EXPECT_EQ(TempPrefix::Diff(expected, P().Snap()), "");
}

// A file of the tree vanishes between the listing and its copy. Inside the tree copy the text
// has no space after the colon when the copy runs from the right pane to the left.
class CopyVanishTest : public CopyTest, public ::testing::WithParamInterface<Side> {};

TEST_P(CopyVanishTest, AFileVanishingInsideATreeEndsTheWholeCopy) {
  const Side source = GetParam();
  Open(source);
  const std::string path = P().Host("drive_c/SRC/Docs/Sub/two.txt");
  // The file goes right before it is first opened, when Sub has already been listed, so the walk
  // still counts on it. The stored hook keeps its own copy of path.
  Faults().Before(
      HostCall::kOpenAt, 1, [path] { ::unlink(path.c_str()); }, "Sub/two.txt");
  // The file phase copies a.txt; Docs gets one.txt and Sub, which stays empty; Empty, after Sub
  // in the last-to-first order, never comes.
  TempPrefix::Snapshot expected = P().Snap();
  expected.erase("drive_c/SRC/Docs/Sub/two.txt");
  for (const char* e : {"a.txt", "Docs", "Docs/one.txt", "Docs/Sub"})
    CopyNode(expected, std::string("drive_c/SRC/") + e, std::string("drive_c/DST/") + e);
  Select(source, {"[DIR] Docs", "a.txt"});
  Copy();
  EXPECT_EQ(Boxes(), Strings{source == Side::kLeft ? "Error ID: File not found|0|ZANDORIX"
                                                   : "Error ID:File not found|0|ZANDORIX"});
  EXPECT_EQ(TempPrefix::Diff(expected, P().Snap()), "");
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  EXPECT_EQ(Main().progressPercent, 0);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, CopyVanishTest, ::testing::Values(Side::kLeft, Side::kRight),
                         [](const auto& case_) {
                           return case_.param == Side::kLeft ? "LeftToRight" : "RightToLeft";
                         });

// A folder that is itself selected fails silently, unlike one met deeper in the tree, which the
// next test finds reported in a message box.
TEST_F(CopyTest, ASelectedDirectoryThatCannotBeEnteredEndsTheRunWithoutAMessage) {
  Open();
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs", "a.txt"});
  Faults().Fail(HostCall::kListDirFd, EACCES, 1, "SRC/Docs");
  Copy();
  TempPrefix::Snapshot expected = before;
  expected["drive_c/DST/a.txt"] = before.at("drive_c/SRC/a.txt");  // the file phase came first
  EXPECT_EQ(TempPrefix::Diff(expected, P().Snap()), "");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  EXPECT_EQ(Main().List1.SelCount(), 0) << "both lists are rebuilt";
}

// Docs lists without trouble and only Sub fails. one.txt arrives all the same, because a folder's
// own files are copied before its subfolders.
TEST_F(CopyTest, ADirectoryInsideTheTreeThatCannotBeEnteredIsReported) {
  Open();
  TempPrefix::Snapshot expected = P().Snap();
  // The folder that cannot be read is not made in the target at all: no empty stand-in.
  for (const char* e : {"Docs", "Docs/one.txt"})
    CopyNode(expected, std::string("drive_c/SRC/") + e, std::string("drive_c/DST/") + e);
  Select(Side::kLeft, {"[DIR] Docs"});
  Faults().Fail(HostCall::kListDirFd, EACCES, 1, "SRC/Docs/Sub");
  Copy();
  EXPECT_EQ(Boxes(), Strings{"Error ID: Permission denied|0|ZANDORIX"});
  EXPECT_EQ(TempPrefix::Diff(expected, P().Snap()), "");
}

// A file stands where a target directory belongs: nothing of that directory lands anywhere.
TEST_F(CopyTest, AFileWhereTheTargetDirectoryBelongsStopsTheCopy) {
  P().File("drive_c/DST/Docs", "a file");
  Open();
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs"});
  Copy();
  EXPECT_EQ(Boxes(), Strings{"Error ID: Path/File access error|0|ZANDORIX"});
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
}

// One level further down the copy has already begun: one.txt goes into the existing Docs before
// Sub is reached, and it stays there after the failure.
TEST_F(CopyTest, AFileWhereADirectoryOfTheTreeBelongsStopsTheCopy) {
  P().File("drive_c/DST/Docs/Sub", "a file");
  Open();
  TempPrefix::Snapshot expected = P().Snap();
  CopyNode(expected, "drive_c/SRC/Docs/one.txt", "drive_c/DST/Docs/one.txt");
  Select(Side::kLeft, {"[DIR] Docs"});
  Copy();
  EXPECT_EQ(Boxes(), Strings{"Error ID: Path/File access error|0|ZANDORIX"});
  EXPECT_EQ(TempPrefix::Diff(expected, P().Snap()), "");
}

// A temporary that a killed copy left (no O_TMPFILE there) is removed by the next copy into its
// folder; one whose writer still runs, or still holds it, and names not of that form stay.
TEST_F(CopyTest, TemporariesOfAKilledCopyAreRemovedByTheNextCopyIntoTheFolder) {
  const std::string gone = std::to_string(0x7ffffff0);  // above any pid the kernel hands out
  // The parent process is still running during the test, so a temporary carrying its pid counts as
  // one whose writer is alive.
  const std::string alive = std::to_string(getppid());
  const Strings dead{".zx-copy-" + gone + "-1.tmp", ".zx-copy-" + gone + "-2.tmp"};
  // Each name has its own reason to stay: a live writer, a lock held below, no pid in the name, no
  // leading dot.
  const Strings stay{".zx-copy-" + alive + "-3.tmp", ".zx-copy-" + gone + "-4.tmp", ".zx-copy-x.tmp",
                     "zx-copy-" + gone + "-5.tmp"};
  P().File("drive_c/DST/" + dead[0], "cut short");
  P().Link("drive_c/DST/" + dead[1], "a link made aside");
  for (const std::string& n : stay) P().File("drive_c/DST/" + n, "kept");
  // Its pid is gone, but a process (this one) writes it: it holds the lock.
  const int held = ::open(P().Host("drive_c/DST/" + stay[1]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An flock lock belongs to the open file description, so it also stands against a second open of
  // the file in this same process. The copy cannot get the lock and leaves the file alone.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  Open();
  Select(Side::kLeft, {"a.txt"});
  Copy();
  ::close(held);
  EXPECT_TRUE(Boxes().empty());
  Strings expected = stay;
  expected.insert(expected.end(), {"a.txt", "old.txt"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(P().Names("drive_c/DST"), expected);
}

// "Done" on a removable disk means its data is written out: one sync of its file system after
// the last file, before the run ends; a fixed disk is not waited for.
TEST_F(CopyTest, ARemovableTargetIsSyncedOnceAtTheEndAFixedOneIsNot) {
  struct stat st {};
  ASSERT_EQ(::stat(P().Host("drive_c/DST").c_str(), &st), 0);
  for (const bool removable : {false, true}) {
    SCOPED_TRACE(removable ? "removable" : "fixed");
    Faults().SetRemovable(st.st_dev, removable);
    Open();
    Select(Side::kLeft, {"[DIR] Docs", "a.txt", "b.txt"});
    const int before = Faults().Calls(HostCall::kSyncfs);
    bool allThere = false;
    std::string caption;
    // Looks at the target at the moment of the sync. The button must still read &Abort then, which
    // proves that the sync is part of the run and not something done after it.
    Faults().Before(HostCall::kSyncfs, 1, [&] {
      allThere = P().Exists("drive_c/DST/b.txt") && P().Exists("drive_c/DST/Docs/Sub/two.txt");
      caption = Main().Command1.Caption();
    });
    Copy();
    // The hook refers to locals of this pass, so it is dropped before they go out of scope.
    Faults().Clear();
    EXPECT_EQ(Faults().Calls(HostCall::kSyncfs) - before, removable ? 1 : 0);
    if (removable) {
      EXPECT_TRUE(allThere);
      EXPECT_EQ(caption, "&Abort");  // the run had not ended yet
    }
    EXPECT_TRUE(Boxes().empty());
  }
}

// With several workers a tree copy ends as it ends with one: the same files named, the same
// count, the same first failure, the same abort point, and no temporaries left.
TEST_F(CopyTest, SeveralWorkersEndAsOneDoes) {
  char name[16];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(name, sizeof name, "f%03d", i);
    // Each file has its own length, 4096 to 4295 bytes, so contents mixed up between parallel
    // workers would not match their sources.
    P().File(std::string("drive_c/SRC/Many/") + name, std::string(4096 + static_cast<std::size_t>(i), 'x'));
  }
  P().File("drive_c/SRC/Many/Sub/s.txt", "below");
  P().Link("drive_c/SRC/Many/zlink", "f000");
  struct Case {
    const char* what;
    std::function<void()> arm;
  };
  // Files count from f000, so f120 is the 121st. The abort is armed for abort test 61 because the
  // selected entry takes the first one, which leaves the 61st to f059, the 60th file.
  const Case cases[] = {
      {"all of it", [] {}},
      {"the 121st file cannot be read", [&] { Faults().Fail(HostCall::kOpenAt, EACCES, 1, "Many/f120", 0); }},
      {"the 121st file cannot be named",
       [&] { Faults().Fail(HostCall::kLinkAt, EACCES, 1, "Many/f120", 0); }},
      {"an abort at the 60th file's abort test",
       [&] { Host().AtDoEvents(61, [&] { Main().Command1.UserClick(); }); }},
  };
  Start();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> seen;
    for (const bool overlap : {false, true}) {
      if (overlap) Faults().AllowOverlap();
      // Each run gets a fresh target. A case takes two in a row, first with one worker, then with
      // several: R1 and R2 for the first case, R7 and R8 for the last.
      const std::string dst = "drive_c/DST/R" + std::to_string(++n);
      P().Dir(dst);
      Show(Side::kRight, "C:\\DST\\R" + std::to_string(n));
      Show(Side::kLeft, "C:\\SRC");
      Select(Side::kLeft, {"[DIR] Many"});
      c.arm();
      // The boxes of earlier runs are still in the list; those from this index on belong to this
      // run.
      const std::size_t boxes = Boxes().size();
      Copy();
      Faults().Clear();
      // Counters, messages and names go into one string per run. The names are relative to the
      // run's own target, so R1 and R2 can give equal strings.
      std::string got = Main().Label3.Caption() + "/" + Main().Label12.Caption() + " |";
      for (std::size_t b = boxes; b < Boxes().size(); ++b) got += Boxes()[b] + "|";
      for (const auto& [path, node] : P().Snap(dst)) got += " " + path;
      EXPECT_EQ(TempLeftovers(dst + "/Many"), Strings{});
      for (const auto& [path, node] : P().Snap(dst)) {
        if (node.type == 'f') {
          EXPECT_EQ(P().Read(dst + "/" + path), P().Read("drive_c/SRC/" + path)) << path;
        }
      }
      seen.push_back(got);
    }
    EXPECT_EQ(seen[0], seen[1]);
  }
  // The failures (R3 to R6, with one worker and with several) stopped the copy at the file that
  // failed; the abort (R7, R8, at the 60th file's abort test) after the 59th.
  EXPECT_EQ(Boxes(), Strings(4, "Error ID: Permission denied|0|ZANDORIX"));
  // f119 is the last file before the one that failed. Even with several workers busy at once, f120
  // must not appear under its name.
  for (const char* r : {"R3", "R4", "R5", "R6"}) {
    EXPECT_TRUE(P().Exists(std::string("drive_c/DST/") + r + "/Many/f119")) << r;
    EXPECT_FALSE(P().Exists(std::string("drive_c/DST/") + r + "/Many/f120")) << r;
  }
  for (const char* r : {"R7", "R8"}) {
    EXPECT_TRUE(P().Exists(std::string("drive_c/DST/") + r + "/Many/f058")) << r;
    EXPECT_FALSE(P().Exists(std::string("drive_c/DST/") + r + "/Many/f059")) << r;
  }
}

}  // namespace
}  // namespace zx::test
