#include "platform/dosfs/tree_walker.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/dosfs/dos_names.h"
#include "platform/dosfs/wildcard.h"

namespace zx::dosfs {
namespace {

std::string JoinRel(const std::string& rel, const std::string& name) {
  return rel.empty() ? name : rel + "\\" + name;
}

bool OnOtherMount(const NodeStat& parent, const NodeStat& st) {
  if (st.mountRoot) return true;
  if (st.kind != NodeKind::kDirectory) return false;
  return (st.mountId && parent.mountId && st.mountId != parent.mountId) || st.dev != parent.dev;
}

struct Look {
  NodeStat st{};
  unsigned attributes = 0;
  int error = 0;
};

// From this many entries on, a folder's entries are looked at by several threads: a look is a
// path lookup and an inode read that take no lock of the folder, so they overlap well, and a
// big folder (of a delete, a size, a copy) otherwise waits for one after the other.
constexpr std::size_t kOverlapFrom = 512;
constexpr unsigned kMaxLookers = 4;

void LookAtAll(const Folder& folder, const std::vector<std::string>& names, bool attributes,
               std::vector<Look>& looks) {
  const auto lookAt = [&](std::size_t i) {
    Look& l = looks[i];
    l.error = folder.StatChild(names[i], l.st);
    if (l.error == 0 && attributes) l.attributes = folder.Attributes(names[i], l.st);
  };
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned lookers = std::min(kMaxLookers, cores ? cores : 1u);
  if (names.size() < kOverlapFrom || lookers < 2 || !folder.Ops().CallsMayOverlap()) {
    for (std::size_t i = 0; i < names.size(); ++i) lookAt(i);
    return;
  }
  if (attributes) folder.IsFat();  // learnt once here, not by the threads at once
  // Interleaved slices keep the answers in place: what follows reads them in its own order.
  std::vector<std::exception_ptr> failures(lookers);
  std::vector<std::thread> threads;
  const auto slice = [&](unsigned t) {
    try {
      for (std::size_t i = t; i < names.size(); i += lookers) lookAt(i);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  for (unsigned t = 1; t < lookers; ++t) {
    try {
      threads.emplace_back(slice, t);
    } catch (const std::system_error&) {
      break;  // no thread to be had: this one does the rest
    }
  }
  for (unsigned t = static_cast<unsigned>(threads.size()) + 1; t < lookers; ++t) slice(t);
  slice(0);
  for (std::thread& th : threads) th.join();
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
}

// Reads and sorts one folder. Returns 0 or the errno of the listing; `cut` tells a listing that
// failed after some entries had come.
int ReadLevelImpl(const Folder& folder, const WalkOptions& options, int depth,
                  const std::string& relDos, TreeWalker::Level& level, bool& cut,
                  std::vector<std::pair<TreeEntry, int>>* failedStats) {
  std::vector<RawEntry> raw;
  const int err = folder.Ops().ListDirFd(folder.Fd(), raw);
  cut = err != 0 && !raw.empty();
  if (err) return err;
  std::vector<std::string> names;
  names.reserve(raw.size());
  for (RawEntry& r : raw) names.push_back(std::move(r.name));
  std::vector<std::string> shown = ShownNames(names);
  std::vector<std::string> folded(names.size());
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    folded[i] = FoldCase(shown[i]);
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (const int c = folded[a].compare(folded[b])) return c < 0;
    return names[a] < names[b];
  });
  std::vector<Look> looks(names.size());
  LookAtAll(folder, names, options.attributes, looks);
  for (std::size_t i : order) {
    TreeEntry e;
    e.folder = &folder;
    e.name = std::move(names[i]);
    e.dosName = std::move(shown[i]);
    e.depth = depth;
    e.relDos = JoinRel(relDos, e.dosName);
    if (const int se = looks[i].error) {
      if (se == ENOENT) continue;  // gone since the folder was read
      if (failedStats) failedStats->emplace_back(std::move(e), se);
      continue;
    }
    e.st = looks[i].st;
    e.attributes = looks[i].attributes;
    if (e.st.kind == NodeKind::kDirectory || OnOtherMount(folder.Self(), e.st))
      level.folders.push_back(std::move(e));
    else
      level.entries.push_back(std::move(e));
  }
  return 0;
}

}  // namespace

TreeWalker::Level TreeWalker::ReadLevel(const Folder& folder, int depth, const std::string& relDos) const {
  Level level;
  bool cut = false;
  if (int e = ReadLevelImpl(folder, options_, depth, relDos, level, cut, nullptr)) ThrowErrno(e, true);
  return level;
}

bool TreeWalker::Walk(const Folder& parent, const std::string& name, TreeVisitor& visitor) {
  TreeEntry root;
  root.folder = &parent;
  root.name = name;
  root.dosName = ShownNames({name}).front();
  if (int e = parent.StatChild(name, root.st)) {
    return visitor.OnProblem(root, Problem::kHostError, DosError(ErrnoToDosError(e, true))) != Step::kStop;
  }
  if (options_.attributes) root.attributes = parent.Attributes(name, root.st);
  if (OnOtherMount(parent.Self(), root.st))
    return visitor.OnProblem(root, Problem::kMountPoint, DosError(kPathFileAccessError)) != Step::kStop;
  if (root.st.kind != NodeKind::kDirectory)
    return visitor.OnProblem(root, Problem::kSwapped, DosError(kPathFileAccessError)) != Step::kStop;
  return VisitFolderEntry(parent, root, visitor);
}

bool TreeWalker::WalkInside(const Folder& folder, TreeVisitor& visitor) {
  TreeEntry self;
  self.self = &folder;
  self.st = folder.Self();
  Level level;
  if (!ReadOrReport(folder, self, level, visitor)) return !stopped_;
  return WalkLevel(folder, self, level, visitor);
}

bool TreeWalker::ReadOrReport(const Folder& folder, const TreeEntry& self, Level& level, TreeVisitor& visitor) {
  bool cut = false;
  stopped_ = false;
  std::vector<std::pair<TreeEntry, int>> failed;
  if (int e = ReadLevelImpl(folder, options_, self.depth + 1, self.relDos, level, cut, &failed)) {
    stopped_ = visitor.OnProblem(self, cut ? Problem::kListingCut : Problem::kHostError,
                                 DosError(ErrnoToDosError(e, true))) == Step::kStop;
    return false;
  }
  for (auto& [entry, err] : failed) {
    if (visitor.OnProblem(entry, Problem::kHostError, DosError(ErrnoToDosError(err))) == Step::kStop) {
      stopped_ = true;
      return false;
    }
  }
  return true;
}

bool TreeWalker::VisitFolderEntry(const Folder& parent, TreeEntry& entry, TreeVisitor& visitor) {
  Folder child;
  try {
    child = parent.OpenChild(entry.name, &entry.st);
  } catch (const DosError& e) {
    const Problem why = e.number() == kPathFileAccessError ? Problem::kSwapped : Problem::kHostError;
    return visitor.OnProblem(entry, why, e) != Step::kStop;
  }
  entry.self = &child;
  // A folder is entered only once it could be read: one that cannot is passed over whole.
  Level level;
  if (!ReadOrReport(child, entry, level, visitor)) return !stopped_;
  const Step enter = visitor.EnterFolder(entry);
  if (enter == Step::kStop) return false;
  if (enter == Step::kSkip) return true;
  if (!WalkLevel(child, entry, level, visitor)) return false;
  return visitor.LeaveFolder(entry) != Step::kStop;
}

bool TreeWalker::WalkLevel(const Folder& folder, const TreeEntry& self, Level& level, TreeVisitor& visitor) {
  const auto entries = [&]() {
    if (visitor.BeforeEntries(self, level.entries.size()) == Step::kStop) return false;
    for (TreeEntry& e : level.entries)
      if (visitor.Visit(e) == Step::kStop) return false;
    return true;
  };
  const auto folders = [&]() {
    const auto one = [&](TreeEntry& e) {
      if (OnOtherMount(folder.Self(), e.st))
        return visitor.OnProblem(e, Problem::kMountPoint, DosError(kPathFileAccessError)) != Step::kStop;
      return VisitFolderEntry(folder, e, visitor);
    };
    if (options_.reverseFolders) {
      for (auto it = level.folders.rbegin(); it != level.folders.rend(); ++it)
        if (!one(*it)) return false;
    } else {
      for (TreeEntry& e : level.folders)
        if (!one(e)) return false;
    }
    return true;
  };
  if (options_.order == WalkOptions::Order::kEntriesFirst) return entries() && folders();
  return folders() && entries();
}

}  // namespace zx::dosfs
