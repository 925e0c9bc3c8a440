// The cases an audit of copy, move and delete found on the real disk, each with what is on the
// disk afterwards and what the user was shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/program_fixture.h"

namespace zx::test {
namespace {

using app::Side;

class AuditTest : public ProgramTest {
 protected:
  ~AuditTest() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }
  void Open(Side source = Side::kLeft) {
    P().Dir("drive_c/SRC");
    P().Dir("drive_c/DST");
    Start();
    Show(app::Other(source), "C:\\DST");
    Show(source, "C:\\SRC");
  }
  void Copy() { Main().Command4.UserClick(); }
  void Move() { Main().Command15.UserClick(); }
  void Delete() { Main().Command7.UserClick(); }
  // Mounts a small tmpfs at a folder of the prefix; false where the test may not mount.
  bool MountTmpfs(const std::string& rel) {
    P().Dir(rel);
    if (mount("zx-audit", P().Host(rel).c_str(), "tmpfs", 0, "size=1m") != 0) return false;
    mounts_.push_back(P().Host(rel));
    return true;
  }
  // A chain of `depth` folders of 20 characters below rel, with a file at the bottom.
  void DeepTree(const std::string& rel, int depth) {
    P().Dir(rel);
    int fd = open(P().Host(rel).c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
      ASSERT_EQ(mkdirat(fd, "level-of-twenty-chr", 0755), 0);
      const int next = openat(fd, "level-of-twenty-chr", O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    const int f = openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(f, "deep", 4), 4);
    close(f);
    close(fd);
  }
  // The content of the file at the bottom of such a chain, "" when it is not there.
  std::string DeepBottom(const std::string& rel, int depth) {
    int fd = open(P().Host(rel).c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
      const int next = openat(fd, "level-of-twenty-chr", O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    if (fd < 0) return "";
    const int f = openat(fd, "bottom.txt", O_RDONLY);
    close(fd);
    if (f < 0) return "";
    char buf[16];
    const ssize_t n = read(f, buf, sizeof buf);
    close(f);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  }

 private:
  std::vector<std::string> mounts_;
};

// 1. A file system mounted inside a selected folder is left alone, and the user is told.
TEST_F(AuditTest, DeleteLeavesAMountInsideTheSelectionAlone) {
  P().File("drive_c/SRC/Docs/one.txt", "one");
  if (!MountTmpfs("drive_c/SRC/Docs/Mnt")) GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
  P().File("drive_c/SRC/Docs/Mnt/theirs.txt", "not ours");
  Open();
  Select(Side::kLeft, {"[DIR] Docs"});
  Delete();
  EXPECT_EQ(P().Read("drive_c/SRC/Docs/Mnt/theirs.txt"), "not ours");
  EXPECT_FALSE(P().Exists("drive_c/SRC/Docs/one.txt"));
  EXPECT_EQ(ErrorShown(), "Error ID: Path/File access error  (C:\\SRC\\Docs\\Mnt)");
}

TEST_F(AuditTest, CopyAndMoveLeaveAMountInsideTheSelectionAlone) {
  P().File("drive_c/SRC/Docs/one.txt", "one");
  if (!MountTmpfs("drive_c/SRC/Docs/Mnt")) GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
  P().File("drive_c/SRC/Docs/Mnt/theirs.txt", "not ours");
  P().Dir("drive_c/DST");
  Open();
  Select(Side::kLeft, {"[DIR] Docs"});
  Copy();
  EXPECT_EQ(P().Read("drive_c/DST/Docs/one.txt"), "one");
  EXPECT_FALSE(P().Exists("drive_c/DST/Docs/Mnt"));
  EXPECT_EQ(ErrorShown(), "Error ID: Path/File access error  (C:\\SRC\\Docs\\Mnt)");
  P().File("drive_c/SRC/Docs/two.txt", "two");
  Show(Side::kRight, "C:\\DST\\Docs");
  Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] Docs"});
  Move();
  EXPECT_EQ(P().Read("drive_c/DST/Docs/Docs/two.txt"), "two");
  EXPECT_EQ(P().Read("drive_c/SRC/Docs/Mnt/theirs.txt"), "not ours");
}

// 2. A selected file that has gone is passed over; its case twin is not taken for it.
TEST_F(AuditTest, AVanishedSelectedFileIsNotReplacedByItsTwin) {
  P().File("drive_c/SRC/a.txt", "selected");
  P().File("drive_c/SRC/A.TXT", "its twin");
  Open();
  Select(Side::kLeft, {"a.txt"});
  ASSERT_EQ(::unlink(P().Host("drive_c/SRC/a.txt").c_str()), 0);  // another program
  Main().Label9.SetCaption("1");                                  // ask before deleting files
  Delete();
  EXPECT_EQ(P().Read("drive_c/SRC/A.TXT"), "its twin");
  EXPECT_TRUE(Boxes().empty());
}

// 3. Deleting changes nothing of a file on the way: the other name of a hard link keeps its
// attributes and gets its own question.
TEST_F(AuditTest, DeletingOneNameOfALinkedFileLeavesTheOtherAsItWas) {
  P().File("drive_c/SRC/Docs/x.txt", "shared");
  ASSERT_EQ(::link(P().Host("drive_c/SRC/Docs/x.txt").c_str(), P().Host("drive_c/SRC/Docs/y.txt").c_str()),
            0);
  P().SetDosAttrib("drive_c/SRC/Docs/x.txt", "0x22");
  P().SetMode("drive_c/SRC/Docs/x.txt", 0444);
  Open();
  Select(Side::kLeft, {"[DIR] Docs"});
  Host().QueueAnswer(forms::kYes);
  Host().QueueAnswer(forms::kNo);
  Delete();
  EXPECT_EQ(Boxes(),
            (Strings{"Are you sure you want to delete a Hidden and Read Only File  (x.txt)|20|ZANDORIX",
                     "Are you sure you want to delete a Hidden and Read Only File  (y.txt)|20|ZANDORIX"}));
  EXPECT_FALSE(P().Exists("drive_c/SRC/Docs/x.txt"));
  EXPECT_EQ(P().Mode("drive_c/SRC/Docs/y.txt") & 0777, 0444u);
  EXPECT_EQ(P().DosAttrib("drive_c/SRC/Docs/y.txt"), "0x22");
}

// 4. A copy that fails in the middle of a new file leaves nothing under the real name; a file
// is named once its data is written, without waiting for the disk to write it out.
TEST_F(AuditTest, ANewFileGetsItsNameOnlyWhenItIsWholeAndNoWaitForTheDisk) {
  P().FileOfSize("drive_c/SRC/big.bin", 12u << 20);
  P().File("drive_c/SRC/small.txt", "small");
  P().Dir("drive_c/DST");
  Open();
  Select(Side::kLeft, {"big.bin"});
  Faults().Fail(HostCall::kCopyFileRange, EIO, 2, "big.bin");
  Copy();
  EXPECT_EQ(Boxes(), Strings{"Error ID: Device I/O error|0|ZANDORIX"});
  EXPECT_EQ(P().Names("drive_c/DST"), Strings{});

  Faults().Clear();
  const auto waits = [&] {
    return Faults().Calls(HostCall::kSyncFileRange) + Faults().Calls(HostCall::kFsync) +
           Faults().Calls(HostCall::kFdatasync) + Faults().Calls(HostCall::kSyncfs);
  };
  const int before = waits();
  Select(Side::kLeft, {"small.txt"});  // big.bin is still selected
  Copy();
  EXPECT_EQ(P().Read("drive_c/DST/big.bin"), P().Read("drive_c/SRC/big.bin"));
  EXPECT_EQ(P().Read("drive_c/DST/small.txt"), "small");
  EXPECT_EQ(waits(), before);  // a fixed disk: nothing waited for
  EXPECT_EQ(TempLeftovers("drive_c/DST"), Strings{});
}

// A write failure that shows only when the copy is closed (a network disk): that file is not
// named, a file it was to replace stays as it was, the others are copied up to it, and no
// temporary remains, whether the files were unnamed or under temporary names.
TEST_F(AuditTest, AFailureAtTheCloseNamesNothingAndKeepsTheOldFile) {
  int n = 0;
  for (const bool namedTemps : {false, true}) {
    SCOPED_TRACE(namedTemps ? "temporary names" : "unnamed files");
    const std::string dst = "drive_c/DST/T" + std::to_string(++n);
    for (unsigned i = 0; i < 5; ++i) P().FileOfSize("drive_c/SRC/Docs/f" + std::to_string(i), 20000 + i, i);
    P().File(dst + "/Docs/f2", "old");
    Open();
    Show(Side::kRight, "C:\\DST\\T" + std::to_string(n));
    Select(Side::kLeft, {"[DIR] Docs"});
    Faults().Clear();
    if (namedTemps) Faults().Fail(HostCall::kOpenAt, EOPNOTSUPP, 1, "/Docs/.");
    // The third file's copy: the first close of a descriptor opened in the target's Docs after
    // two files there.
    Faults().Fail(HostCall::kClose, EIO, 3, dst + "/Docs/");
    Copy();
    Faults().Clear();
    ASSERT_EQ(Boxes().size(), static_cast<std::size_t>(n));  // one a run
    EXPECT_EQ(Boxes().back(), "Error ID: Device I/O error|0|ZANDORIX");
    EXPECT_EQ(P().Read(dst + "/Docs/f2"), "old");
    for (int i : {0, 1})
      EXPECT_EQ(P().Read(dst + "/Docs/f" + std::to_string(i)),
                P().Read("drive_c/SRC/Docs/f" + std::to_string(i)));
    EXPECT_FALSE(P().Exists(dst + "/Docs/f3"));
    EXPECT_EQ(TempLeftovers(dst + "/Docs"), Strings{});
  }
}

// 5. Folders keep their mode and their attributes on copy and on move.
TEST_F(AuditTest, FoldersKeepModeAndAttributes) {
  P().File("drive_c/SRC/Private/p.txt", "p");
  P().SetMode("drive_c/SRC/Private", 0700);
  P().SetDosAttrib("drive_c/SRC/Private", "0x12");
  P().File("drive_c/SRC/Pub/q.txt", "q");
  P().SetMode("drive_c/SRC/Pub", 0555);
  P().Dir("drive_c/DST");
  Open();
  Select(Side::kLeft, {"[DIR] Private", "[DIR] Pub"});
  Copy();
  EXPECT_EQ(P().Mode("drive_c/DST/Private") & 07777, 0700u);
  EXPECT_EQ(Disk().GetAttr("C:\\DST\\Private"), unsigned(dosfs::kHidden | dosfs::kDirectory));
  EXPECT_EQ(P().Mode("drive_c/DST/Pub") & 07777, 0555u);
  EXPECT_EQ(P().Read("drive_c/DST/Pub/q.txt"), "q");

  P().Dir("drive_d/MOVED");
  Show(Side::kRight, "C:\\DST\\Pub");  // one file system: a move renames
  P().SetMode("drive_c/DST/Pub", 0755);
  Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] Private"});
  Move();
  EXPECT_FALSE(P().Exists("drive_c/SRC/Private"));
  EXPECT_EQ(P().Mode("drive_c/DST/Pub/Private") & 07777, 0700u);
  EXPECT_EQ(Disk().GetAttr("C:\\DST\\Pub\\Private"), unsigned(dosfs::kHidden | dosfs::kDirectory));
}

// 6. Names the DOS view cannot spell are shown, copied, moved and deleted like any other.
TEST_F(AuditTest, NamesTheViewCannotSpellAreShownAndCarried) {
  const Strings hostNames = {"why?.txt",    "star*.txt", "10:30 notes.txt",
                             "back\\slash", "tab\there", std::string("bad\xff") + "utf8"};
  for (const std::string& n : hostNames) P().File("drive_c/SRC/Odd/" + n, n);
  P().Dir("drive_c/DST");
  Open();
  Show(Side::kLeft, "C:\\SRC\\Odd");
  EXPECT_EQ(Entries(Side::kLeft),
            (Strings{"Parent ..", "10\uFF1A30 notes.txt", "back\uFF3Cslash", "bad\uF7FFutf8",
                     "star\uFF0A.txt", "tab\u2409here", "why\uFF1F.txt"}));
  Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] Odd"});
  Copy();
  for (const std::string& n : hostNames) EXPECT_EQ(P().Read("drive_c/DST/Odd/" + n), n);
  EXPECT_TRUE(Boxes().empty());

  P().Dir("drive_c/DST/Moved");
  Show(Side::kRight, "C:\\DST\\Moved");
  Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] Odd"});
  Move();
  EXPECT_FALSE(P().Exists("drive_c/SRC/Odd")) << "nothing left behind";
  for (const std::string& n : hostNames) EXPECT_EQ(P().Read("drive_c/DST/Moved/Odd/" + n), n);

  Show(Side::kLeft, "C:\\DST");
  Select(Side::kLeft, {"[DIR] Odd"});
  Delete();
  EXPECT_FALSE(P().Exists("drive_c/DST/Odd"));

  // One of them alone, by its shown name.
  Show(Side::kLeft, "C:\\DST\\Moved\\Odd");
  Select(Side::kLeft, {"why\uFF1F.txt"});
  Delete();
  EXPECT_FALSE(P().Exists("drive_c/DST/Moved/Odd/why?.txt"));
  EXPECT_TRUE(P().Exists("drive_c/DST/Moved/Odd/star*.txt"));
}

// 7. Case twins stay two files; a copy replaces only a target of exactly its own name.
TEST_F(AuditTest, CaseTwinsStayDistinct) {
  P().File("drive_c/SRC/Docs/A.TXT", "upper");
  P().File("drive_c/SRC/Docs/a.txt", "lower");
  P().File("drive_c/SRC/notes.txt", "new notes");
  P().File("drive_c/SRC/Readme.txt", "Readme");
  P().File("drive_c/SRC/readme.txt", "readme");
  P().File("drive_c/DST/NOTES.TXT", "their notes");
  Open();
  Select(Side::kLeft, {"[DIR] Docs", "notes.txt", "Readme.txt", "readme.txt"});
  Copy();
  EXPECT_EQ(P().Read("drive_c/DST/Docs/A.TXT"), "upper");
  EXPECT_EQ(P().Read("drive_c/DST/Docs/a.txt"), "lower");
  EXPECT_EQ(P().Read("drive_c/DST/NOTES.TXT"), "their notes");
  EXPECT_EQ(P().Read("drive_c/DST/notes.txt"), "new notes");
  EXPECT_EQ(P().Read("drive_c/DST/Readme.txt"), "Readme");
  EXPECT_EQ(P().Read("drive_c/DST/readme.txt"), "readme");
}

// 9. A link in the target that leads to the source is replaced by the copy, not taken for the
// source itself.
TEST_F(AuditTest, CopyingOntoALinkToTheSourceReplacesTheLink) {
  P().File("drive_c/SRC/a.txt", "alpha");
  P().Dir("drive_c/DST");
  P().Link("drive_c/DST/a.txt", P().Host("drive_c/SRC/a.txt"));
  Open();
  Select(Side::kLeft, {"a.txt"});
  Copy();
  struct stat st {};
  ASSERT_EQ(lstat(P().Host("drive_c/DST/a.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(P().Read("drive_c/DST/a.txt"), "alpha");
  EXPECT_EQ(P().Read("drive_c/SRC/a.txt"), "alpha");
}

// 10. Fifos and device nodes are made anew; where the host refuses one it is said and the rest
// still comes.
TEST_F(AuditTest, SpecialFilesAreMadeAnewOrReportedAndPassedOver) {
  P().File("drive_c/SRC/Dev/a.txt", "a");
  ASSERT_EQ(mkfifo(P().Host("drive_c/SRC/Dev/pipe").c_str(), 0640), 0);
  ASSERT_EQ(mkfifo(P().Host("drive_c/SRC/Dev/refused").c_str(), 0640), 0);
  P().File("drive_c/SRC/Dev/z.txt", "z");
  P().Dir("drive_c/DST");
  Open();
  Faults().Fail(HostCall::kMknodAt, EPERM, 1, "refused");
  Select(Side::kLeft, {"[DIR] Dev"});
  Copy();
  struct stat st {};
  ASSERT_EQ(lstat(P().Host("drive_c/DST/Dev/pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(P().Exists("drive_c/DST/Dev/refused"));
  EXPECT_EQ(ErrorShown(), "Error ID: Permission denied  (C:\\SRC\\Dev\\refused)");
  EXPECT_EQ(P().Read("drive_c/DST/Dev/z.txt"), "z");
  EXPECT_TRUE(Boxes().empty());
}

// 11. A sparse file stays sparse.
TEST_F(AuditTest, ASparseFileStaysSparse) {
  P().Dir("drive_c/SRC");
  P().Dir("drive_c/DST");
  {
    const int fd = open(P().Host("drive_c/SRC/sparse.img").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(ftruncate(fd, 4LL << 30), 0);
    ASSERT_EQ(pwrite(fd, "middle", 6, 1LL << 30), 6);
    close(fd);
  }
  Open();
  Select(Side::kLeft, {"sparse.img"});
  Copy();
  struct stat st {};
  ASSERT_EQ(stat(P().Host("drive_c/DST/sparse.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4LL << 30);
  EXPECT_LT(st.st_blocks * 512, 1LL << 20) << "holes stay holes";
  const int fd = open(P().Host("drive_c/DST/sparse.img").c_str(), O_RDONLY);
  char buf[6] = {};
  EXPECT_EQ(pread(fd, buf, 6, 1LL << 30), 6);
  close(fd);
  EXPECT_EQ(std::string(buf, 6), "middle");
}

// 12. No path is too long for copy and delete.
TEST_F(AuditTest, PathsOverFourThousandBytesAreCopiedAndDeleted) {
  DeepTree("drive_c/SRC/Deep", 400);
  P().Dir("drive_c/DST");
  Open();
  Select(Side::kLeft, {"[DIR] Deep"});
  Copy();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(DeepBottom("drive_c/DST/Deep", 400), "deep");
  Delete();  // the copy keeps the selection
  EXPECT_FALSE(P().Exists("drive_c/SRC/Deep"));
  EXPECT_EQ(ErrorShown(), "");
}

}  // namespace
}  // namespace zx::test
