// Size and delete of a tree 10,000 levels deep, with the open-file limit at the common 1,024:
// the walks hold only the folders nearest the one they are in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/program_fixture.h"
#include "systools/size_result.h"

namespace zx::test {
namespace {

using app::Side;

constexpr int kLevels = 10000;

class DeepWalkTest : public ProgramTest {
 protected:
  void SetUp() override {
    P().Chain("drive_c/SRC/Deep", kLevels, "d", "f.txt");
    P().Dir("drive_c/DST");
    Start();
    Show(Side::kRight, "C:\\DST");
    Show(Side::kLeft, "C:\\SRC");
    Select(Side::kLeft, {"[DIR] Deep"});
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

}  // namespace
}  // namespace zx::test
