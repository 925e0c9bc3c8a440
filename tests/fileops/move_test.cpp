// Moving the selection of the active pane into the other pane's directory.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "support/program_fixture.h"

namespace zx::test {
namespace {

using app::Side;

class MoveTest : public ProgramTest {
 protected:
  void SetUp() override {
    SourceTree();
    P().Dir("drive_c/DST");
  }
  void Open(Side source = Side::kLeft) {
    Start();
    // The target pane is opened first and the source pane last. The tests then click their entries
    // in the source pane, which is the one the move takes from.
    Show(app::Other(source), "C:\\DST");
    Show(source, "C:\\SRC");
  }
  void Move() { Main().Command15.UserClick(); }
  // The snapshot of `rel` with the paths below `from` renamed to lie below `to`.
  static TempPrefix::Snapshot Moved(const TempPrefix::Snapshot& s, const std::string& from) {
    TempPrefix::Snapshot out;
    // The slash in the prefix keeps a sibling out: with `from` as Docs, "Docs/one.txt" passes and
    // "Docs2/x" does not. The paths stay unchanged, since the source and target snapshots are each
    // relative to their own folder and can be compared as they are.
    for (const auto& [path, node] : s)
      if (path == from || path.rfind(from + "/", 0) == 0) out[path] = node;
    return out;
  }
};

TEST_F(MoveTest, MovesFilesAndTreesAndRemovesTheEmptiedSourceDirectories) {
  Open();
  const TempPrefix::Snapshot before = P().Snap("drive_c/SRC");
  Select(Side::kLeft, {"[DIR] Docs", "a.txt"});
  Move();

  TempPrefix::Snapshot expected = Moved(before, "Docs");
  expected["a.txt"] = before.at("a.txt");
  TempPrefix::Snapshot got = P().Snap("drive_c/DST");
  // Directory times are zeroed on both sides, so a difference in them alone does not fail the
  // comparison. File times are left in and must survive the move.
  for (auto* s : {&expected, &got})
    for (auto& [path, node] : *s)
      if (node.type == 'd') node.mtimeNs = 0;
  EXPECT_EQ(TempPrefix::Diff(expected, got), "");
  EXPECT_EQ(P().Names("drive_c/SRC"), (Strings{"Keep", "b.txt", "c.txt"}));

  app::Form1& w = Main();
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"Parent ..", "[DIR] Keep", "b.txt", "c.txt"}));
  EXPECT_EQ(Entries(Side::kRight), (Strings{"Parent ..", "[DIR] Docs", "a.txt"}));
  EXPECT_EQ(w.Command1.Caption(), "&Exit");
  // Three files went: one.txt and Sub/two.txt from Docs, and a.txt. The directories themselves are
  // not in the count.
  EXPECT_EQ(w.Label3.Caption(), "3");
  EXPECT_EQ(w.Label12.Caption(), "3");
  EXPECT_EQ(w.progressPercent, 100) << "a move keeps its last percentage";
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ErrorShown(), "");
}

TEST_F(MoveTest, TreeIsMovedPreOrderSiblingsLastToFirstAndRemovedBottomUp) {
  // The target holds the whole tree already: it is merged into it file by file.
  for (const char* d : {"T", "T/A", "T/A/A1", "T/B", "T/C", "T/C/C1"}) {
    P().File(std::string("drive_c/SRC/") + d + "/f.txt", d);
    P().Dir(std::string("drive_c/DST/") + d);
  }
  Open();
  Select(Side::kLeft, {"[DIR] T"});
  Strings arrived;
  // Each snapshot holds all files moved so far, so this set lets a path into `arrived` only the
  // first time it is seen. The order of `arrived` is therefore the order of the moves, as long as
  // one file goes between two DoEvents.
  std::set<std::string> seen;
  EachDoEvents(20, [&] {
    for (const auto& [path, node] : P().Snap("drive_c/DST"))
      if (node.type == 'f' && seen.insert(path).second) arrived.push_back(path);
  });
  Move();
  // Five of the six files are listed. A file shows up only at the DoEvents after its move, and
  // T/A/A1/f.txt is the last to go, with none following it; that is why it is read from disk
  // below. The order shows each folder's own file before its subfolders, and C before B before A.
  EXPECT_EQ(arrived, (Strings{"T/f.txt", "T/C/f.txt", "T/C/C1/f.txt", "T/B/f.txt", "T/A/f.txt"}));
  EXPECT_FALSE(P().Exists("drive_c/SRC/T"));
  EXPECT_EQ(P().Read("drive_c/DST/T/A/A1/f.txt"), "T/A/A1");
}

// "Ask before move files(s)" and "Ask before move directory(s)".
struct QuestionCase {
  const char* name;
  const char* files;
  const char* dirs;
  // Results for the message boxes in the order they are asked: 6 is Yes, 7 is No.
  std::vector<int> answers;
  Strings questions;
  Strings leftInSource;
  // Where the progress bar stands after the run, which is not 100 when a file was declined.
  int percent;
};

class MoveQuestionTest : public MoveTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(MoveQuestionTest, QuestionsFollowTheTwoSettings) {
  const QuestionCase& c = GetParam();
  Open();
  // The move reads both settings from these captions, "1" to ask and "0" not to, so they must be
  // set before the button is pressed.
  Main().Label11.SetCaption(c.files);
  Main().Label16.SetCaption(c.dirs);
  for (int a : c.answers) Host().QueueAnswer(a);
  Select(Side::kLeft, {"[DIR] Docs", "a.txt", "b.txt", "c.txt"});
  Move();
  EXPECT_EQ(Boxes(), c.questions);
  EXPECT_EQ(P().Names("drive_c/SRC"), c.leftInSource);
  EXPECT_EQ(Main().progressPercent, c.percent);
}

// The two kinds of No differ in the bar: a declined file holds it at 80, while a declined
// directory still lets it end at 100 although Docs stays behind. In DirectoryNo the three files go
// without a question, because only the directory setting is on.
INSTANTIATE_TEST_SUITE_P(
    Settings, MoveQuestionTest,
    ::testing::Values(
        // No for the second of three files: the first and third go; with Docs' two files the
        // bar stops at 4 of 5.
        QuestionCase{"FilesNoForTheSecond",
                     "1",
                     "0",
                     {6, 7, 6},
                     {"Are you sure you want to move a.txt|20|ZANDORIX",
                      "Are you sure you want to move b.txt|20|ZANDORIX",
                      "Are you sure you want to move c.txt|20|ZANDORIX"},
                     {"Keep", "b.txt"},
                     80},
        // One question per selected directory, none for what is inside it.
        QuestionCase{
            "DirectoryYes", "0", "1", {6}, {"Are you sure you want to move Docs|20|ZANDORIX"}, {"Keep"}, 100},
        QuestionCase{"DirectoryNo",
                     "0",
                     "1",
                     {7},
                     {"Are you sure you want to move Docs|20|ZANDORIX"},
                     {"Docs", "Keep"},
                     100},
        QuestionCase{"BothOff", "0", "0", {}, {}, {"Keep"}, 100}),
    [](const auto& case_) { return std::string(case_.param.name); });

class MoveDeclineTest : public MoveTest, public ::testing::WithParamInterface<Side> {};

// The same refusal is run in both directions, and the count label differs: it stays empty from the
// left pane and shows 1 from the right. In both cases the tree stays where it was and no empty
// Docs is made in the target.
TEST_P(MoveDeclineTest, ADeclinedDirectoryCountsItsFilesOnlyWhenTheRightPaneIsTheSource) {
  Open(GetParam());
  Main().Label16.SetCaption("1");
  Host().QueueAnswer(7);
  Select(GetParam(), {"[DIR] Docs"});
  Move();
  EXPECT_EQ(Main().Label12.Caption(), GetParam() == Side::kLeft ? "" : "1");
  EXPECT_TRUE(P().Exists("drive_c/SRC/Docs/one.txt"));
  EXPECT_EQ(P().Names("drive_c/DST"), Strings{});
}

INSTANTIATE_TEST_SUITE_P(BothDirections, MoveDeclineTest, ::testing::Values(Side::kLeft, Side::kRight),
                         [](const auto& case_) {
                           return case_.param == Side::kLeft ? "FromLeft" : "FromRight";
                         });

// Docs and Docs/Sub exist on both sides. The result is the union: mine.txt stays, one.txt and
// two.txt join it, and Empty comes along although it holds no file.
TEST_F(MoveTest, AnExistingTargetDirectoryIsMergedAndTheSourceTreeRemoved) {
  P().File("drive_c/DST/Docs/mine.txt", "mine");
  P().Dir("drive_c/DST/Docs/Sub");
  Open();
  Select(Side::kLeft, {"[DIR] Docs"});
  Move();
  EXPECT_EQ(P().Names("drive_c/DST/Docs"), (Strings{"Empty", "Sub", "mine.txt", "one.txt"}));
  EXPECT_EQ(P().Read("drive_c/DST/Docs/Sub/two.txt"), "two");
  EXPECT_FALSE(P().Exists("drive_c/SRC/Docs"));
}

TEST_F(MoveTest, ATargetFileOfTheSameNameStopsTheMoveAndNothingIsLost) {
  P().File("drive_c/DST/b.txt", "theirs");
  Open();
  const TempPrefix::Snapshot before = P().Snap();
  // The files go in list order: a.txt is moved, b.txt meets the existing name, and c.txt is never
  // reached. The expected snapshot covers the whole prefix, so it also shows that the target's own
  // b.txt keeps its content.
  Select(Side::kLeft, {"a.txt", "b.txt", "c.txt"});
  Move();
  EXPECT_EQ(ErrorShown(), "Error ID: File already exists");
  EXPECT_TRUE(Boxes().empty());
  TempPrefix::Snapshot expected = before;
  expected["drive_c/DST/a.txt"] = before.at("drive_c/SRC/a.txt");
  expected.erase("drive_c/SRC/a.txt");
  EXPECT_EQ(TempPrefix::Diff(expected, P().Snap()), "");
  // The source list is rebuilt even after the error, so a.txt is gone from it.
  EXPECT_EQ(Entries(Side::kLeft), (Strings{"Parent ..", "[DIR] Docs", "[DIR] Keep", "b.txt", "c.txt"}));
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
}

TEST_F(MoveTest, AbortInATreeLeavesWhatWasMovedMovedAndTheRestInPlace) {
  for (int i = 0; i < 4; ++i) P().File("drive_c/SRC/Docs/Sub/f" + std::to_string(i), "x");
  P().Dir("drive_c/DST/Docs/Sub");  // merged, file by file
  Open();
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs"});
  // Abort tests: 1 the entry, 2 one.txt, 3 Sub/f0, 4 Sub/f1, 5 Sub/f2: "&Abort" at the fifth.
  Host().AtDoEvents(5, [&] { Main().Command1.UserClick(); });
  Move();
  EXPECT_EQ(P().Names("drive_c/DST/Docs"), (Strings{"Sub", "one.txt"}));
  EXPECT_EQ(P().Names("drive_c/DST/Docs/Sub"), (Strings{"f0", "f1"}));
  // Empty is still here because sibling folders are taken last to first: Sub comes before it, and
  // the abort falls inside Sub.
  EXPECT_EQ(P().Names("drive_c/SRC/Docs"), (Strings{"Empty", "Sub"}));
  EXPECT_EQ(P().Names("drive_c/SRC/Docs/Sub"), (Strings{"f2", "f3", "two.txt"}));
  // Nothing lost: every file of the source tree is in one place or the other.
  for (const auto& [path, node] : before) {
    if (node.type != 'f' || path.rfind("drive_c/SRC/Docs/", 0) != 0) continue;
    const std::string rest = path.substr(std::string("drive_c/SRC/").size());
    // Comparing the two results with != means exactly one of them is true, so a file that is in
    // both places fails just as one that is in neither.
    EXPECT_TRUE(P().Exists("drive_c/SRC/" + rest) != P().Exists("drive_c/DST/" + rest)) << rest;
  }
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
}

TEST_F(MoveTest, ASelectedDirectoryThatCannotBeEnteredEndsTheRunWithoutAMessage) {
  Open();
  Select(Side::kLeft, {"[DIR] Docs", "[DIR] Keep"});
  const TempPrefix::Snapshot before = P().Snap();
  // Set only after the panes are open and the entries selected, so that the fault meets the move
  // and not the listing of the panes. Docs comes first in the selection, and Keep behind it must
  // stay too.
  Faults().Fail(HostCall::kListDirFd, EACCES, 1, "SRC/Docs", 0);
  Move();
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
}

// A folder that holds one that cannot be read does not go in one rename, whether its folders are
// counted by one thread or by several: it is moved entry by entry, and the walk says where.
class WideMoveTest : public MoveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WideMoveTest, AFolderHoldingOneThatCannotBeReadIsNotMovedInOneRename) {
  if (GetParam()) Faults().AllowOverlap();
  // Twelve folders, D10 to D21, each with one file. Two-digit numbers keep the order by name equal
  // to the order by number, and D18 has readable folders on both sides of it.
  for (int i = 10; i < 22; ++i) {
    P().Dir("drive_c/SRC/Wide/D" + std::to_string(i));
    P().File("drive_c/SRC/Wide/D" + std::to_string(i) + "/f.txt", "x");
  }
  Open();
  Select(Side::kLeft, {"[DIR] Wide"});
  Faults().Fail(HostCall::kListDirFd, EACCES, 1, "Wide/D18", 0);
  Move();
  // Only D18 is pinned down here; where the other folders end up is left open. A single rename of
  // Wide would have carried D18 along unread, and both checks would fail.
  EXPECT_TRUE(P().Exists("drive_c/SRC/Wide/D18/f.txt"));
  EXPECT_FALSE(P().Exists("drive_c/DST/Wide/D18/f.txt"));
  EXPECT_NE(ErrorShown(), "");
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
}

INSTANTIATE_TEST_SUITE_P(Counters, WideMoveTest, ::testing::Bool());

TEST_F(MoveTest, AFailingRenameInsideATreeIsReportedAndEndsTheMove) {
  P().Dir("drive_c/DST/Docs/Sub");  // merged, file by file
  Open();
  // one.txt went; nothing after the failing rename (Empty, Keep) moved.
  TempPrefix::Snapshot expected = P().Snap();
  // Inside Docs the file one.txt goes before the folders, and Sub goes before Empty. So when
  // Sub/two.txt fails, exactly one file has changed its place.
  MoveNode(expected, "drive_c/SRC/Docs/one.txt", "drive_c/DST/Docs/one.txt");
  Select(Side::kLeft, {"[DIR] Docs", "[DIR] Keep"});
  Faults().Fail(HostCall::kRenameAt, EBUSY, 1, "Sub/two.txt");
  Move();
  // Only the start of the message is checked, not the text that EBUSY leads to.
  EXPECT_EQ(ErrorShown().rfind("Error ID: ", 0), 0u) << ErrorShown();
  TempPrefix::Snapshot got = P().Snap();
  for (auto* s : {&expected, &got})
    for (auto& [path, node] : *s)
      if (node.type == 'd') node.mtimeNs = 0;
  EXPECT_EQ(TempPrefix::Diff(expected, got), "");
}

TEST_F(MoveTest, AcrossFileSystemsTheFirstFileFailsAndNothingIsLost) {
  Open();
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs", "a.txt"});
  // EXDEV is what the system gives for a rename between two file systems. The move must report it
  // and not fall back on copying, and the unchanged snapshot also shows that no empty Docs was
  // left in the target.
  Faults().Fail(HostCall::kRenameAt, EXDEV, 1, "", 0);
  Move();
  EXPECT_EQ(ErrorShown(), "Error ID: Can't rename with different drive");
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
}

// The same on a real second file system.
TEST_F(MoveTest, OntoATmpfsDriveTheFirstFileFailsAndNothingIsLost) {
  // A writable array, because mkdtemp puts the name it chose in place of the X characters.
  char tmpl[] = "/dev/shm/zx-move-XXXXXX";
  if (::access("/dev/shm", W_OK) != 0 || !::mkdtemp(tmpl)) GTEST_SKIP() << "no tmpfs at /dev/shm";
  const std::string shm = tmpl;
  AddDrive('E', shm);
  // Open is not used, as it would show C:\DST in the target pane. The drive has to be in the table
  // before this call.
  Start();
  Show(Side::kRight, "E:\\");
  Show(Side::kLeft, "C:\\SRC");
  const TempPrefix::Snapshot before = P().Snap();
  Select(Side::kLeft, {"[DIR] Docs", "a.txt"});
  Main().Command15.UserClick();
  EXPECT_EQ(ErrorShown(), "Error ID: Can't rename with different drive");
  EXPECT_EQ(TempPrefix::Diff(before, P().Snap()), "");
  // The snapshot covers only the prefix, so the folder behind E: is checked by itself. It must be
  // empty for the rmdir below to succeed as well.
  EXPECT_EQ(Disk().List("E:\\").size(), 0u);
  ::rmdir(shm.c_str());
}

// A moved folder keeps its own extended attributes and access list: moved whole onto a free
// name, moved whole inside a merge, and made anew where its rename is refused.
TEST_F(MoveTest, AFolderKeepsItsExtendedAttributesAndAccessList) {
  const auto get = [&](const std::string& rel, const char* name) {
    char buf[512];
    const ssize_t n = ::lgetxattr(P().Host(rel).c_str(), name, buf, sizeof buf);
    return n < 0 ? std::string("<none>") : std::string(buf, static_cast<std::size_t>(n));
  };
  // Stays true only if setfacl worked on all three folders; after the first failure it is not run
  // again. The user attribute is tested either way.
  bool acl = true;
  for (const char* d : {"Whole", "Merged/Inner", "Refused/Inner"}) {
    const std::string rel = std::string("drive_c/SRC/") + d;
    P().File(rel + "/f.txt", d);
    if (::lsetxattr(P().Host(rel).c_str(), "user.zx.note", d, std::strlen(d), 0) != 0)
      GTEST_SKIP() << "the test folder keeps no user attributes";
    acl = acl && std::system(("setfacl -m u:nobody:rx '" + P().Host(rel) + "' 2>/dev/null").c_str()) == 0;
  }
  P().Dir("drive_c/DST/Merged");
  P().Dir("drive_c/DST/Refused");
  std::map<std::string, std::string> acls;
  for (const char* d : {"Whole", "Merged/Inner", "Refused/Inner"})
    acls[d] = get(std::string("drive_c/SRC/") + d, "system.posix_acl_access");
  Open();
  Select(Side::kLeft, {"[DIR] Whole", "[DIR] Refused", "[DIR] Merged"});
  // Refuses the rename of this one folder, so that it has to be made anew in the target. Whole
  // goes onto a free name, and Merged/Inner goes whole into the Merged that is already there.
  Faults().Fail(HostCall::kRenameAt, EACCES, 1, "SRC/Refused/Inner");
  Move();
  EXPECT_EQ(ErrorShown(), "");
  for (const char* d : {"Whole", "Merged/Inner", "Refused/Inner"}) {
    SCOPED_TRACE(d);
    const std::string rel = std::string("drive_c/DST/") + d;
    EXPECT_EQ(P().Read(rel + "/f.txt"), d);
    EXPECT_EQ(get(rel, "user.zx.note"), d);
    if (acl) {
      EXPECT_EQ(get(rel, "system.posix_acl_access"), acls[d]);
    }
    EXPECT_FALSE(P().Exists(std::string("drive_c/SRC/") + d));
  }
  // The skip stands at the end so that the contents and user attributes have been checked by then,
  // even without access lists.
  if (!acl) GTEST_SKIP() << "setfacl (package acl) is not installed or the disk keeps no ACLs";
}

}  // namespace
}  // namespace zx::test
