// "&Copy": the selected files one by one, then the selected directories with their whole
// trees, into the other pane's directory. Every entry of a tree comes, whatever its name; links
// are recreated, never followed; nothing crosses into another mount.
#include <algorithm>
#include <thread>

#include "desk/program.h"
#include "fileops/file_operations.h"
#include "fileops/tree_run.h"

namespace zx::fileops {

using app::Form1;

namespace {

class CopyRun : public TreeRun {
 public:
  explicit CopyRun(Form1& window)
      : TreeRun(window),
        disk_(window.Prog().Disk()),
        copier_(disk_.Ops()),
        tree_(copier_, false),
        mounts_(disk_.Ops()) {
    copier_.UseWorkers(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
  }
  void Go();

  Step EnterFolder(const TreeEntry& f) override;
  Step Visit(const TreeEntry& e) override;
  Step LeaveFolder(const TreeEntry& f) override;
  Step OnProblem(const TreeEntry& at, dosfs::Problem why, const DosError& e) override {
    if (!Drained()) return Step::kStop;  // a file before it failed first
    return TreeRun::OnProblem(at, why, e);
  }

 private:
  // Every end: a removable target has its data written out, the target pane is rebuilt, the
  // bar goes back to 0.
  void End() {
    Commit(false);
    run_.CleanUp(kTargetPane);
    run_.ResetProgress();
  }
  void Commit(bool inTree) {
    try {
      copier_.Commit();
    } catch (const DosError& e) {
      if (!failed_) Fail(e, inTree);
    }
  }
  void Fail(const DosError& e, bool inTree) override {
    failed_ = true;
    // The tree copy from the right pane to the left has always written it without the space.
    const bool tight = inTree && run_.SourceSide() == app::Side::kRight;
    std::string text = ErrorText(e);
    if (tight) text.erase(9, 1);
    run_.ReportInBox(text);
  }
  bool AtTop() const override { return tree_.Empty(); }
  // A folder's files are copied several at once and named in order. Whatever comes after them
  // (another folder, a link, the end) waits until they have their names, and a failure among
  // them is reported as if they had been copied one by one: the count goes back to the file
  // that failed, and none after it is named. False after a failure.
  bool Drained() {
    try {
      copier_.Drain();
      return true;
    } catch (const DosError& e) {
      Failed(e);
      return false;
    }
  }
  void Failed(const DosError& e) {
    if (const auto later = static_cast<long>(copier_.DiscardedAfterFailure())) {
      run_.CountDone(-later);
      run_.Progress();
    }
    Fail(e, true);
  }

  dosfs::Disk& disk_;
  dosfs::FileCopier copier_;
  TargetTree tree_;
  dosfs::MountPoints mounts_;
};

Step CopyRun::EnterFolder(const TreeEntry& f) {
  if (!Drained()) return Step::kStop;
  try {
    tree_.Enter(*run_.TargetFolder(), f);
  } catch (const DosError& e) {
    Fail(e, f.depth > 0);
    return Step::kStop;
  }
  return Step::kGo;
}

Step CopyRun::Visit(const TreeEntry& e) {
  if (!NextFile()) {
    Drained();  // the files begun before the abort are finished
    return Step::kStop;
  }
  if (e.st.kind != dosfs::NodeKind::kFile && !Drained()) return Step::kStop;
  dosfs::NodeStat st = e.st;
  if (st.listedOnly && st.kind != dosfs::NodeKind::kFile) {
    // A link or a special node is made from what it is (a file is looked at through the
    // descriptor its copy opens); one gone since the listing ends the copy, as a file does.
    if (const int err = e.folder->StatChild(e.name, st)) {
      Failed(DosError(dosfs::ErrnoToDosError(err)));
      return Step::kStop;
    }
  }
  try {
    copier_.Submit(*e.folder, e.name, st, tree_.Here(), e.name, tree_.Fresh());
  } catch (const DosError& err) {
    if (e.IsSpecial()) {
      // A node the host will not make here (a device without the right to): said, passed over.
      run_.ReportInWindow(ErrorText(err, run_.WalkedPath(dirName_, e)));
      return Step::kGo;
    }
    Failed(err);
    return Step::kStop;
  }
  return Step::kGo;
}

Step CopyRun::LeaveFolder(const TreeEntry& f) {
  if (!Drained()) return Step::kStop;
  try {
    if (const std::optional<DosError> unfinished = tree_.Leave()) {
      Fail(*unfinished, f.depth > 0);
      return Step::kStop;
    }
  } catch (const DosError& e) {
    Fail(e, f.depth > 0);
    return Step::kStop;
  }
  // A failure or an abort below ends the whole copy.
  return run_.Running() ? Step::kGo : Step::kStop;
}

void CopyRun::Go() {
  if (!run_.Begin(RunFrame::DoneCount::kFromZero)) return;

  for (const SelectedEntry& sel : run_.Selection()) {
    if (run_.AbortRequested()) return End();
    std::optional<SourceFile> file = run_.FileInSource(sel);
    if (file) run_.CountDone();
    run_.Progress();
    if (!file) continue;  // a directory entry, or a file that has gone since it was listed
    try {
      copier_.Copy(*run_.SourceFolder(), file->hostName, file->st, run_.RequireTargetFolder(),
                   file->hostName);
    } catch (const DosError& e) {
      Fail(e, false);
      return End();
    }
  }

  // Directory entries come first in the list, so the first file entry ends this phase.
  for (const SelectedEntry& sel : run_.Selection()) {
    if (sel.entry == app::kParentEntry) continue;
    if (!sel.isDirEntry || sel.dirName.empty() || run_.FileInSource(sel)) break;
    const std::optional<SelectedDir> dir = run_.DirInSource(sel);
    if (!dir) break;
    try {
      const auto& target = run_.RequireTargetFolder();
      if (dir->st.kind == dosfs::NodeKind::kLink) {
        copier_.Copy(*run_.SourceFolder(), dir->hostName, dir->st, target, dir->hostName);
        continue;
      }
      RefuseIntoOwnTree(dir->st, *target, dir->hostName);
    } catch (const DosError& e) {
      Fail(e, false);
      return End();
    }
    dirName_ = sel.dirName;
    // Where no other file system is mounted inside the tree, the listing's word on what an
    // entry is will do: a file is looked at once, through the descriptor its copy opens.
    dosfs::WalkOptions options;
    options.lookAtEntries = mounts_.Below(*run_.SourceFolder(), dir->hostName);
    dosfs::TreeWalker walker(options);
    bool on = walker.Walk(*run_.SourceFolder(), dir->hostName, *this);
    on = (failed_ || Drained()) && on;
    tree_.LeaveAll();
    if (unentered_) {
      Commit(false);
      return run_.CleanUp(kBothPanes);
    }
    if (!on || failed_) return End();
  }
  End();
}

}  // namespace

void Copy(Form1& window) { CopyRun(window).Go(); }

}  // namespace zx::fileops
