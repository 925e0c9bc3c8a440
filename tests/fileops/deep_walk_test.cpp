// Size and delete of a tree 10,000 levels deep, copy and move of one 3,000 deep (its path 6,000
// bytes, three times the open-file limit), with that limit at the common 1,024: the walks hold only
// the source and target folders nearest the one they are in. Copy and move stop at 3,000 because
// the kernel's rename slows with the depth (74 us a call at 10,000 levels here against 9 us at
// one), which made each of those tests take half a minute without proving more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/program_fixture.h"
#include "systools/size_result.h"

namespace zx::test {
namespace {

using app::Side;

constexpr int kLevels = 10000;
constexpr int kCopyLevels = 3000;
constexpr std::uint64_t kBigSize = 300000;

class DeepWalkTest : public ProgramTest {
 protected:
  explicit DeepWalkTest(int levels = kLevels) : levels_(levels) {}
  void SetUp() override {
    P().Chain("drive_c/SRC/Deep", levels_, "d", "f.txt");
    P().Dir("drive_c/DST");
    Start();
    Show(Side::kRight, "C:\\DST");
    Show(Side::kLeft, "C:\\SRC");
    Select(Side::kLeft, {"[DIR] Deep"});
  }
  // The deepest folder of the chain of "d" below `rel`, open (by descriptor: no path reaches it).
  int OpenDeepest(const std::string& rel) {
    int fd = open(P().Host(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (;;) {
      const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) return fd;
      close(fd);
      fd = next;
    }
  }
  // The deepest folder's big file, as it reads.
  std::string DeepestBig(const std::string& rel) {
    const int dir = OpenDeepest(rel);
    std::string out;
    const int fd = openat(dir, "big.bin", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    if (fd < 0) return "(missing)";
    char buf[65536];
    for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(got));
    close(fd);
    return out;
  }
  // Files found by descriptor below `rel`, and the depth of the chain.
  std::pair<int, int> CountChain(const std::string& rel) {
    int files = 0, depth = 0;
    int fd = open(P().Host(rel).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0) {
      if (faccessat(fd, "f.txt", F_OK, AT_SYMLINK_NOFOLLOW) == 0) ++files;
      const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      close(fd);
      fd = next;
      if (fd >= 0) ++depth;
    }
    return {files, depth};
  }
  const int levels_;
  OpenFileLimit limit_{1024};
};

TEST_F(DeepWalkTest, SizeCountsEveryLevel) {
  Main().Command8.UserClick();
  systools::Form2* f = Prog().LoadedWindow<systools::Form2>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Label1.Caption(), "10000 Bytes in 10000 Files");
  EXPECT_EQ(ErrorShown(), "");
}

TEST_F(DeepWalkTest, DeleteRemovesEveryLevel) {
  EXPECT_EQ(CountChain("drive_c/SRC/Deep"), (std::pair{kLevels, kLevels}));
  Main().Command7.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_FALSE(HostExists("C:\\SRC\\Deep"));
  EXPECT_TRUE(HostExists("C:\\DST"));
}

// Copy and move, with a bigger file in the deepest folder to see arrive whole.
class DeepCopyTest : public DeepWalkTest {
 protected:
  DeepCopyTest() : DeepWalkTest(kCopyLevels) {}
  void SetUp() override {
    DeepWalkTest::SetUp();
    const int deepest = OpenDeepest("drive_c/SRC/Deep");
    const std::string big = TempPrefix::Pattern(kBigSize, 7);
    const int fd = openat(deepest, "big.bin", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    close(deepest);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, big.data(), big.size()), static_cast<ssize_t>(big.size()));
    close(fd);
    // Several workers copy a folder's files, as on the real host.
    Faults().AllowOverlap();
  }
  // Whether the source chain arrived whole in `rel`.
  void ExpectArrived(const std::string& rel) {
    EXPECT_EQ(CountChain(rel), (std::pair{kCopyLevels, kCopyLevels}));
    EXPECT_EQ(DeepestBig(rel), TempPrefix::Pattern(kBigSize, 7));
  }
};

TEST_F(DeepCopyTest, CopyOntoANewNameArrivesWhole) {
  Main().Command4.UserClick();
  EXPECT_EQ(Boxes(), Strings{});
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(Main().Label3.Caption(), "3001");
  ExpectArrived("drive_c/DST/Deep");
  ExpectArrived("drive_c/SRC/Deep");
}

TEST_F(DeepCopyTest, CopyIntoTheSameChainReplacesEveryLevel) {
  P().Chain("drive_c/DST/Deep", kCopyLevels, "d", "f.txt");
  Main().Command4.UserClick();
  EXPECT_EQ(Boxes(), Strings{});
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(Main().Label3.Caption(), "3001");
  ExpectArrived("drive_c/DST/Deep");
  EXPECT_EQ(TempLeftovers("drive_c/DST/Deep"), Strings{});
}

TEST_F(DeepCopyTest, MoveOntoANewNameArrivesWhole) {
  Main().Command15.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(Main().Label3.Caption(), "3001");
  ExpectArrived("drive_c/DST/Deep");
  EXPECT_FALSE(HostExists("C:\\SRC\\Deep"));
}

TEST_F(DeepCopyTest, MoveIntoTheSameChainMergesEveryLevel) {
  // The target holds every folder of it already: every level is merged, file by file.
  P().Chain("drive_c/DST/Deep", kCopyLevels, "d");
  Main().Command15.UserClick();
  EXPECT_EQ(ErrorShown(), "");
  EXPECT_EQ(Main().Label3.Caption(), "3001");
  ExpectArrived("drive_c/DST/Deep");
  EXPECT_FALSE(HostExists("C:\\SRC\\Deep"));
}

// A chain deeper than the target folders held open: the ones above are opened again on the way
// back up, and must be the folders made or entered there. The target is changed while the walk
// stands in the deepest folder.
class LetGoTargetTest : public ProgramTest, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr int kDepth = 70;
  bool IsCopy() const { return GetParam(); }
  void SetUp() override {
    P().Chain("drive_c/SRC/Deep", kDepth, "d", "f.txt");
    // Taken after the chain (subfolders last to first): written into the second level's target
    // once the walk is back there.
    P().File("drive_c/SRC/Deep/d/a/g.txt", "late");
    P().Dir("drive_c/DST");
    // A move merges into the chain there, level by level; a copy makes its own.
    if (!IsCopy()) P().Chain("drive_c/DST/Deep", kDepth, "d");
    Start();
    Show(Side::kRight, "C:\\DST");
    Show(Side::kLeft, "C:\\SRC");
    Select(Side::kLeft, {"[DIR] Deep"});
  }
  // Runs the operation with `change` made right before the deepest file goes.
  void RunChanging(const std::function<void()>& change) {
    std::string deepest = "SRC/Deep";
    for (int i = 0; i < kDepth; ++i) deepest += "/d";
    deepest += "/f.txt";
    if (IsCopy()) Faults().Before(HostCall::kOpenAt, 1, change, deepest);
    else Faults().Before(HostCall::kRenameAt, 1, change, deepest);
    (IsCopy() ? Main().Command4 : Main().Command15).UserClick();
  }
  std::string Refusal() {
    if (IsCopy()) return Boxes().empty() ? "" : Boxes().front();
    return ErrorShown();
  }
  void Rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename(P().Host(from).c_str(), P().Host(to).c_str()), 0);
  }
};

TEST_P(LetGoTargetTest, AFolderRenamedAndReplacedMeanwhileIsStillTheOneWrittenInto) {
  RunChanging([&] {
    Rename("drive_c/DST/Deep/d", "drive_c/DST/Deep/old");
    P().Dir("drive_c/DST/Deep/d");
  });
  EXPECT_EQ(Refusal(), "");
  EXPECT_EQ(P().Read("drive_c/DST/Deep/old/a/g.txt"), "late");
  EXPECT_EQ(P().Names("drive_c/DST/Deep/d"), Strings{});
}

TEST_P(LetGoTargetTest, AFolderMovedOutOfItsTargetFolderEndsTheRunThere) {
  RunChanging([&] { Rename("drive_c/DST/Deep/d/d", "drive_c/DST/Moved"); });
  EXPECT_EQ(Refusal(),
            IsCopy() ? "Error ID: Path/File access error|0|ZANDORIX" : "Error ID: Path/File access error");
  EXPECT_EQ(P().Names("drive_c/DST"), (Strings{"Deep", "Moved"}));
  EXPECT_FALSE(P().Exists("drive_c/DST/Deep/d/a"));
  EXPECT_FALSE(P().Exists("drive_c/DST/a"));
  if (!IsCopy()) {
    EXPECT_EQ(P().Read("drive_c/SRC/Deep/d/a/g.txt"), "late");
  }
}

INSTANTIATE_TEST_SUITE_P(CopyAndMove, LetGoTargetTest, ::testing::Bool(),
                         [](const auto& case_) { return std::string(case_.param ? "Copy" : "Move"); });

}  // namespace
}  // namespace zx::test
