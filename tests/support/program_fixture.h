#pragma once
// A whole program over a fresh temporary prefix with drives C: and D:, driven by the scripted
// host. Start() runs the main window's start-up, so a test can prepare the disk first.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/system/windows_api.h"
#include "support/fault_ops.h"
#include "support/scripted_host.h"

namespace zx::test {

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest();
  ~ProgramTest() override;

  // Builds the program over the prefix (once) and runs start-up.
  app::Form1& Start();
  app::Form1& Main() { return program_->MainWindow(); }
  app::Program& Prog() { return *program_; }
  dosfs::Disk& Disk() { return *disk_; }
  ScriptedHost& Host() { return host_; }
  forms::Application& App() { return *app_; }
  // The disk's host calls pass through here: a test can make a chosen one fail.
  FaultOps& Faults() { return faults_; }

  // Host folder of a DOS path on C: or D: (no case matching: fixtures are written as named).
  std::string HostPath(const std::string& dosPath) const;
  void MakeDir(const std::string& dosPath);
  void MakeFile(const std::string& dosPath, std::uint64_t size = 0, char fill = 'x');
  void WriteFile(const std::string& dosPath, const std::string& content);
  std::string ReadFile(const std::string& dosPath) const;
  bool HostExists(const std::string& dosPath) const;
  const std::string& Root() const { return root_; }

  // A pane's entries as the user sees them.
  std::vector<std::string> Entries(app::Side side);
  // Clicks the entry with this text (it must exist).
  void ClickEntry(app::Side side, const std::string& text);
  void DoubleClickEntry(app::Side side, const std::string& text);
  // Types a path into a pane's path box and presses Enter.
  void TypePath(app::Side side, const std::string& text);
  // The last line of the error window, "" when it is not shown.
  std::string ErrorShown();

 private:
  std::string root_;
  ScriptedHost host_;
  FaultOps faults_;
  std::unique_ptr<dosfs::Disk> disk_;
  std::unique_ptr<forms::Application> app_;
  std::unique_ptr<sys::WindowsApi> windows_;
  std::unique_ptr<app::Program> program_;
  bool started_ = false;
};

}  // namespace zx::test
