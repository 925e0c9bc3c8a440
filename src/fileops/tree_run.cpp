#include "fileops/tree_run.h"

namespace zx::fileops {

Step TreeRun::OnProblem(const TreeEntry& at, dosfs::Problem why, const DosError& e) {
  if (quietRoot_ && AtTop() && why == dosfs::Problem::kHostError) {
    unentered_ = true;
    return Step::kStop;
  }
  if (why == dosfs::Problem::kMountPoint) {
    run_.ReportInWindow(ErrorText(e, run_.WalkedPath(dirName_, at)));
    return Step::kGo;
  }
  Fail(e, at.depth > 0);
  return Step::kStop;
}

Step TreeRun::BeforeEntries(const TreeEntry&, std::size_t count) {
  run_.AddToTotal(static_cast<long>(count));
  return Step::kGo;
}

bool TreeRun::NextFile() {
  if (run_.AbortRequested()) return false;
  run_.CountDone();
  run_.Progress();
  return true;
}

void TreeRun::RemoveIfEmpty(const TreeEntry& folder) {
  try {
    folder.folder->RemoveDir(folder.name);
  } catch (const DosError&) {
    // it stays, without a message
  }
}

long CountEntries(const dosfs::Folder& parent, const std::string& name) {
  long n = 0;
  try {
    const dosfs::Folder folder = parent.OpenChild(name);
    for (const dosfs::RawEntry& r : folder.ReadEntries()) {
      dosfs::NodeKind kind = dosfs::NodeKindOfDirentType(r.type);
      dosfs::NodeStat st{};
      if (kind == dosfs::NodeKind::kUnknown) {
        if (folder.StatChild(r.name, st) != 0) return -1;
        kind = st.kind;
      }
      if (kind != dosfs::NodeKind::kDirectory) {
        ++n;
        continue;
      }
      const long below = CountEntries(folder, r.name);
      if (below < 0) return -1;
      n += below;
    }
  } catch (const DosError&) {
    return -1;
  }
  return n;
}

void TargetTree::Enter(const dosfs::Folder& top, const TreeEntry& f) {
  const dosfs::Folder& into = stack_.empty() ? top : *stack_.back().target;
  dosfs::FileCopier::Target t = copier_.EnsureFolder(into, f.name);
  stack_.push_back(Level{std::make_shared<const dosfs::Folder>(std::move(t.folder)),
                         copier_.Look(*f.self, everything_), t.created});
}

void TargetTree::Leave() {
  Level level = std::move(stack_.back());
  stack_.pop_back();
  if (level.created) copier_.FinishFolder(level.look, level.target);
}

void TargetTree::LeaveAll() {
  while (!stack_.empty()) {
    try {
      Leave();
    } catch (const DosError&) {
      // the failure or abort that ended the walk is what the user hears about
    }
  }
}

}  // namespace zx::fileops
