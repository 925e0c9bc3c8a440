// "Mo&ve": the selection into the other pane's directory by renaming. A directory whose name is
// free in the target goes in one rename; one that merges into an existing directory is moved by
// renaming its entries into it, doing the same for its whole tree (again in one rename for each
// folder that is new there) and removing each source directory once it is empty. There is no copy-and-delete
// fallback: a move between file systems fails on its first file and nothing is lost. Every entry goes,
// whatever its name; a link is moved as itself; a mount inside the tree stays where it is.
#include "desk/program.h"
#include "fileops/file_operations.h"
#include "fileops/tree_run.h"
#include "platform/forms/host.h"

namespace zx::fileops {

using app::FlagValue;
using app::Form1;

namespace {

class MoveRun : public TreeRun {
 public:
  explicit MoveRun(Form1& window)
      : TreeRun(window),
        disk_(window.Prog().Disk()),
        copier_(disk_.Ops()),
        tree_(copier_, true),
        mounts_(disk_.Ops()) {}
  void Go();

  Step EnterFolder(const TreeEntry& f) override;
  Step Visit(const TreeEntry& e) override;
  Step LeaveFolder(const TreeEntry& f) override;

 private:
  void End() { run_.CleanUp(kBothPanes); }
  void Fail(const DosError& e, bool = false) override {
    failed_ = true;
    run_.ReportInWindow(ErrorText(e));
  }
  bool AtTop() const override { return tree_.Empty(); }
  bool Ask(const std::string& what) {
    return run_.Ask("Are you sure you want to move " + what) != forms::kNo;
  }
  // A folder whose name is free in `to` goes in one rename, with all it holds and all it is
  // (its mode, attributes, access lists and owner): the same as moving its entries one by one
  // into a new folder and removing the emptied one. Not when another file system is mounted
  // inside it (that stays where it is), nor one that holds a folder that cannot be read, nor
  // where the rename is refused: false then.
  bool MoveWhole(const dosfs::Folder& from, const std::string& name, const dosfs::Folder& to) {
    dosfs::NodeStat there{};
    if (to.StatChild(name, there) != ENOENT || mounts_.Below(from, name)) return false;
    // A folder inside that cannot be read would stop the walk there: the walk says so.
    const long moved = CountEntries(from, name);
    if (moved < 0) return false;
    try {
      from.RenameTo(name, to, name);
    } catch (const DosError&) {
      return false;  // moved entry by entry, where each refusal says what it is
    }
    // The counters and the bar end where moving the entries one by one ends them.
    run_.AddToTotal(moved);
    run_.CountDone(moved);
    run_.Progress();
    return true;
  }

  dosfs::Disk& disk_;
  dosfs::FileCopier copier_;  // makes the target folders with all their source had
  TargetTree tree_;
  dosfs::MountPoints mounts_;
};

Step MoveRun::EnterFolder(const TreeEntry& f) {
  if (!tree_.Empty() && run_.Running() && MoveWhole(*f.folder, f.name, *tree_.Here())) return Step::kSkip;
  try {
    tree_.Enter(*run_.TargetFolder(), f);
  } catch (const DosError& e) {
    Fail(e);
    return Step::kStop;
  }
  return Step::kGo;
}

Step MoveRun::Visit(const TreeEntry& e) {
  if (!NextFile()) return Step::kStop;
  try {
    e.folder->RenameTo(e.name, *tree_.Here(), e.name);
  } catch (const DosError& err) {
    Fail(err);
    return Step::kStop;
  }
  return Step::kGo;
}

Step MoveRun::LeaveFolder(const TreeEntry& f) {
  // An abort anywhere below leaves every directory as it is.
  if (!run_.Running()) return Step::kStop;
  try {
    // The entries have moved; a mode or attribute the target cannot take is no loss.
    tree_.Leave();
  } catch (const DosError& e) {
    // The target folder above is not the one it was: nothing more goes anywhere.
    Fail(e);
    return Step::kStop;
  }
  RemoveIfEmpty(f);
  return Step::kGo;
}

void MoveRun::Go() {
  if (!run_.Begin(RunFrame::DoneCount::kEmpty)) return;
  Form1& w = run_.Window();

  for (const SelectedEntry& sel : run_.Selection()) {
    if (run_.AbortRequested()) return End();
    bool yes = true;
    std::optional<SourceFile> file = run_.FileInSource(sel);
    if (file && FlagValue(w.Label11.Caption()) == 1) yes = Ask(sel.entry);
    if (file && yes) run_.CountDone();
    run_.Progress(yes);
    if (!file || !yes) continue;
    try {
      // Looked for again after the question: it may have gone meanwhile.
      if (!run_.FileInSource(sel)) continue;
      run_.SourceFolder()->RenameTo(file->hostName, *run_.RequireTargetFolder(), file->hostName);
    } catch (const DosError& e) {
      Fail(e);
      return End();
    }
  }

  for (const SelectedEntry& sel : run_.Selection()) {
    if (sel.entry == app::kParentEntry) continue;
    // A file entry ends the phase; the files moved above no longer exist, so the marker says it.
    if (!sel.isDirEntry || sel.dirName.empty() || run_.FileInSource(sel)) break;
    std::optional<SelectedDir> dir = run_.DirInSource(sel);
    if (!dir) break;
    if (FlagValue(w.Label16.Caption()) == 1 && !Ask(sel.dirName)) {
      // Moving from the right pane has always counted a declined directory's files.
      if (run_.SourceSide() == app::Side::kRight && dir->st.kind == dosfs::NodeKind::kDirectory) {
        try {
          const dosfs::Folder folder = run_.SourceFolder()->OpenChild(dir->hostName, &dir->st);
          run_.AddToTotal(static_cast<long>(dosfs::TreeWalker().ReadLevel(folder, 1, {}).entries.size()));
        } catch (const DosError&) {
        }
      }
      continue;
    }
    dir = run_.DirInSource(sel);  // the answer may have taken a while
    if (!dir) break;
    try {
      const auto& target = run_.RequireTargetFolder();
      if (dir->st.kind == dosfs::NodeKind::kLink) {
        run_.SourceFolder()->RenameTo(dir->hostName, *target, dir->hostName);  // the link itself
        continue;
      }
      RefuseIntoOwnTree(dir->st, *target, dir->hostName);
    } catch (const DosError& e) {
      Fail(e);
      return End();
    }
    if (MoveWhole(*run_.SourceFolder(), dir->hostName, *run_.TargetFolder())) continue;
    dirName_ = sel.dirName;
    const bool on = dosfs::TreeWalker().Walk(*run_.SourceFolder(), dir->hostName, *this);
    tree_.LeaveAll();
    if (unentered_ || !on || failed_) return End();
  }
  End();
}

}  // namespace

void Move(Form1& window) { MoveRun(window).Go(); }

}  // namespace zx::fileops
