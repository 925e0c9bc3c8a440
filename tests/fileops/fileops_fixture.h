#pragma once
// A whole program over a temporary prefix (C: and D:) whose disk goes through FaultOps, driven
// through the main window as a user drives it: paths typed into the path boxes, entries
// clicked, the command buttons pressed, message boxes answered from the scripted host.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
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
#include "support/temp_prefix.h"

namespace zx::test {

using Strings = std::vector<std::string>;

class FileOpsTest : public ::testing::Test {
 protected:
  FileOpsTest() = default;
  ~FileOpsTest() override;

  // Builds the program over the prefix and runs its start-up (both panes at C:\).
  app::Form1& Start();
  app::Form1& W() { return program_->MainWindow(); }
  app::Program& Prog() { return *program_; }
  TempPrefix& P() { return prefix_; }
  FaultOps& Faults() { return faults_; }
  ScriptedHost& Host() { return host_; }
  dosfs::Disk& Disk() { return *disk_; }

  // Adds a drive to the table before Start (for a second file system, or a second letter for
  // the same folder).
  void AddDrive(char letter, const std::string& hostFolder);

  // Shows a directory in a pane: typed into the path box, then Enter.
  void Show(app::Side side, const std::string& dosPath);
  // Clicks entries of a pane (each click toggles the entry and makes the pane active).
  void Select(app::Side side, std::initializer_list<std::string> entries);
  Strings Entries(app::Side side);
  // The error window's text, "" when it is not shown.
  std::string ErrorShown();
  // Every message box so far, as "text|flags|title".
  Strings Boxes();
  // Runs `action` at each of the next `count` DoEvents.
  void EachDoEvents(int count, std::function<void()> action);
  // Expected snapshots: an entry as it was, now also at `to` (a copy) or only there (a move).
  static void CopyNode(TempPrefix::Snapshot& s, const std::string& from, const std::string& to) {
    s[to] = s.at(from);
  }
  static void MoveNode(TempPrefix::Snapshot& s, const std::string& from, const std::string& to) {
    s[to] = s.at(from);
    s.erase(from);
  }
  // Names of the temporary copy files left in a folder (relative to the prefix).
  Strings TempLeftovers(const std::string& rel);

 private:
  TempPrefix prefix_;
  FaultOps faults_;
  ScriptedHost host_;
  std::unique_ptr<dosfs::Disk> disk_;
  std::unique_ptr<forms::Application> app_;
  std::unique_ptr<sys::WindowsApi> windows_;
  std::unique_ptr<app::Program> program_;
  std::vector<std::pair<char, std::string>> extraDrives_;
};

}  // namespace zx::test
