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

// Looks at the entries whose `wanted` is set (all when it is empty).
void LookAtAll(const Folder& folder, const std::vector<std::string>& names, const std::vector<char>& wanted,
               bool attributes, std::vector<Look>& looks) {
  const auto lookAt = [&](std::size_t i) {
    if (!wanted.empty() && !wanted[i]) return;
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
int ReadLevelImpl(const Folder& folder, const WalkOptions& options, int depth, const std::string& relDos,
                  TreeWalker::Level& level, bool& cut, std::vector<std::pair<TreeEntry, int>>* failedStats) {
  std::vector<RawEntry> raw;
  const int err = folder.Ops().ListDirFd(folder.Fd(), raw);
  cut = err != 0 && !raw.empty();
  if (err) return err;
  std::vector<std::string> names;
  names.reserve(raw.size());
  for (RawEntry& r : raw) names.push_back(std::move(r.name));
  std::vector<std::string> shown = ShownNames(names);
  // What the listing says an entry is decides whether it must be looked at.
  std::vector<char> wanted;  // 0: passed over, 1: looked at, 2: comes by its kind alone
  if (options.select || !options.lookAtEntries) {
    wanted.assign(names.size(), 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const NodeKind kind = NodeKindOfDirentType(raw[i].type);
      if (kind == NodeKind::kUnknown || kind == NodeKind::kDirectory) continue;
      if (options.select && !options.select(shown[i])) wanted[i] = 0;
      else if (!options.lookAtEntries) wanted[i] = 2;
    }
  }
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
  std::vector<char> lookAt;
  if (!wanted.empty()) {
    lookAt.resize(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) lookAt[i] = wanted[i] == 1;
  }
  LookAtAll(folder, names, lookAt, options.attributes, looks);
  for (std::size_t i : order) {
    if (!wanted.empty() && wanted[i] == 0) continue;
    if (!wanted.empty() && wanted[i] == 2) {
      looks[i].st.kind = NodeKindOfDirentType(raw[i].type);
      looks[i].st.dev = folder.Self().dev;
      looks[i].st.ino = raw[i].ino;
      looks[i].st.mountId = folder.Self().mountId;
      looks[i].st.listedOnly = true;
      if (options.attributes) looks[i].attributes = folder.Attributes(names[i], looks[i].st);
    }
    TreeEntry e;
    e.folder = &folder;
    e.name = std::move(names[i]);
    e.dosName = std::move(shown[i]);
    e.depth = depth;
    if (options.paths) e.relDos = JoinRel(relDos, e.dosName);
    if (const int se = looks[i].error) {
      if (se == ENOENT) continue;  // gone since the folder was read
      if (failedStats) failedStats->emplace_back(std::move(e), se);
      continue;
    }
    e.st = looks[i].st;
    e.attributes = looks[i].attributes;
    if (e.st.kind == NodeKind::kDirectory || OnOtherMount(folder.Self(), e.st))
      level.folders.push_back(std::move(e));
    else level.entries.push_back(std::move(e));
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

// One folder of the walk, from its opening to its leaving. Frames live on the heap: the entries
// the visitor gets point at their folders, which stay where they are while a folder is let go
// and opened again.
struct TreeWalker::Frame {
  TreeEntry entry;                 // the folder itself; entry.self is `folder`
  Folder own;                      // its handle, when the walk opened it (closed while let go)
  const Folder* folder = nullptr;  // &own, or the caller's folder for WalkInside
  Level level;
  int part = 0;           // 0 and 1: the two halves of its entries in the walk's order, 2: done
  std::size_t taken = 0;  // subfolders taken so far
  bool left = true;       // LeaveFolder is due at its end (not for WalkInside's folder)
};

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
  auto frame = std::make_unique<Frame>();
  if (!OpenFrame(parent, std::move(root), *frame, visitor)) return !stopped_;
  const Step enter = visitor.EnterFolder(frame->entry);
  if (enter == Step::kStop) return false;
  if (enter == Step::kSkip) return true;
  std::vector<std::unique_ptr<Frame>> frames;
  frames.push_back(std::move(frame));
  return Run(frames, visitor);
}

bool TreeWalker::WalkInside(const Folder& folder, TreeVisitor& visitor) {
  auto frame = std::make_unique<Frame>();
  frame->folder = &folder;
  frame->left = false;
  frame->entry.self = &folder;
  frame->entry.st = folder.Self();
  if (!ReadOrReport(folder, frame->entry, frame->level, visitor)) return !stopped_;
  std::vector<std::unique_ptr<Frame>> frames;
  frames.push_back(std::move(frame));
  return Run(frames, visitor);
}

bool TreeWalker::ReadOrReport(const Folder& folder, const TreeEntry& self, Level& level,
                              TreeVisitor& visitor) {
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

bool TreeWalker::OpenFrame(const Folder& parent, TreeEntry entry, Frame& frame, TreeVisitor& visitor) {
  stopped_ = false;
  try {
    frame.own = parent.OpenChild(entry.name, &entry.st);
  } catch (const DosError& e) {
    const Problem why = e.number() == kPathFileAccessError ? Problem::kSwapped : Problem::kHostError;
    stopped_ = visitor.OnProblem(entry, why, e) == Step::kStop;
    return false;
  }
  frame.folder = &frame.own;
  frame.entry = std::move(entry);
  frame.entry.self = &frame.own;
  // A folder is entered only once it could be read: one that cannot is passed over whole.
  return ReadOrReport(frame.own, frame.entry, frame.level, visitor);
}

bool TreeWalker::Hold(std::vector<std::unique_ptr<Frame>>& frames, std::size_t k, std::size_t& abandon,
                      TreeVisitor& visitor) {
  if (frames[k]->folder->IsOpen()) return true;
  std::size_t held = k;
  while (held > 0 && !frames[held]->folder->IsOpen()) --held;  // the root is never let go
  for (std::size_t m = held + 1; m <= k; ++m) {
    Frame& f = *frames[m];
    try {
      // By name from the folder above, never through a link, and it must be the very folder
      // walked before: a folder renamed or swapped meanwhile is not taken for it.
      f.own = frames[m - 1]->folder->OpenChild(f.entry.name, &f.entry.st);
    } catch (const DosError& e) {
      abandon = m;
      TreeEntry at = f.entry;
      at.self = nullptr;
      stopped_ = visitor.OnProblem(at, Problem::kSwapped, e) == Step::kStop;
      return false;
    }
    // Only the last ones of the way down stay open.
    if (m >= held + 1 + kHeldFolders) frames[m - kHeldFolders]->own = Folder();
  }
  return true;
}

bool TreeWalker::BackUp(std::vector<std::unique_ptr<Frame>>& frames, Frame& done, TreeVisitor& visitor) {
  Frame& up = *frames.back();
  if (up.folder->IsOpen()) return true;
  try {
    const std::string& below = done.folder->HostPath();
    const std::size_t cut = below.rfind('/');
    up.own = done.folder->OpenParent(up.entry.st,
                                     cut == 0 || cut == std::string::npos ? "/" : below.substr(0, cut));
    return true;
  } catch (const DosError& e) {
    // `done` was moved out of the folder it was walked in (or that one swapped): its name there
    // may stand for something else now.
    stopped_ = visitor.OnProblem(done.entry, Problem::kSwapped, e) == Step::kStop;
  }
  std::size_t abandon = 0;
  if (!stopped_ && !Hold(frames, frames.size() - 1, abandon, visitor)) frames.resize(abandon);
  return false;
}

bool TreeWalker::Run(std::vector<std::unique_ptr<Frame>>& frames, TreeVisitor& visitor) {
  const bool entriesFirst = options_.order == WalkOptions::Order::kEntriesFirst;
  while (!frames.empty()) {
    Frame& f = *frames.back();
    if (f.part < 2 && (f.part == 0) == entriesFirst) {
      if (visitor.BeforeEntries(f.entry, f.level.entries.size()) == Step::kStop) return false;
      for (TreeEntry& e : f.level.entries)
        if (visitor.Visit(e) == Step::kStop) return false;
      f.level.entries = {};
      ++f.part;
      continue;
    }
    if (f.part < 2) {
      const std::size_t count = f.level.folders.size();
      if (f.taken == count) {
        f.level.folders = {};
        ++f.part;
        continue;
      }
      TreeEntry& e = f.level.folders[options_.reverseFolders ? count - 1 - f.taken : f.taken];
      ++f.taken;
      if (OnOtherMount(f.folder->Self(), e.st)) {
        if (visitor.OnProblem(e, Problem::kMountPoint, DosError(kPathFileAccessError)) == Step::kStop)
          return false;
        continue;
      }
      auto child = std::make_unique<Frame>();
      if (!OpenFrame(*f.folder, std::move(e), *child, visitor)) {
        if (stopped_) return false;
        continue;
      }
      const Step enter = visitor.EnterFolder(child->entry);
      if (enter == Step::kStop) return false;
      if (enter == Step::kSkip) continue;
      frames.push_back(std::move(child));
      // Only the folders nearest this one stay open (and the root): the others are opened again
      // on the way back up.
      if (frames.size() > kHeldFolders + 1) {
        Frame& far = *frames[frames.size() - 1 - kHeldFolders];
        if (&far != frames.front().get()) far.own = Folder();
      }
      continue;
    }
    std::unique_ptr<Frame> done = std::move(frames.back());
    frames.pop_back();
    if (!frames.empty() && !BackUp(frames, *done, visitor)) {
      if (stopped_) return false;
      continue;
    }
    if (done->left && visitor.LeaveFolder(done->entry) == Step::kStop) return false;
  }
  return true;
}

}  // namespace zx::dosfs
