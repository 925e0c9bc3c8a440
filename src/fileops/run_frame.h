#pragma once
// The frame every long file operation runs in: the guards, the start (run flag, saved pane
// paths, patterns, counters), the selection scan, the abort test, progress, the reports and the
// clean-up. The counters and flags stay in the main window's labels, where the other windows
// read them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk/main_window.h"
#include "platform/dosfs/disk.h"
#include "platform/dosfs/tree_walker.h"

namespace zx::forms {
class Host;
}

namespace zx::fileops {

// One selected entry of the source pane, taken when the operation starts: clicks on the list
// while the operation runs change nothing of what it works on.
struct SelectedEntry {
  std::string entry;  // the list text
  bool isDirEntry = false;
  // For a "[DIR] " entry: the directory's stored name. The list shows at most 60 characters;
  // the pane's directory source gives the whole name, so a longer name still names the
  // directory that was selected and never a different one that shares its first 60. Empty
  // when the entry names nothing inside the source directory ("[DIR] .." and the like).
  std::string dirName;
  // The host names the entry stood for when the selection was taken (empty: none). A shown
  // name can come to mean another entry once a look-alike twin has gone; these cannot.
  std::string fileHost;
  std::string dirHost;
};

// What a selected entry names when it is a file of the source directory (a regular file, a
// link that is not a link to a directory, or another non-directory entry).
struct SourceFile {
  std::string name;      // as the pane shows it
  std::string hostName;  // as stored
  dosfs::EntryKind kind = dosfs::EntryKind::kFile;
  dosfs::NodeStat st;  // its own lstat
  unsigned attributes = 0;
};

// A selected directory entry found in the source folder by its exact name.
struct SelectedDir {
  std::string hostName;
  dosfs::NodeStat st;  // a link to a directory is a link here
};

// The panes a clean-up rebuilds.
enum Panes : unsigned { kNoPane = 0, kSourcePane = 1, kTargetPane = 2, kBothPanes = 3 };

class RunFrame {
 public:
  // How the start sets items done; kUntouched leaves both counters alone (the size
  // computation keeps totals of its own).
  enum class DoneCount { kFromZero, kEmpty, kUntouched };

  explicit RunFrame(app::Form1& window);
  RunFrame(const RunFrame&) = delete;
  RunFrame& operator=(const RunFrame&) = delete;

  // The dialog, busy and pane guards, then the start. False when a guard failed: nothing has
  // changed and nothing is shown.
  bool Start(DoneCount done);
  // For a command that never makes the window busy: the same guards, both file patterns to
  // "*.*" and both panes put back at their saved paths; the run flag, the saved paths and the
  // counters stay as they are.
  bool StartQuiet();
  // The selection scan: false when nothing is selected (the command ends there and the busy
  // state never changes); otherwise items total := the selected files and the busy state
  // begins. The same as TakeSelection, CountSelectedFiles into the total, and EnterBusy.
  bool ScanSelection();
  // Start, then the selection scan: false when either ends the command.
  bool Begin(DoneCount done) { return Start(done) && ScanSelection(); }
  bool TakeSelection();
  long CountSelectedFiles() const;
  void EnterBusy();

  app::Form1& Window() const { return *w_; }
  dosfs::Disk& Disk() const;
  forms::Host& Host() const;
  app::Side SourceSide() const { return source_; }
  app::Side TargetSide() const { return app::Other(source_); }
  const std::string& SourceDir() const { return sourceDir_; }
  const std::string& TargetDir() const { return targetDir_; }
  const std::vector<SelectedEntry>& Selection() const { return selection_; }
  std::string InSource(const std::string& name) const { return dosfs::Disk::Join(sourceDir_, name); }
  std::string InTarget(const std::string& name) const { return dosfs::Disk::Join(targetDir_, name); }
  // The file a selected entry named in the source directory when the selection was taken (a
  // case or look-alike twin never stands in for it); nullopt for directories, links to them,
  // "Parent .." and entries that are gone.
  std::optional<SourceFile> FileInSource(const SelectedEntry& sel) const;
  // The directory (or link to one) a selected directory entry names, by its exact name.
  std::optional<SelectedDir> DirInSource(const SelectedEntry& sel) const;
  // The two panes' folders, opened at the start; null when a folder cannot be opened.
  const dosfs::Folder* SourceFolder() const { return sourceFolder_.get(); }
  const std::shared_ptr<const dosfs::Folder>& TargetFolder() const { return targetFolder_; }
  // Opens the target folder, throwing why it cannot be.
  const std::shared_ptr<const dosfs::Folder>& RequireTargetFolder();
  // Whether a folder is the source pane's own folder, by identity.
  bool IsSourceDir(const dosfs::NodeStat& folder) const;
  // The same for a DOS directory path, by any name.
  bool IsSourceDir(const std::string& dir) const;
  // The DOS path of an entry of a walk that started at the selected directory `dirName`.
  std::string WalkedPath(const std::string& dirName, const dosfs::TreeEntry& e) const;

  // The abort test: pending input first (an "&Abort" click gets through here), then the run
  // flag. True when the operation must end. A main window that has gone ends it too.
  bool AbortRequested();
  // The run flag without letting input in, for the tree loops' "as long as it runs".
  bool Running() const;
  void CountDone(long n = 1);
  void AddToTotal(long n);
  // progressPercent from the counters, drawn when asked; kept while the total is still 0.
  void Progress(bool draw = true);
  void ResetProgress();

  // Reports and questions. Once the main window has gone nothing more is shown, and a
  // question reads as No.
  void ReportInWindow(const std::string& text);
  void ReportInBox(const std::string& text);
  int Ask(const std::string& question);

  // The clean-up at every end: "&Exit" back, both panes back at their saved paths, free space,
  // the panes' sources re-read, then the named lists rebuilt.
  void CleanUp(unsigned panes);
  bool WindowGone() const;

 private:
  app::Form1* w_;
  app::Side source_ = app::Side::kLeft;
  std::string sourceDir_;
  std::string targetDir_;
  std::vector<SelectedEntry> selection_;
  // Opens both panes' folders (at the start).
  void OpenFolders();
  // The host name a shown name of the source folder stands for now; "" for none.
  std::string HostNameOf(const std::string& shown) const;
  std::unique_ptr<dosfs::Folder> sourceFolder_;
  std::shared_ptr<const dosfs::Folder> targetFolder_;
};

// ---- pieces the tree walks share

// Refuses (75) to copy or move the directory `source` (of the source folder) into `target`:
// the target folder lies in the source's own tree, or holds the source itself under its name
// (both panes in one folder). Through any drive letter or link.
void RefuseIntoOwnTree(const dosfs::NodeStat& source, const dosfs::Folder& target, const std::string& name);
// "Error ID: " and the message, and for a failure inside a tree the entry it met.
std::string ErrorText(const dosfs::DosError& e, const std::string& where = {});

}  // namespace zx::fileops
