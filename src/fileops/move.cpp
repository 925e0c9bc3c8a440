// "Mo&ve": the selection into the other pane's directory by renaming. A directory is moved by
// creating its counterpart, renaming its entries into it, doing the same for its whole tree and
// removing each source directory once it is empty. There is no copy-and-delete fallback: a
// move between file systems fails on its first file and nothing is lost. Every entry goes,
// whatever its name; a link is moved as itself; a mount inside the tree stays where it is.
#include "desk/program.h"
#include "fileops/file_operations.h"
#include "fileops/run_frame.h"
#include "platform/dosfs/file_copy.h"
#include "platform/forms/host.h"

namespace zx::fileops {

using app::FlagValue;
using app::Form1;
using dosfs::DosError;
using dosfs::Step;
using dosfs::TreeEntry;

namespace {

class MoveRun : public dosfs::TreeVisitor {
 public:
  explicit MoveRun(Form1& window) : run_(window), disk_(window.Prog().Disk()), copier_(disk_.Ops()) {}
  void Go();

  Step EnterFolder(const TreeEntry& f) override;
  Step BeforeEntries(const TreeEntry& f, std::size_t count) override;
  Step Visit(const TreeEntry& e) override;
  Step LeaveFolder(const TreeEntry& f) override;
  Step OnProblem(const TreeEntry& at, dosfs::Problem why, const DosError& e) override;

 private:
  void End() { run_.CleanUp(kBothPanes); }
  void Fail(const DosError& e, const std::string& where = {}) {
    failed_ = true;
    run_.ReportInWindow(ErrorText(e, where));
  }
  bool Ask(const std::string& what) {
    return run_.Ask("Are you sure you want to move " + what) != forms::kNo;
  }

  struct Level {
    std::shared_ptr<const dosfs::Folder> target;
    dosfs::FileCopier::FolderLook look;
    bool created = false;
  };
  // Folders still open in the target when the walk ended early get their source's mode too.
  void FinishOpenFolders() {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      try {
        if (it->created) copier_.FinishFolder(it->look, it->target);
      } catch (const DosError&) {
      }
    }
    stack_.clear();
  }
  RunFrame run_;
  dosfs::Disk& disk_;
  dosfs::FileCopier copier_;  // makes the target folders with their source's mode
  std::vector<Level> stack_;
  std::string dirName_;
  bool failed_ = false;
  bool unentered_ = false;
};

Step MoveRun::EnterFolder(const TreeEntry& f) {
  const dosfs::Folder& into = stack_.empty() ? *run_.TargetFolder() : *stack_.back().target;
  try {
    dosfs::FileCopier::Target t = copier_.EnsureFolder(into, f.name);
    stack_.push_back(Level{std::make_shared<const dosfs::Folder>(std::move(t.folder)), copier_.Look(*f.self), t.created});
  } catch (const DosError& e) {
    Fail(e);
    return Step::kStop;
  }
  return Step::kGo;
}

Step MoveRun::BeforeEntries(const TreeEntry&, std::size_t count) {
  run_.AddToTotal(static_cast<long>(count));
  return Step::kGo;
}

Step MoveRun::Visit(const TreeEntry& e) {
  if (run_.AbortRequested()) return Step::kStop;
  run_.CountDone();
  run_.Progress();
  try {
    e.folder->RenameTo(e.name, *stack_.back().target, e.name);
  } catch (const DosError& err) {
    Fail(err);
    return Step::kStop;
  }
  return Step::kGo;
}

Step MoveRun::LeaveFolder(const TreeEntry& f) {
  Level level = std::move(stack_.back());
  stack_.pop_back();
  // An abort anywhere below leaves every directory as it is.
  if (!run_.Running()) return Step::kStop;
  if (level.created) {
    try {
      copier_.FinishFolder(level.look, level.target);
    } catch (const DosError&) {
      // The entries have moved; a mode or attribute the target cannot take is no loss.
    }
  }
  try {
    f.folder->RemoveDir(f.name);
  } catch (const DosError&) {
    // It still holds something (a mount left alone, an entry another program put there): it
    // stays, without a message.
  }
  return Step::kGo;
}

Step MoveRun::OnProblem(const TreeEntry& at, dosfs::Problem why, const DosError& e) {
  if (stack_.empty() && why == dosfs::Problem::kHostError) {
    unentered_ = true;  // the selected directory cannot be entered: no message
    return Step::kStop;
  }
  if (why == dosfs::Problem::kMountPoint) {
    run_.ReportInWindow(ErrorText(e, run_.WalkedPath(dirName_, at)));
    return Step::kGo;
  }
  Fail(e);
  return Step::kStop;
}

void MoveRun::Go() {
  if (!run_.Start(RunFrame::DoneCount::kEmpty)) return;
  if (!run_.ScanSelection()) return;
  Form1& w = run_.Window();

  for (const SelectedEntry& sel : run_.Selection()) {
    if (run_.AbortRequested()) return End();
    bool yes = true;
    std::optional<SourceFile> file = run_.FileInSource(sel.entry);
    if (file && FlagValue(w.Label11.Caption()) == 1) yes = Ask(sel.entry);
    if (file && yes) run_.CountDone();
    run_.Progress(yes);
    if (!file || !yes) continue;
    try {
      // Looked for again after the question: it may have gone meanwhile.
      if (!run_.FileInSource(sel.entry)) continue;
      run_.SourceFolder()->RenameTo(file->hostName, *run_.RequireTargetFolder(), file->hostName);
    } catch (const DosError& e) {
      Fail(e);
      return End();
    }
  }

  for (const SelectedEntry& sel : run_.Selection()) {
    if (sel.entry == app::kParentEntry) continue;
    // A file entry ends the phase; the files moved above no longer exist, so the marker says it.
    if (!sel.isDirEntry || sel.dirName.empty() || run_.FileInSource(sel.entry)) break;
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
    dirName_ = sel.dirName;
    const bool on = dosfs::TreeWalker().Walk(*run_.SourceFolder(), dir->hostName, *this);
    FinishOpenFolders();
    if (unentered_ || !on || failed_) return End();
  }
  End();
}

}  // namespace

void Move(Form1& window) { MoveRun(window).Go(); }

}  // namespace zx::fileops
