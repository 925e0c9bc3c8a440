// "&GetSize": the bytes and the number of the selected files and of every file below the
// selected directories, shown in the "Getsize" window. The totals are 64-bit: one file can
// pass 2 GiB and a tree can hold more files than a 32-bit count.
//
// The walk stays on the file system it starts on and never goes through a link: a link counts
// as one file of its own size (the length of what it points to, as it would take on a copy),
// wherever it stands, also a selected link to a directory.
#include <cstdint>
#include <optional>
#include <string>

#include "desk/program.h"
#include "fileops/file_operations.h"
#include "fileops/run_frame.h"
#include "platform/dosfs/tree_walker.h"
#include "platform/forms/host.h"

namespace zx::fileops {

using app::Form1;
using dosfs::DosError;
using dosfs::EntryKind;
using dosfs::Step;
using dosfs::TreeEntry;

namespace {

// How a walk of one selected directory ended.
enum class WalkEnd { kDone, kAborted, kFailed, kNotEntered };

class SizeRun : public dosfs::TreeVisitor {
 public:
  explicit SizeRun(Form1& window) : run_(window), w_(window), disk_(window.Prog().Disk()) {}
  void Go();

  // ---- the walk of one directory, post-order: its subdirectories last to first, then its
  // files, each after the abort test.
  Step EnterFolder(const TreeEntry&) override { return run_.Running() ? Step::kGo : Step::kStop; }
  Step Visit(const TreeEntry& entry) override {
    if (run_.AbortRequested()) {
      end_ = WalkEnd::kAborted;
      return Step::kStop;
    }
    Add(entry.st.size);
    return Step::kGo;
  }
  Step OnProblem(const TreeEntry& at, dosfs::Problem why, const DosError& error) override {
    // Another file system mounted inside the tree is not part of it.
    if (why == dosfs::Problem::kMountPoint) return Step::kGo;
    // The selected directory itself: it cannot be entered, which ends the run without a word.
    if (at.depth == 0 && why != dosfs::Problem::kListingCut) {
      end_ = WalkEnd::kNotEntered;
      return Step::kStop;
    }
    end_ = WalkEnd::kFailed;
    failure_ = error;
    return Step::kStop;
  }

 private:
  void Add(std::uint64_t bytes) {
    w_.sizeByteTotal += bytes;
    w_.sizeFileTotal += 1;
  }
  WalkEnd WalkDirectory(const dosfs::Folder& source, const std::string& dirName);
  // Abort, failure or a directory not entered: "&Exit" back, the panes back, no result.
  void EndWithoutResult() {
    w_.Command1.SetCaption(app::kExitCaption);
    if (!run_.WindowGone()) w_.RestoreSavedPaths();
  }

  RunFrame run_;
  Form1& w_;
  dosfs::Disk& disk_;
  WalkEnd end_ = WalkEnd::kDone;
  std::optional<DosError> failure_;
};

WalkEnd SizeRun::WalkDirectory(const dosfs::Folder& source, const std::string& dirName) {
  const std::optional<std::string> name = disk_.ExactName(source, dirName);
  if (!name) return WalkEnd::kNotEntered;
  dosfs::NodeStat st{};
  if (source.StatChild(*name, st) != 0) return WalkEnd::kNotEntered;
  if (st.kind == dosfs::NodeKind::kLink) {
    Add(st.size);  // a link to a directory is never entered
    return WalkEnd::kDone;
  }
  end_ = WalkEnd::kDone;
  failure_.reset();
  dosfs::TreeWalker walker({dosfs::WalkOptions::Order::kFoldersFirst, true, false});
  walker.Walk(source, *name, *this);
  return end_;
}

void SizeRun::Go() {
  if (!run_.Start(RunFrame::DoneCount::kUntouched)) return;
  w_.sizeByteTotal = 0;
  w_.sizeFileTotal = 0;
  if (!run_.TakeSelection()) return;

  // The selected files, each by its own size.
  for (const SelectedEntry& sel : run_.Selection()) {
    std::optional<SourceFile> file = run_.FileInSource(sel);
    if (!file || file->name != sel.entry) continue;  // a directory, the way up, or gone
    try {
      Add(disk_.Info(run_.InSource(file->name)).size);
    } catch (const DosError&) {
      // gone since it was looked at: passed over
    }
  }
  run_.EnterBusy();

  bool result = true;
  std::optional<dosfs::Folder> source;
  for (const SelectedEntry& sel : run_.Selection()) {
    if (sel.entry == app::kParentEntry) continue;
    // Directory entries come first in the list: the first other entry ends the phase.
    if (!sel.isDirEntry || run_.FileInSource(sel)) break;
    WalkEnd end = WalkEnd::kNotEntered;
    try {
      if (!source) source.emplace(disk_.OpenFolder(run_.SourceDir()));
      if (!sel.dirName.empty()) end = WalkDirectory(*source, sel.dirName);
    } catch (const DosError&) {
      end = WalkEnd::kNotEntered;
    }
    if (end == WalkEnd::kFailed && failure_) run_.ReportInBox(dosfs::ErrorReport(*failure_));
    if (end != WalkEnd::kDone || run_.WindowGone()) {
      result = false;
      EndWithoutResult();
      break;
    }
  }

  if (run_.WindowGone()) return;
  if (result && w_.Command1.Caption() == app::kAbortCaption) {
    w_.ShowSizeResult(std::to_string(w_.sizeByteTotal) + " Bytes in " + std::to_string(w_.sizeFileTotal) +
                      " Files");
    w_.Command1.SetCaption(app::kExitCaption);
  }
  w_.RefreshPanes();
  w_.savedLeftPath = w_.Dir1.Path();
  w_.savedRightPath = w_.Dir2.Path();
}

}  // namespace

void GetSize(Form1& window) { SizeRun(window).Go(); }

}  // namespace zx::fileops
