#pragma once
// A silent host for running the program's windows headless in benchmarks: every question is
// answered Yes or OK, DoEvents has nothing to deliver.
#include <chrono>
#include <memory>
#include <string>

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/forms/host.h"
#include "platform/system/windows_api.h"

namespace zx::bench {

class BenchHost : public forms::Host {
 public:
  void DoEvents() override {}
  int MsgBox(std::string_view, int flags, std::string_view) override {
    return (flags & 7) == forms::kYesNo ? forms::kYes : forms::kOk;
  }
  std::string InputBox(std::string_view, std::string_view, std::string_view d) override {
    return std::string(d);
  }
  void Beep() override {}
  void RunModal(forms::Form&) override {}
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  // A real clock, so that what the program does after a wait costs what it costs for a user.
  std::uint64_t TickCount() override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
            .count());
  }
  forms::PicturePtr LoadPicture(const std::string&) override { return nullptr; }
  forms::TextExtent MeasureText(const forms::Font& f, std::string_view t) override {
    return {static_cast<double>(t.size()) * f.size * 10.0, f.size * 24.0};
  }
  void Quit() override {}
  // The bench runs no event loop: unloaded windows stay until the program goes.
  void WhenIdle(std::function<void()>) override {}

 private:
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The whole program over a prefix whose drive C: is `driveC`, started and ready.
// Both panes at their directories, the left one active with only `entry` selected.
void SelectIn(app::Form1& w, const std::string& left, const std::string& right, const std::string& entry);

class BenchProgram {
 public:
  BenchProgram(const std::string& prefix, const std::string& driveC);
  app::Form1& Main() { return program_->MainWindow(); }
  app::Program& Prog() { return *program_; }
  dosfs::Disk& Disk() { return *disk_; }
  // Both panes at their directories, the left one active with only `entry` selected.
  void SelectIn(const std::string& left, const std::string& right, const std::string& entry);

 private:
  BenchHost host_;
  std::unique_ptr<dosfs::Disk> disk_;
  std::unique_ptr<forms::Application> app_;
  std::unique_ptr<sys::WindowsApi> windows_;
  std::unique_ptr<app::Program> program_;
};

}  // namespace zx::bench
