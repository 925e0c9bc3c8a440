#include "fileops/tree_run.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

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

namespace {

// Counts as a walk of the tree would, and holds as few folders open as a walk does.
class EntryCounter : public dosfs::TreeVisitor {
 public:
  long count = 0;
  bool failed = false;
  Step BeforeEntries(const TreeEntry&, std::size_t n) override {
    count += static_cast<long>(n);
    return Step::kGo;
  }
  Step Visit(const TreeEntry&) override { return Step::kGo; }
  Step OnProblem(const TreeEntry&, dosfs::Problem, const DosError&) override {
    failed = true;
    return Step::kStop;
  }
};

// Levels counted holding a folder open for each; the walk counts what lies deeper. It costs
// more an entry (it sorts every folder), so the common shallow tree does without it.
constexpr int kCountedDirectly = 64;

long CountBelow(const dosfs::Folder& parent, const std::string& name, int depth) {
  if (depth == kCountedDirectly) {
    dosfs::WalkOptions options;
    options.lookAtEntries = false;
    options.paths = false;
    EntryCounter counter;
    if (!dosfs::TreeWalker(options).Walk(parent, name, counter) || counter.failed) return -1;
    return counter.count;
  }
  long n = 0;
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
    const long below = CountBelow(folder, r.name, depth + 1);
    if (below < 0) return -1;
    n += below;
  }
  return n;
}

}  // namespace

long CountEntries(const dosfs::Folder& parent, const std::string& name) {
  try {
    // The top's own entries here; its folders (a moved folder's usual shape) on a few threads,
    // each counting its share of them as above.
    const dosfs::Folder folder = parent.OpenChild(name);
    long n = 0;
    std::vector<std::string> folders;
    for (const dosfs::RawEntry& r : folder.ReadEntries()) {
      dosfs::NodeKind kind = dosfs::NodeKindOfDirentType(r.type);
      if (kind == dosfs::NodeKind::kUnknown) {
        dosfs::NodeStat st{};
        if (folder.StatChild(r.name, st) != 0) return -1;
        kind = st.kind;
      }
      if (kind == dosfs::NodeKind::kDirectory) folders.push_back(r.name);
      else ++n;
    }
    constexpr std::size_t kSharedFrom = 8;
    constexpr unsigned kCounters = 4;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned counters =
        folders.size() >= kSharedFrom && folder.Ops().CallsMayOverlap() ? std::min(kCounters, cores) : 1u;
    std::atomic<long> below{0};
    std::atomic<bool> failed{false};
    const auto share = [&](unsigned t) {
      for (std::size_t i = t; i < folders.size() && !failed; i += counters) {
        long m = -1;
        try {
          m = CountBelow(folder, folders[i], 1);
        } catch (const DosError&) {
        }
        if (m < 0) failed = true;
        else below += m;
      }
    };
    if (counters < 2) {
      share(0);
    } else {
      std::vector<std::thread> threads;
      unsigned started = 1;
      try {
        for (; started < counters; ++started) threads.emplace_back(share, started);
      } catch (const std::system_error&) {
        // no thread to be had: this one counts the shares that have none
      }
      share(0);
      for (unsigned t = started; t < counters; ++t) share(t);
      for (std::thread& th : threads) th.join();
    }
    return failed ? -1 : n + below;
  } catch (const DosError&) {
    return -1;
  }
}

void TargetTree::Enter(const dosfs::Folder& top, const TreeEntry& f) {
  const dosfs::Folder& into = stack_.empty() ? top : *stack_.back().target;
  dosfs::FileCopier::Target t = copier_.EnsureFolder(into, f.name);
  const dosfs::NodeStat self = t.folder.Self();
  stack_.push_back(Level{std::make_shared<const dosfs::Folder>(std::move(t.folder)), self,
                         copier_.Look(*f.self, everything_), t.created});
  if (stack_.size() > kHeldFolders + 1) stack_[stack_.size() - 1 - kHeldFolders].target.reset();
}

std::optional<DosError> TargetTree::Leave() {
  Level level = std::move(stack_.back());
  stack_.pop_back();
  // A level let go whose way back was lost cannot be reached safely: it stays as it is.
  if (!level.target) return std::nullopt;
  std::optional<DosError> lost;
  if (!stack_.empty() && !stack_.back().target) {
    // From the folder below, before that one gets its own mode (which may shut it).
    try {
      const std::string& below = level.target->HostPath();
      const std::size_t cut = below.rfind('/');
      stack_.back().target = std::make_shared<const dosfs::Folder>(level.target->OpenParent(
          stack_.back().self, cut == 0 || cut == std::string::npos ? "/" : below.substr(0, cut)));
    } catch (const DosError& e) {
      lost = e;
    }
  }
  std::optional<DosError> unfinished;
  if (level.created) {
    try {
      copier_.FinishFolder(level.look, level.target);
    } catch (const DosError& e) {
      unfinished = e;
    }
  }
  if (lost) throw *lost;
  return unfinished;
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
