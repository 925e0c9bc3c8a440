#pragma once
// The whole program with the Qt host and front end, offscreen, as main.cpp builds it: what a
// user's window costs is measured through it.
#include <QApplication>
#include <memory>
#include <stdexcept>
#include <string>

#include "../bench_host.h"
#include "app/hub.h"
#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/qt/qt_front_end.h"
#include "platform/qt/qt_host.h"
#include "platform/system/windows_api.h"

namespace zx::bench {

// The one QApplication of the bench process, made at the first call (offscreen unless the
// environment names a platform). It lives as long as the process.
inline QApplication& BenchQApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zandorix_bench";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return a;
  }();
  return *app;
}

// Reads the drive table an earlier BenchProgram wrote into the prefix.
class QtProgram {
 public:
  explicit QtProgram(const std::string& prefix) {
    BenchQApp();
    disk_ = std::make_unique<dosfs::Disk>(prefix);
    app_ = std::make_unique<forms::Application>(host_);
    front_ = std::make_unique<qt::QtFrontEnd>(*app_);
    windows_ = std::make_unique<sys::WindowsApi>(*app_, *disk_);
    program_ = std::make_unique<app::Program>(*app_, *disk_, *windows_, app::NewMainWindow);
    program_->Start();
    QApplication::processEvents();
  }
  app::Form1& Main() { return program_->MainWindow(); }
  app::Program& Prog() { return *program_; }
  dosfs::Disk& Disk() { return *disk_; }

 private:
  qt::QtHost host_;
  std::unique_ptr<dosfs::Disk> disk_;
  std::unique_ptr<forms::Application> app_;
  std::unique_ptr<qt::QtFrontEnd> front_;
  std::unique_ptr<sys::WindowsApi> windows_;
  std::unique_ptr<app::Program> program_;
};

}  // namespace zx::bench
