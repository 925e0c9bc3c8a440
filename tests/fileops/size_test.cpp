// The size of the selection of the active pane, shown in the "Getsize" window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "support/program_fixture.h"
#include "systools/size_result.h"

namespace zx::test {
namespace {

using app::Side;

class SizeTest : public ProgramTest {
 protected:
  void SetUp() override {
    P().File("drive_c/SRC/k1.bin", std::string(1000, 'k'));
    P().File("drive_c/SRC/k24.bin", std::string(24, 'k'));
    P().File("drive_c/SRC/Docs/one.txt", "one");          // 3
    P().File("drive_c/SRC/Docs/.dot", "dotted");          // 6, hidden by its name
    P().File("drive_c/SRC/Docs/sys.dat", "system!");      // 7
    P().SetDosAttrib("drive_c/SRC/Docs/sys.dat", "0x6");  // hidden and system
    P().File("drive_c/SRC/Docs/Sub/deep.txt", std::string(50, 'd'));
    P().Dir("drive_c/SRC/Empty");
    P().Dir("drive_c/DST");
  }
  void Open() {
    Start();
    Show(Side::kRight, "C:\\DST");
    Show(Side::kLeft, "C:\\SRC");
  }
  void GetSize() { Main().Command8.UserClick(); }
  // The result window's text, "" when it is not open.
  std::string Result() {
    systools::Form2* f = Prog().LoadedWindow<systools::Form2>();
    if (!f || !f->Visible()) return "";
    return f->Label1.Caption();
  }
  void CloseResult() {
    if (systools::Form2* f = Prog().LoadedWindow<systools::Form2>()) f->Command1.UserClick();
  }
  // A sparse file of `size` bytes that takes no room on the disk.
  void Sparse(const std::string& rel, std::uint64_t size) {
    const int fd = ::open(P().Host(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
};

TEST_F(SizeTest, SelectionsAndTheirTotals) {
  struct Case {
    std::initializer_list<std::string> selected;
    const char* shown;
  };
  const Case cases[] = {
      {{"k1.bin", "k24.bin"}, "1024 Bytes in 2 Files"},
      {{"[DIR] Empty"}, "0 Bytes in 0 Files"},
      {{"Parent .."}, "0 Bytes in 0 Files"},
      // Hidden and system files count; the selected files are counted once, in the file phase.
      {{"[DIR] Docs", "k1.bin", "k24.bin"}, "1090 Bytes in 6 Files"},
      {{"Parent ..", "[DIR] Docs", "[DIR] Empty"}, "66 Bytes in 4 Files"},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.selected.begin());
    Show(Side::kLeft, "C:\\SRC");
    Select(Side::kLeft, c.selected);
    GetSize();
    EXPECT_EQ(Result(), c.shown);
    systools::Form2* f = Prog().LoadedWindow<systools::Form2>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Caption(), "Getsize");
    EXPECT_EQ(Main().Label17.Caption(), "1") << "the result window is a tool window";
    EXPECT_EQ(Main().Command1.Caption(), "&Exit");
    // While it is open the command is inert.
    Host().ClearPrompts();
    GetSize();
    EXPECT_EQ(Result(), c.shown);
    CloseResult();
    EXPECT_EQ(Result(), "");
    EXPECT_EQ(Main().Label17.Caption(), "0");
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SizeTest, SizesPast4GiBAreCountedWhole) {
  Sparse("drive_c/SRC/huge.img", 5ULL << 30);
  P().Dir("drive_c/SRC/Big");
  Sparse("drive_c/SRC/Big/huge2.img", 5ULL << 30);
  Open();
  Select(Side::kLeft, {"huge.img"});
  GetSize();
  EXPECT_EQ(Result(), "5368709120 Bytes in 1 Files");
  CloseResult();
  Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] Big", "huge.img"});
  GetSize();
  EXPECT_EQ(Result(), "10737418240 Bytes in 2 Files");
}

// Subdirectories last to first, each before the files of its parent.
TEST_F(SizeTest, TreeIsAddedUpPostOrderLastSubdirectoryFirst) {
  P().File("drive_c/SRC/T/f", std::string(1, 'x'));
  P().File("drive_c/SRC/T/A/f", std::string(10, 'x'));
  P().File("drive_c/SRC/T/B/f", std::string(100, 'x'));
  P().File("drive_c/SRC/T/B/B1/f", std::string(1000, 'x'));
  P().File("drive_c/SRC/T/C/f", std::string(10000, 'x'));
  Open();
  Select(Side::kLeft, {"[DIR] T"});
  std::vector<std::uint64_t> before;  // the byte total at each file's abort test
  EachDoEvents(10, [&] { before.push_back(Main().sizeByteTotal); });
  GetSize();
  EXPECT_EQ(before, (std::vector<std::uint64_t>{0, 10000, 11000, 11100, 11110}));
  EXPECT_EQ(Result(), "11111 Bytes in 5 Files");
}

TEST_F(SizeTest, AbortDuringALargeTreeShowsNothing) {
  for (int i = 0; i < 300; ++i) P().File("drive_c/SRC/Many/f" + std::to_string(i), "x");
  Open();
  Select(Side::kLeft, {"[DIR] Many", "k1.bin"});
  Host().AtDoEvents(100, [&] {
    EXPECT_EQ(Main().Command1.Caption(), "&Abort");
    Main().Command1.UserClick();
  });
  GetSize();
  EXPECT_EQ(Prog().LoadedWindow<systools::Form2>(), nullptr);
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  EXPECT_NE(Main().Label17.Caption(), "1");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Main().sizeFileTotal, 100u) << "the selected file and 99 of the tree";
}

TEST_F(SizeTest, AFolderThatCannotBeEntered) {
  Open();
  // The selected folder itself: the run ends without a result and without a word.
  Faults().Fail(HostCall::kOpenAt, EACCES, 1, "SRC/Docs", 0);
  Select(Side::kLeft, {"[DIR] Docs"});
  GetSize();
  EXPECT_EQ(Prog().LoadedWindow<systools::Form2>(), nullptr);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  Faults().Clear();

  // One inside the tree: the failure is said in a box.
  Show(Side::kLeft, "C:\\SRC");
  Faults().Fail(HostCall::kOpenAt, EACCES, 1, "Docs/Sub", 0);
  Select(Side::kLeft, {"[DIR] Docs", "k1.bin"});
  GetSize();
  EXPECT_EQ(Boxes(), Strings{"Error ID: Permission denied|0|ZANDORIX"});
  EXPECT_EQ(Prog().LoadedWindow<systools::Form2>(), nullptr);
  EXPECT_EQ(Main().Command1.Caption(), "&Exit");
  EXPECT_EQ(Main().Dir1.Path(), "C:\\SRC");
}

// With folders read ahead by workers, the run adds up, stops and fails where it does alone.
TEST_F(SizeTest, ReadingAheadKeepsTheOrderTheAbortPointAndTheFailure) {
  for (int g = 0; g < 4; ++g)
    for (int f = 0; f < 4; ++f)
      P().File("drive_c/SRC/T/G" + std::to_string(g) + "/F" + std::to_string(f) + "/x", "xy");
  struct stat disk {};
  ASSERT_EQ(::stat(P().Host("drive_c").c_str(), &disk), 0);
  Open();
  std::vector<std::uint64_t> seen;  // the file total at each DoEvents of a run
  int abortAt = 0;
  EachDoEvents(2000, [&] {
    seen.push_back(Main().sizeFileTotal);
    if (seen.size() == static_cast<std::size_t>(abortAt)) Main().Command1.UserClick();
  });
  const auto run = [&](bool ahead, bool fail, int abortOn) {
    Faults().Clear();
    if (ahead) {
      Faults().AllowOverlap();
      Faults().SetRotational(disk.st_dev, false);
    }
    if (fail) Faults().Fail(HostCall::kListDirFd, EIO, 1, "T/G1/F2", 0);
    Show(Side::kLeft, "C:\\SRC");
    Select(Side::kLeft, {"[DIR] T"});
    const std::size_t boxes = Boxes().size();
    seen.clear();
    abortAt = abortOn;
    GetSize();
    seen.push_back(Main().sizeFileTotal);
    const Strings all = Boxes();
    const std::string shown = Result() + "|" + (all.size() > boxes ? all.back() : "");
    CloseResult();
    return std::make_pair(seen, shown);
  };
  for (const bool fail : {false, true}) {
    for (const int stopAt : {0, 9}) {
      SCOPED_TRACE(std::to_string(fail) + " " + std::to_string(stopAt));
      const auto alone = run(false, fail, stopAt);
      EXPECT_EQ(run(true, fail, stopAt), alone);
      // The abort comes before the walk reaches the folder that fails.
      EXPECT_EQ(alone.second.find("I/O error") != std::string::npos, fail && stopAt == 0);
      EXPECT_EQ(alone.second.rfind("32 Bytes", 0) == 0, !fail && stopAt == 0);
    }
  }
  EXPECT_EQ(run(false, false, 0).second, "32 Bytes in 16 Files|");
}

// A link counts as one file of its own size and is never followed, selected or inside a tree.
TEST_F(SizeTest, LinksCountAsThemselves) {
  P().File("drive_c/Outside/big.bin", std::string(5000, 'o'));
  P().Link("drive_c/SRC/Docs/out", "../../Outside");           // 13 bytes of target text
  P().Link("drive_c/SRC/Docs/file", "../../Outside/big.bin");  // 21
  P().Link("drive_c/SRC/Near", "../Outside");                  // 10
  Open();
  Select(Side::kLeft, {"[DIR] Docs", "[DIR] Near"});
  GetSize();
  EXPECT_EQ(Result(), std::to_string(66 + 13 + 21 + 10) + " Bytes in 7 Files");
}

// Another file system mounted inside the tree is not part of it.
TEST_F(SizeTest, NeverLeavesTheFileSystemItStartedOn) {
  P().Dir("drive_c/SRC/Docs/Mnt");
  const std::string mnt = P().Host("drive_c/SRC/Docs/Mnt");
  if (::mount("zx-size", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mnt};
  P().File("drive_c/SRC/Docs/Mnt/inside.bin", std::string(4000, 'm'));
  Open();
  Select(Side::kLeft, {"[DIR] Docs"});
  GetSize();
  EXPECT_EQ(Result(), "66 Bytes in 4 Files");
}

}  // namespace
}  // namespace zx::test
