// The copy of 20,000 small files (200 folders of 100 files of 4 KiB) through the real Qt front
// end, offscreen, against the same copy with no front end at all: what the user's window costs.
#include <QApplication>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "../bench_host.h"
#include "../bench_util.h"
#include "desk/program.h"
#include "qt_program.h"

namespace zx::bench {
namespace {

constexpr int kDirs = 200;
constexpr int kFilesPerDir = 100;
constexpr int kRuns = 3;

void SelectTree(app::Form1& w) { SelectIn(w, "C:\\MASTER", "C:\\B", "[DIR] many"); }

double Ms(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<Row> FrontEnd() {
  TempDir tmp;
  const std::string driveC = tmp.Path() + "/drive_c";
  RunOrThrow({"mkdir", "-p", driveC + "/MASTER", driveC + "/B"});
  RunOrThrow({"python3", WriteTreeScript(tmp.Path()), driveC + "/MASTER/many", std::to_string(kDirs),
              std::to_string(kFilesPerDir), "0", "0"});
  BenchProgram headless(tmp.Path(), driveC);  // writes the drive table the Qt program reads too
  QtProgram windowed(tmp.Path());

  const auto fresh = [&] {
    RunOrThrow({"rm", "-rf", driveC + "/B/many"});
    RunOrThrow({"sync"});
  };
  const auto check = [&] {
    if (RunQuiet({"test", "-e", driveC + "/B/many/D199/F099.dat"}) != 0)
      throw std::runtime_error("copy incomplete");
  };
  std::vector<double> ours, theirs;
  for (int i = 0; i <= kRuns; ++i) {
    fresh();
    SelectTree(windowed.Main());
    const double a = Ms([&] { windowed.Main().Command4.UserClick(); });
    check();
    fresh();
    SelectTree(headless.Main());
    const double b = Ms([&] { headless.Main().Command4.UserClick(); });
    check();
    if (i == 0) continue;
    ours.push_back(a);
    theirs.push_back(b);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  return {Row{"copy 20k x 4KiB, Qt front end", ours[ours.size() / 2], theirs[theirs.size() / 2],
              "the same copy headless"}};
}

const Registration registration("front_end", FrontEnd);

}  // namespace
}  // namespace zx::bench
