#pragma once
// The frame every long file operation runs in: the guards, the start (run flag, saved pane
// paths, patterns, counters), the selection scan, the abort test, progress, the reports and the
// clean-up. The counters and flags stay in the main window's labels, where the other windows
// read them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "platform/dosfs/disk.h"

namespace zx::forms {
class Host;
}

namespace zx::fileops {

// One selected entry of the source pane, taken when the operation starts: clicks on the list
// while the operation runs change nothing of what it works on.
struct SelectedEntry {
  std::string entry;    // the list text
  bool isDirEntry = false;
  // For a "[DIR] " entry: the directory's stored name. The list shows at most 60 characters;
  // the pane's directory source gives the whole name, so a longer name still names the
  // directory that was selected and never a different one that shares its first 60. Empty
  // when the entry names nothing inside the source directory ("[DIR] .." and the like).
  std::string dirName;
};

// What a selected entry names when it is a file of the source directory (a regular file, a
// link that is not a link to a directory, or another non-directory entry).
struct SourceFile {
  std::string name;  // as stored
  dosfs::EntryKind kind = dosfs::EntryKind::kFile;
  unsigned attributes = 0;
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
  // The file a list entry names in the source directory; nullopt for directories, links to
  // them, "Parent .." and entries that are gone.
  std::optional<SourceFile> FileInSource(const std::string& entry) const;
  // Whether a DOS directory path is the source pane's own directory, by any name.
  bool IsSourceDir(const std::string& dir) const;

  // The abort test: pending input first (an "&Abort" click gets through here), then the run
  // flag. True when the operation must end. A main window that has gone ends it too.
  bool AbortRequested();
  // The run flag without letting input in, for the tree loops' "as long as it runs".
  bool Running() const;
  // The step of a tree walk for each item of a directory: abort test, items done + 1, progress,
  // then `act` (which throws on a failure). False when the run was aborted. `walkedDirs` (the
  // directories the items are taken from and put into) are looked at again whenever the walk
  // has waited a while, and a directory that has become a link since ends it with 75.
  bool EachItem(const std::vector<dosfs::DirEntry>& items,
                const std::function<void(const dosfs::DirEntry&)>& act,
                const std::vector<std::string>& walkedDirs = {});
  void CountDone();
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
  mutable std::optional<std::pair<unsigned long, unsigned long>> sourceId_;  // device, inode
};

// ---- pieces the tree walks share

// A directory's entries split the way the tree walks use them: real subdirectories to descend
// into, and everything else (files and links of every kind, which are never followed).
struct Listing {
  std::vector<dosfs::DirEntry> items;
  std::vector<std::string> dirs;
};
// Removes a directory that has become empty; one that still holds something stays.
void RemoveIfEmpty(dosfs::Disk& disk, const std::string& dir);
// Throws the disk's error when the directory cannot be read.
Listing ReadListing(const dosfs::Disk& disk, const std::string& dir);

// Refuses (75) to copy or move directory `sourceDir` into `targetParent` when the target lies
// in the source's own tree, through any drive letter or link. Returns the source's real host
// path for EnsureTargetDir.
std::string RefuseIntoOwnTree(const dosfs::Disk& disk, const std::string& sourceDir,
                              const std::string& targetParent, const std::string& name);
// Creates a target directory; an existing directory is used. Throws when it cannot be created
// and is not a directory (a file stands there: nothing may land anywhere else), or when it is a
// link that leads into the tree at `realSourceTop`.
void EnsureTargetDir(dosfs::Disk& disk, const std::string& dir, const std::string& realSourceTop);
// Whether two DOS paths name the very same entry (links not followed).
bool SameEntry(const dosfs::Disk& disk, const std::string& a, const std::string& b);

}  // namespace zx::fileops
