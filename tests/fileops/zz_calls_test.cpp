/*
 * Measures how many host calls copying, deleting and moving a tree of 1000 small files take,
 * printing totals per operation rather than checking them against a limit.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include "support/program_fixture.h"
namespace zx::test {
namespace {
using app::Side;
class CallsTest : public ProgramTest {};
// Every kind up to kFchown gets a key, even at zero, so Print's before.at(c) cannot throw.
std::map<int,int> Snap(FaultOps& f) { std::map<int,int> m; for (int c = 0; c <= int(HostCall::kFchown); ++c) m[c] = f.Calls(HostCall(c)); return m; }
void Print(const char* what, FaultOps& f, const std::map<int,int>& before, int files) {
  int total = 0; std::string detail;
  // Subtracting the earlier snapshot leaves only this operation's calls; 2500 calls over 1000
  // files print as 2.50 a file.
  for (auto& [c, n] : Snap(f)) { int d = n - before.at(c); total += d; if (d) detail += " " + std::to_string(c) + ":" + std::to_string(d); }
  std::printf("%s: %d calls, %.2f a file;%s\n", what, total, double(total) / files, detail.c_str());
}
TEST_F(CallsTest, Count) {
  const int dirs = 10, per = 100;
  for (int d = 0; d < dirs; ++d) for (int i = 0; i < per; ++i) P().File("drive_c/SRC/T/d" + std::to_string(d) + "/f" + std::to_string(i), std::string(4096, 'x'));
  P().Dir("drive_c/DST");
  Start(); Show(Side::kRight, "C:\\DST"); Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] T"});
  auto b = Snap(Faults()); Main().Command4.UserClick(); Print("copy", Faults(), b, dirs * per);
  // The delete takes the copy in DST, so the tree in SRC remains for the move.
  Show(Side::kLeft, "C:\\DST"); Show(Side::kRight, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] T"});
  b = Snap(Faults()); Main().Command7.UserClick(); Print("delete", Faults(), b, dirs * per);
  P().Dir("drive_c/DST2");
  Show(Side::kRight, "C:\\DST2"); Show(Side::kLeft, "C:\\SRC");
  Select(Side::kLeft, {"[DIR] T"});
  b = Snap(Faults()); Main().Command15.UserClick(); Print("move new", Faults(), b, dirs * per);
  ASSERT_TRUE(P().Exists("drive_c/DST2/T/d3/f7"));
}
}  // namespace
}  // namespace zx::test
