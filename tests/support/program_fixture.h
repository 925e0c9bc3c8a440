#pragma once
// A whole program over a fresh TempPrefix (drives C: and D:) whose disk goes through FaultOps,
// driven by the scripted host as a user drives it: paths typed into the path boxes, entries
// clicked, the command buttons pressed, message boxes answered from the queue. Start() runs the
// main window's start-up, so that a test can prepare the disk (and the drive and program tables)
// first.
//
// The program table names no desktop program, so that nothing outside can start from a test;
// a test that wants one writes its own table with Programs() before Start().
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/system/windows_api.h"
#include "support/fault_ops.h"
#include "support/scripted_host.h"
#include "support/temp_prefix.h"

namespace zx::test {

using Strings = std::vector<std::string>;

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest();
  ~ProgramTest() override;

  // Builds the program over the prefix (once) and runs its start-up (both panes at C:\).
  app::Form1& Start();
  // Runs `action` on the disk once it is made, before the start-up (a share's mounter, say).
  void BeforeStartUp(std::function<void(dosfs::Disk&)> action) { beforeStartUp_ = std::move(action); }
  app::Form1& Main() { return program_->MainWindow(); }
  app::Program& Prog() { return *program_; }
  dosfs::Disk& Disk() { return *disk_; }
  ScriptedHost& Host() { return host_; }
  forms::Application& App() { return *app_; }
  TempPrefix& P() { return prefix_; }
  const std::string& Root() const { return prefix_.Path(); }
  // The disk's host calls pass through here: a test can make a chosen one fail. Its clock
  // stands still unless the test advances it.
  FaultOps& Faults() { return faults_; }

  // ---- tables, before Start
  // Replaces the program table.
  void Programs(const std::string& lines);
  // Adds a drive (for a second file system, or a second letter for the same folder).
  void AddDrive(char letter, const std::string& hostFolder);

  // ---- files by DOS path on C: or D: (no case matching: fixtures are written as named)
  std::string HostPath(const std::string& dosPath) const;
  void MakeDir(const std::string& dosPath);
  void MakeFile(const std::string& dosPath, std::uint64_t size = 0, char fill = 'x');
  void WriteFile(const std::string& dosPath, const std::string& content);
  std::string ReadFile(const std::string& dosPath) const;
  bool HostExists(const std::string& dosPath) const;

  // ---- the main window
  // A pane's entries as the user sees them.
  Strings Entries(app::Side side);
  // Clicks an entry (it must exist): it toggles and its pane becomes active.
  void ClickEntry(app::Side side, const std::string& text);
  void DoubleClickEntry(app::Side side, const std::string& text);
  // Clicks several entries one after the other.
  void Select(app::Side side, std::initializer_list<std::string> entries);
  // Types a path into a pane's path box and presses Enter.
  void TypePath(app::Side side, const std::string& text);
  // The same, and the pane must then show that directory.
  void Show(app::Side side, const std::string& dosPath);
  // The last line of the error window, "" when it is not shown.
  std::string ErrorShown();
  // Every message box so far, as "text|flags|title".
  Strings Boxes();
  // Runs `action` at each of the next `count` DoEvents.
  void EachDoEvents(int count, std::function<void()> action);

  // ---- expected snapshots: an entry as it was, now also at `to` (a copy) or only there (a move)
  static void CopyNode(TempPrefix::Snapshot& s, const std::string& from, const std::string& to) {
    s[to] = s.at(from);
  }
  static void MoveNode(TempPrefix::Snapshot& s, const std::string& from, const std::string& to) {
    s[to] = s.at(from);
    s.erase(from);
  }
  // Names of the temporary copy files left in a folder (relative to the prefix).
  Strings TempLeftovers(const std::string& rel);
  // The small source tree the file command tests work on: drive_c/SRC with a.txt "alpha",
  // b.txt "beta", c.txt "gamma", Docs (one.txt "one", Sub/two.txt "two", Empty) and Keep
  // (k.txt, not selected by the tests).
  void SourceTree();

 private:
  TempPrefix prefix_;
  FaultOps faults_;
  ScriptedHost host_;
  std::unique_ptr<dosfs::Disk> disk_;
  std::unique_ptr<forms::Application> app_;
  std::unique_ptr<sys::WindowsApi> windows_;
  std::unique_ptr<app::Program> program_;
  std::function<void(dosfs::Disk&)> beforeStartUp_;
};

}  // namespace zx::test
