// The protect window driven through its controls: the attribute value that replaces the whole
// set, the phase for selected files and the one for selected directories, the walk, abort,
// failures, and links passed over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "attributes/protect_window.h"
#include "platform/dosfs/dos_attrib.h"
#include "platform/dosfs/tree_walker.h"
#include "support/program_fixture.h"

namespace zx::test {
namespace {

using app::Side;
using attributes::Form6;
using Strings = std::vector<std::string>;

class ProtectTest : public ProgramTest {
 protected:
  void SetUp() override {
    for (const char* f : {"C:\\TREE\\one.txt", "C:\\TREE\\two.bin", "C:\\TREE\\A\\a.txt",
                          "C:\\TREE\\A\\a.bin", "C:\\TREE\\A\\Deep\\d.txt", "C:\\TREE\\B\\b.txt",
                          "C:\\TREE\\B\\Sub\\s.txt", "C:\\OUT\\outside.txt"})
      WriteFile(f, "x");
  }
  Form6& Open(const Strings& selected) {
    Start();
    TypePath(Side::kRight, "C:\\OUT");
    TypePath(Side::kLeft, "C:\\TREE");
    for (const std::string& e : selected) ClickEntry(Side::kLeft, e);
    Main().Command12.UserClick();
    Form6* w = Prog().LoadedWindow<Form6>();
    EXPECT_NE(w, nullptr);
    return *w;
  }
  // Every file of the fixture with its attributes.
  std::map<std::string, unsigned> Attributes() {
    std::map<std::string, unsigned> out;
    for (const char* f : {"C:\\TREE\\one.txt", "C:\\TREE\\two.bin", "C:\\TREE\\A\\a.txt",
                          "C:\\TREE\\A\\a.bin", "C:\\TREE\\A\\Deep\\d.txt", "C:\\TREE\\B\\b.txt",
                          "C:\\TREE\\B\\Sub\\s.txt", "C:\\OUT\\outside.txt"})
      out[f] = Disk().GetAttr(f);
    return out;
  }
  // How many entries of the chain under C:\TREE\B\Sub have each attribute value, read back
  // through a walk of its own (no path could reach its depths).
  std::map<unsigned, int> AttributesOfChain() {
    struct Collect : dosfs::TreeVisitor {
      std::map<unsigned, int> byValue;
      dosfs::Step Visit(const dosfs::TreeEntry& e) override {
        ++byValue[e.attributes];
        return dosfs::Step::kGo;
      }
    } collect;
    const dosfs::Folder b = dosfs::Folder::Open(dosfs::HostOps::Real(), HostPath("C:\\TREE\\B"));
    dosfs::TreeWalker({dosfs::WalkOptions::Order::kEntriesFirst, true, true}).Walk(b, "Sub", collect);
    return collect.byValue;
  }
  static constexpr unsigned kFresh = dosfs::kArchive;
};

TEST_F(ProtectTest, SelectedFilesGetTheValueWhateverTheirNameAndDirectoriesTheMatchingFiles) {
  Form6& w = Open({"[DIR] A", "two.bin"});
  app::Form1& m = Main();
  EXPECT_EQ(m.Label17.Caption(), "1");
  EXPECT_EQ(w.Text1.Text(), "*.*");
  EXPECT_EQ(w.Combo1.Text(), "*.*   (All files)");
  EXPECT_EQ(w.Check4.Value(), 1);
  EXPECT_EQ(w.Label2.Caption(), "C:\\TREE");
  EXPECT_EQ(w.Label3.Caption(), "C:\\OUT");
  w.Check1.UserClick();
  w.Check3.UserClick();
  EXPECT_EQ(w.AttributeValue(), unsigned(dosfs::kHidden | dosfs::kSystem));
  w.Text1.UserEdit("*.txt");
  w.Command1.UserClick();
  std::map<std::string, unsigned> expected = {
      {"C:\\TREE\\one.txt", kFresh},       {"C:\\TREE\\two.bin", 6},        {"C:\\TREE\\A\\a.txt", 6},
      {"C:\\TREE\\A\\a.bin", kFresh},      {"C:\\TREE\\A\\Deep\\d.txt", 6}, {"C:\\TREE\\B\\b.txt", kFresh},
      {"C:\\TREE\\B\\Sub\\s.txt", kFresh}, {"C:\\OUT\\outside.txt", kFresh}};
  EXPECT_EQ(Attributes(), expected);
  EXPECT_EQ(w.Command2.Caption(), "&Quit");
  EXPECT_EQ(w.Command1.Caption(), "&Ok");
  EXPECT_EQ(ErrorShown(), "");

  w.Command2.UserClick();
  EXPECT_EQ(Prog().LoadedWindow<Form6>(), nullptr);
  EXPECT_EQ(m.Label17.Caption(), "0");
  EXPECT_EQ(m.Dir1.Path(), "C:\\TREE");
  EXPECT_EQ(m.File1.Pattern(), "*.*");
}

// The pane still lists its start directory after a run: a second run takes the same entries
// from there, not from wherever the walk ended.
TEST_F(ProtectTest, ASecondOkActsOnTheSameEntries) {
  Form6& w = Open({"[DIR] A", "one.txt"});
  w.Check1.UserClick();
  w.Command1.UserClick();
  EXPECT_EQ(Main().Dir1.Path(), "C:\\TREE");
  w.Check1.UserClick();
  w.Check3.UserClick();
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  std::map<std::string, unsigned> got = Attributes();
  EXPECT_EQ(got["C:\\TREE\\one.txt"], 4u);
  EXPECT_EQ(got["C:\\TREE\\A\\Deep\\d.txt"], 4u);
}

TEST_F(ProtectTest, NoBoxTickedClearsEveryAttributeArchiveIncluded) {
  Start();
  Disk().SetAttr("C:\\TREE\\one.txt", dosfs::kReadOnly | dosfs::kHidden | dosfs::kSystem | dosfs::kArchive);
  Form6& w = Open({"one.txt"});
  w.Command1.UserClick();
  EXPECT_EQ(Disk().GetAttr("C:\\TREE\\one.txt"), 0u);
}

TEST_F(ProtectTest, WithoutSubdirectoriesOnlyTheFirstSelectedDirectoryChanges) {
  Form6& w = Open({"Parent ..", "[DIR] A", "[DIR] B"});
  w.Check2.UserClick();
  w.Check4.UserClick();
  w.Command1.UserClick();
  std::map<std::string, unsigned> got = Attributes();
  EXPECT_EQ(got["C:\\TREE\\A\\a.txt"], 1u);
  EXPECT_EQ(got["C:\\TREE\\A\\a.bin"], 1u);
  EXPECT_EQ(got["C:\\TREE\\A\\Deep\\d.txt"], kFresh);
  EXPECT_EQ(got["C:\\TREE\\B\\b.txt"], kFresh);
  EXPECT_EQ(w.Command2.Caption(), "&Quit");
}

TEST_F(ProtectTest, NothingSelectedChangesNothingAndQuitRightAwayLeavesThePanes) {
  Form6& w = Open({"[DIR] B"});
  ClickEntry(Side::kLeft, "[DIR] B");  // unselected again
  w.Check1.UserClick();
  const std::map<std::string, unsigned> before = Attributes();
  w.Command1.UserClick();
  EXPECT_EQ(Attributes(), before);
  EXPECT_EQ(w.Command2.Caption(), "&Quit");
  w.Command2.UserClick();
  EXPECT_EQ(Main().Dir1.Path(), "C:\\TREE");

  // Quit right after opening: the panes are not moved.
  Main().File1.SetPattern("*.bin");
  ClickEntry(Side::kLeft, "[DIR] B");
  Form6& again = *(Main().Command12.UserClick(), Prog().LoadedWindow<Form6>());
  EXPECT_EQ(Main().File1.Pattern(), "*.*") << "opening resets both patterns";
  Main().Dir1.SetPath("C:\\TREE\\B");
  again.Command2.UserClick();
  EXPECT_EQ(Main().Dir1.Path(), "C:\\TREE\\B");
}

TEST_F(ProtectTest, AbortStopsAndNothingMoreChanges) {
  Form6& w = Open({"[DIR] A", "[DIR] B"});
  w.Check1.UserClick();
  // Events run on entering A, Deep, before d.txt: the press there leaves the rest as it was.
  Host().AtDoEvents(3, [&] { w.Command2.UserClick(); });
  w.Command1.UserClick();
  std::map<std::string, unsigned> got = Attributes();
  EXPECT_EQ(got["C:\\TREE\\A\\a.txt"], 2u) << "A's own files come before its walk";
  EXPECT_EQ(got["C:\\TREE\\A\\Deep\\d.txt"], kFresh);
  EXPECT_EQ(got["C:\\TREE\\B\\b.txt"], kFresh);
  EXPECT_EQ(w.Label4.Caption(), "0");
  EXPECT_EQ(w.Command2.Caption(), "&Quit");
}

TEST_F(ProtectTest, AFileThatCannotTakeItsAttributesEndsTheOperation) {
  Form6& w = Open({"[DIR] A", "one.txt", "two.bin"});
  w.Check2.UserClick();
  Faults().Fail(HostCall::kFchmod, EPERM, 1, "two.bin");
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "Error ID: Permission denied");
  EXPECT_EQ(w.Label4.Caption(), "0");
  EXPECT_EQ(w.Command2.Caption(), "&Quit");
  std::map<std::string, unsigned> got = Attributes();
  EXPECT_EQ(got["C:\\TREE\\one.txt"], 1u) << "given before the failure, it stays given";
  EXPECT_EQ(got["C:\\TREE\\A\\a.txt"], kFresh) << "nothing after the failure";
}

TEST_F(ProtectTest, LinksArePassedOverNeverFollowed) {
  ASSERT_EQ(symlink(HostPath("C:\\OUT\\outside.txt").c_str(), HostPath("C:\\TREE\\link.txt").c_str()), 0);
  ASSERT_EQ(symlink(HostPath("C:\\OUT\\outside.txt").c_str(), HostPath("C:\\TREE\\A\\inner.txt").c_str()), 0);
  ASSERT_EQ(symlink(HostPath("C:\\OUT").c_str(), HostPath("C:\\TREE\\A\\ToOut").c_str()), 0);
  ASSERT_EQ(symlink("..", HostPath("C:\\TREE\\A\\Loop").c_str()), 0);
  ASSERT_EQ(symlink(HostPath("C:\\OUT").c_str(), HostPath("C:\\TREE\\OutLink").c_str()), 0);
  Form6& w = Open({"[DIR] A", "[DIR] OutLink", "link.txt"});
  w.Check1.UserClick();
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  std::map<std::string, unsigned> got = Attributes();
  EXPECT_EQ(got["C:\\OUT\\outside.txt"], kFresh);
  EXPECT_EQ(got["C:\\TREE\\A\\a.txt"], 2u);
  EXPECT_EQ(got["C:\\TREE\\A\\Deep\\d.txt"], 2u);
  EXPECT_EQ(got["C:\\TREE\\one.txt"], kFresh);
  EXPECT_EQ(w.Command2.Caption(), "&Quit");
}

TEST_F(ProtectTest, AFileSwappedForALinkDuringTheWalkIsPassedOver) {
  Form6& w = Open({"[DIR] A"});
  w.Check1.UserClick();
  Faults().Before(
      HostCall::kStatxAt, 1,
      [&] {
        std::filesystem::remove(HostPath("C:\\TREE\\A\\a.txt"));
        std::filesystem::create_symlink(HostPath("C:\\OUT\\outside.txt"), HostPath("C:\\TREE\\A\\a.txt"));
      },
      "A/a.txt");
  w.Command1.UserClick();
  ASSERT_TRUE(std::filesystem::is_symlink(HostPath("C:\\TREE\\A\\a.txt"))) << "swapped on the way";
  EXPECT_EQ(ErrorShown(), "");
  std::map<std::string, unsigned> got = Attributes();
  EXPECT_EQ(got["C:\\OUT\\outside.txt"], kFresh);
  EXPECT_EQ(got["C:\\TREE\\A\\a.bin"], 2u);
  EXPECT_EQ(got["C:\\TREE\\A\\Deep\\d.txt"], 2u);
}

TEST_F(ProtectTest, AFolderSwappedForALinkDuringTheWalkIsNotEnteredAndIsReported) {
  Form6& w = Open({"[DIR] A"});
  w.Check1.UserClick();
  // Right before the walk opens Deep, another program puts a link to OUT in its place.
  Faults().Before(
      HostCall::kOpenAt, 1,
      [&] {
        std::filesystem::rename(HostPath("C:\\TREE\\A\\Deep"), HostPath("C:\\TREE\\Moved"));
        std::filesystem::create_directory_symlink(HostPath("C:\\OUT"), HostPath("C:\\TREE\\A\\Deep"));
      },
      "TREE/A/Deep");
  w.Command1.UserClick();
  ASSERT_TRUE(std::filesystem::is_symlink(HostPath("C:\\TREE\\A\\Deep"))) << "swapped on the way";
  EXPECT_EQ(ErrorShown(), "Error ID: Path/File access error");
  EXPECT_EQ(Disk().GetAttr("C:\\OUT\\outside.txt"), kFresh);
  EXPECT_EQ(Disk().GetAttr("C:\\TREE\\Moved\\d.txt"), kFresh);
  EXPECT_EQ(Disk().GetAttr("C:\\TREE\\A\\a.txt"), 2u) << "given before the walk";
  EXPECT_EQ(w.Label4.Caption(), "0");
  EXPECT_EQ(w.Command2.Caption(), "&Quit");
}

// 10,000 levels with a file in each: paths of 20,000 bytes, far past what a path may hold, and
// far more folders than the common limit of 1,024 open files.
TEST_F(ProtectTest, ATreeDeeperThanAnyPathAndTheOpenFileLimitIsProtectedWhole) {
  P().Chain("drive_c/TREE/B/Sub", 10000, "d", "f.txt");
  OpenFileLimit limit(1024);
  Form6& w = Open({"[DIR] B"});
  w.Check1.UserClick();
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(AttributesOfChain(), (std::map<unsigned, int>{{2u, 10001}}));
  EXPECT_EQ(Disk().GetAttr("C:\\OUT\\outside.txt"), kFresh);
  EXPECT_EQ(Faults().Calls(HostCall::kChmod) + Faults().Calls(HostCall::kSetXattr), 0)
      << "every change went through a descriptor";
}

// A file that has the value already is not written again: the second run makes no change.
TEST_F(ProtectTest, AFileThatIsRightAlreadyIsNotWritten) {
  for (unsigned value : {0u, 7u}) {
    SCOPED_TRACE(value);
    Form6& w = Open({"[DIR] A", "one.txt"});
    for (forms::CheckBox* box : {&w.Check1, &w.Check2, &w.Check3}) box->SetValue(value ? 1 : 0);
    w.Command1.UserClick();
    const auto writes = [&] {
      return Faults().Calls(HostCall::kFchmod) + Faults().Calls(HostCall::kFsetxattr) +
             Faults().Calls(HostCall::kIoctl) + Faults().Calls(HostCall::kChmod) +
             Faults().Calls(HostCall::kSetXattr);
    };
    const int before = writes();
    w.Command1.UserClick();
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(ErrorShown(), "");
    EXPECT_EQ(Disk().GetAttr("C:\\TREE\\A\\Deep\\d.txt"), value);
    EXPECT_EQ(Disk().GetAttr("C:\\TREE\\one.txt"), value);
    // Writable again for the next round and the clean-up.
    for (forms::CheckBox* box : {&w.Check1, &w.Check2, &w.Check3}) box->SetValue(0);
    w.Command1.UserClick();
    w.Command2.UserClick();
  }
}

// A folder of many files, written by one worker after the other or by several at once: the same
// files change, up to the same point, whatever the workers' timing.
class ProtectWorkersTest : public ProtectTest, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr int kMany = 200;
  void SetUp() override {
    ProtectTest::SetUp();
    if (GetParam()) Faults().AllowOverlap();
    for (int i = 0; i < kMany; ++i) WriteFile(Many(i), "x");
  }
  static std::string Many(int i) {
    char name[48];
    std::snprintf(name, sizeof name, "C:\\TREE\\M\\S\\f%03d.txt", i);
    return name;
  }
  // The first `given` of the many files have `value`; every other one is as it was made.
  void ExpectFirst(int given, unsigned value) {
    for (int i = 0; i < kMany; ++i) {
      SCOPED_TRACE(Many(i));
      EXPECT_EQ(Disk().GetAttr(Many(i)), i < given ? value : kFresh);
      if (i < given) continue;
      struct stat st {};
      ASSERT_EQ(lstat(HostPath(Many(i)).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0644u) << "its mode as it was";
      char v[16];
      EXPECT_LT(lgetxattr(HostPath(Many(i)).c_str(), dosfs::kDosAttribName.c_str(), v, sizeof v), 0)
          << "no attribute left behind";
    }
  }
};

TEST_P(ProtectWorkersTest, TheFirstFailureInOrderEndsTheRunAndNothingAfterItChanges) {
  Form6& w = Open({"[DIR] M"});
  w.Check2.UserClick();
  // A later file fails too, maybe earlier in time: the first in order is the one told.
  Faults().Fail(HostCall::kFchmod, EPERM, 1, "f050.txt");
  Faults().Fail(HostCall::kFchmod, ENOSPC, 1, "f150.txt");
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "Error ID: Permission denied");
  EXPECT_EQ(w.Label4.Caption(), "0");
  EXPECT_EQ(w.Command2.Caption(), "&Quit");
  ExpectFirst(50, dosfs::kReadOnly);
}

TEST_P(ProtectWorkersTest, AbortStopsAtTheNextFile) {
  Form6& w = Open({"[DIR] M"});
  w.Check1.UserClick();
  // Events run on entering M, S, then before each file: the press before f059.
  Host().AtDoEvents(2 + 60, [&] { w.Command2.UserClick(); });
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(w.Label4.Caption(), "0");
  EXPECT_EQ(w.Command2.Caption(), "&Quit");
  ExpectFirst(59, dosfs::kHidden);
}

TEST_P(ProtectWorkersTest, AFileSwappedForALinkIsNotWrittenAndTheRestIs) {
  Form6& w = Open({"[DIR] M"});
  w.Check1.UserClick();
  Faults().Before(
      HostCall::kOpenAt, 1,
      [&] {
        std::filesystem::remove(HostPath(Many(100)));
        std::filesystem::create_symlink(HostPath("C:\\OUT\\outside.txt"), HostPath(Many(100)));
      },
      "f100.txt");
  w.Command1.UserClick();
  ASSERT_TRUE(std::filesystem::is_symlink(HostPath(Many(100)))) << "swapped on the way";
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(Disk().GetAttr("C:\\OUT\\outside.txt"), kFresh);
  for (int i : {0, 99, 101, kMany - 1}) EXPECT_EQ(Disk().GetAttr(Many(i)), 2u) << Many(i);
}

// A pane that leaves hidden files out: they are not listed, so not changed, even where one was
// made hidden after the listing.
TEST_P(ProtectWorkersTest, FilesThePaneLeavesOutAreNotChanged) {
  Start();
  Disk().SetAttr(Many(10), dosfs::kHidden | dosfs::kArchive);
  Form6& w = Open({"[DIR] M"});
  Main().File1.SetHidden(false);
  w.Check2.UserClick();
  Faults().Before(
      HostCall::kFgetxattr, 1, [&] { Disk().SetAttr(Many(20), dosfs::kHidden | dosfs::kArchive); },
      "f020.txt");
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(Disk().GetAttr(Many(10)), unsigned(dosfs::kHidden | dosfs::kArchive));
  EXPECT_EQ(Disk().GetAttr(Many(20)), unsigned(dosfs::kHidden | dosfs::kArchive));
  for (int i : {0, 11, 21, kMany - 1}) EXPECT_EQ(Disk().GetAttr(Many(i)), 1u) << Many(i);
}

// A chain of folders with one file each: the handle on a folder that the files under way hold is
// let go once they are done, so a chain far longer than the open-file limit is protected whole.
TEST_P(ProtectWorkersTest, AChainOfFoldersStaysWithinTheOpenFileLimit) {
  P().Chain("drive_c/TREE/B/Sub", 2000, "d", "f.txt");
  OpenFileLimit limit(512);
  Form6& w = Open({"[DIR] B"});
  w.Check3.UserClick();
  w.Command1.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(AttributesOfChain(), (std::map<unsigned, int>{{4u, 2001}}));
}

INSTANTIATE_TEST_SUITE_P(Workers, ProtectWorkersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Several" : "One"; });

// What a change replaced goes back exactly: the mode, and the attribute as it was or not there.
TEST_F(ProtectTest, AChangePutBackLeavesTheFileAsItWas) {
  Start();
  const std::string dir = HostPath("C:\\TREE");
  const dosfs::Folder folder = dosfs::Folder::Open(dosfs::HostOps::Real(), dir);
  struct Case {
    const char* name;
    const char* stored;  // the attribute before, nullptr for none
    unsigned give;
  };
  for (const Case& c : {Case{"one.txt", nullptr, dosfs::kReadOnly | dosfs::kSystem},
                        Case{"two.bin", "0x22", dosfs::kReadOnly}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    if (c.stored) {
      ASSERT_EQ(lsetxattr(path.c_str(), dosfs::kDosAttribName.c_str(), c.stored, 4, 0), 0);
    }
    dosfs::NodeStat st;
    ASSERT_EQ(folder.StatChild(c.name, st), 0);
    dosfs::AttributeUndo undo;
    ASSERT_TRUE(folder.SetFileAttributes(c.name, st, c.give, {}, &undo));
    ASSERT_TRUE(undo.changed);
    EXPECT_EQ(Disk().GetAttr(std::string("C:\\TREE\\") + c.name), c.give);
    folder.PutBack(c.name, undo);
    struct stat now {};
    ASSERT_EQ(lstat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, st.mode & 07777);
    char value[16] = {};
    const ssize_t got = lgetxattr(path.c_str(), dosfs::kDosAttribName.c_str(), value, sizeof value);
    if (c.stored) {
      EXPECT_EQ(std::string(value, got > 0 ? static_cast<std::size_t>(got) : 0u), c.stored);
    } else {
      EXPECT_LT(got, 0);
    }
  }
}

}  // namespace
}  // namespace zx::test
