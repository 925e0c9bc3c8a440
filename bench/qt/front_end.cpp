// The copy of 20,000 small files (200 folders of 100 files of 4 KiB) through the real Qt front
// end, offscreen, against the same copy with no front end at all: what the user's window costs.
#include <QApplication>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "../bench_host.h"
#include "../bench_util.h"
#include "app/hub.h"
#include "desk/program.h"
#include "platform/qt/qt_front_end.h"
#include "platform/qt/qt_host.h"

namespace zx::bench {
namespace {

constexpr int kDirs = 200;
constexpr int kFilesPerDir = 100;
constexpr int kRuns = 3;

// The whole program with the Qt host and front end, as main.cpp builds it.
class QtProgram {
 public:
  QtProgram(const std::string& prefix) {
    disk_ = std::make_unique<dosfs::Disk>(prefix);
    app_ = std::make_unique<forms::Application>(host_);
    front_ = std::make_unique<qt::QtFrontEnd>(*app_);
    windows_ = std::make_unique<sys::WindowsApi>(*app_, *disk_);
    program_ = std::make_unique<app::Program>(*app_, *disk_, *windows_, app::NewMainWindow);
    program_->Start();
    QApplication::processEvents();
  }
  app::Form1& Main() { return program_->MainWindow(); }

 private:
  qt::QtHost host_;
  std::unique_ptr<dosfs::Disk> disk_;
  std::unique_ptr<forms::Application> app_;
  std::unique_ptr<qt::QtFrontEnd> front_;
  std::unique_ptr<sys::WindowsApi> windows_;
  std::unique_ptr<app::Program> program_;
};

void SelectTree(app::Form1& w) {
  w.Dir2.SetPath("C:\\B");
  w.savedRightPath = "C:\\B";
  w.FillPaneList(app::Side::kRight);
  w.Dir1.SetPath("C:\\MASTER");
  w.savedLeftPath = "C:\\MASTER";
  w.FillPaneList(app::Side::kLeft);
  w.MakeActive(app::Side::kLeft);
  for (int i = 0; i < w.List1.ListCount(); ++i) w.List1.SetSelected(i, w.List1.List(i) == "[DIR] many");
  if (w.List1.SelCount() != 1) throw std::runtime_error("no tree to select");
}

double Ms(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<Row> FrontEnd() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "zandorix_bench";
  static char* argv[] = {name, nullptr};
  QApplication qapp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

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
    if (RunQuiet({"test", "-e", driveC + "/B/many/D199/F099.dat"}) != 0) throw std::runtime_error("copy incomplete");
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
