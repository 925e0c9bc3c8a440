#include "platform/dosfs/tree_walker.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/dosfs/dos_names.h"
#include "platform/dosfs/wildcard.h"

namespace zx::dosfs {
namespace {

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

// The processors, asked once: the C library reads a file of the kernel's for it every time.
unsigned Cores() {
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

// Looks at the entries whose `wanted` is set (all when it is empty).
void LookAtAll(const Folder& folder, const std::vector<std::string>& names, const std::vector<char>& wanted,
               bool attributes, std::vector<Look>& looks) {
  const auto lookAt = [&](std::size_t i) {
    if (!wanted.empty() && !wanted[i]) return;
    Look& l = looks[i];
    l.error = folder.StatChild(names[i], l.st);
    if (l.error == 0 && attributes) l.attributes = folder.Attributes(names[i], l.st);
  };
  const unsigned lookers = std::min(kMaxLookers, Cores());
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
int ReadLevelImpl(const Folder& folder, const WalkOptions& options, int depth, const TreeEntry* holder,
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
    if (options.paths) e.up = holder;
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

std::string TreeEntry::RelDos() const {
  // The root (depth 0) gives no name of its own.
  std::vector<const std::string*> names;
  std::size_t size = 0;
  for (const TreeEntry* e = this; e && e->depth > 0; e = e->up) {
    names.push_back(&e->dosName);
    size += e->dosName.size() + 1;
  }
  std::string rel;
  rel.reserve(size);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!rel.empty()) rel += '\\';
    rel += **it;
  }
  return rel;
}

TreeWalker::Level TreeWalker::ReadLevel(const Folder& folder, int depth, const TreeEntry* holder) const {
  Level level;
  bool cut = false;
  if (int e = ReadLevelImpl(folder, options_, depth, holder, level, cut, nullptr)) ThrowErrno(e, true);
  return level;
}

// A folder opened and read, with what failed on the way, for the walk to report when it comes
// to it.
struct TreeWalker::Prepared {
  std::unique_ptr<Frame> frame;
  std::optional<DosError> openError;
  int listError = 0;
  bool cut = false;
  std::vector<std::pair<TreeEntry, int>> failed;
  std::exception_ptr thrown;  // anything else the reading threw, for the walking thread
};

// The workers that read folders ahead of the walk. Only the walking thread asks, takes and
// cancels; a worker only runs Prepare, which reads and never changes anything.
class TreeWalker::ReadAhead {
 public:
  struct Job {
    const Folder* parent = nullptr;
    TreeEntry entry;
    Prepared result;
    enum class State { kQueued, kRunning, kDone } state = State::kQueued;
  };

  ReadAhead(const TreeWalker& walker, unsigned workers) : walker_(walker), workers_(workers) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closing_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Folders asked for and not yet taken: each holds a descriptor and a listing.
  std::size_t Outstanding() const { return outstanding_; }
  std::size_t Budget() const { return 4 * PerFolder(); }
  // Ahead of the walk per folder: its next subfolders, one for each worker.
  std::size_t PerFolder() const { return workers_; }

  std::unique_ptr<Job> Ask(const Folder& parent, const TreeEntry& entry) {
    auto job = std::make_unique<Job>();
    job->parent = &parent;
    job->entry = entry;
    if (threads_.empty() && !noThreads_) Start();
    ++outstanding_;
    if (noThreads_) return job;  // read when taken
    {
      std::lock_guard<std::mutex> lock(mu_);
      queue_.push_back(job.get());
    }
    wake_.notify_one();
    return job;
  }

  // What was read for the job; read here and now if no worker has started on it.
  Prepared Take(Job& job) {
    --outstanding_;
    if (Settle(job)) walker_.Prepare(*job.parent, std::move(job.entry), job.result);
    return std::move(job.result);
  }

  // No worker has the job or will take it (it is dropped after this).
  void Cancel(Job& job) {
    --outstanding_;
    Settle(job);
  }

 private:
  void Start() {
    for (unsigned t = 0; t < workers_; ++t) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // no thread to be had: the ones started do it
      }
    }
    noThreads_ = threads_.empty();
  }

  // Waits for a worker that has the job; true when it was still queued (taken off the queue).
  bool Settle(Job& job) {
    std::unique_lock<std::mutex> lock(mu_);
    if (job.state == Job::State::kQueued) {
      const auto it = std::find(queue_.begin(), queue_.end(), &job);
      if (it != queue_.end()) queue_.erase(it);
      return true;
    }
    done_.wait(lock, [&] { return job.state == Job::State::kDone; });
    return false;
  }

  void Work() {
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock<std::mutex> lock(mu_);
        wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        job = queue_.front();
        queue_.pop_front();
        job->state = Job::State::kRunning;
      }
      try {
        walker_.Prepare(*job->parent, std::move(job->entry), job->result);
      } catch (...) {
        job->result.thrown = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        job->state = Job::State::kDone;
      }
      done_.notify_all();
    }
  }

  const TreeWalker& walker_;
  const unsigned workers_;
  std::mutex mu_;
  std::condition_variable wake_, done_;
  std::deque<Job*> queue_;
  std::vector<std::thread> threads_;
  bool closing_ = false;
  bool noThreads_ = false;
  std::size_t outstanding_ = 0;
};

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
  // Subfolders being read ahead, by the place they are taken in, in that order.
  std::deque<std::pair<std::size_t, std::unique_ptr<ReadAhead::Job>>> ahead;
  std::size_t asked = 0;  // places asked for so far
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
  std::unique_ptr<Frame> frame;
  if (!OpenFrame(parent, std::move(root), frame, visitor)) return !stopped_;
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
  std::vector<std::pair<TreeEntry, int>> failed;
  const int e = ReadLevelImpl(folder, options_, self.depth + 1, &self, level, cut, &failed);
  return ReportRead(self, e, cut, failed, visitor);
}

bool TreeWalker::ReportRead(const TreeEntry& self, int err, bool cut,
                            std::vector<std::pair<TreeEntry, int>>& failed, TreeVisitor& visitor) {
  stopped_ = false;
  if (err) {
    stopped_ = visitor.OnProblem(self, cut ? Problem::kListingCut : Problem::kHostError,
                                 DosError(ErrnoToDosError(err, true))) == Step::kStop;
    return false;
  }
  for (auto& [entry, e] : failed) {
    if (visitor.OnProblem(entry, Problem::kHostError, DosError(ErrnoToDosError(e))) == Step::kStop) {
      stopped_ = true;
      return false;
    }
  }
  return true;
}

void TreeWalker::Prepare(const Folder& parent, TreeEntry entry, Prepared& out) const {
  out.frame = std::make_unique<Frame>();
  Frame& frame = *out.frame;
  try {
    frame.own = parent.OpenChild(entry.name, &entry.st);
  } catch (const DosError& e) {
    out.openError = e;
    frame.entry = std::move(entry);
    return;
  }
  frame.folder = &frame.own;
  frame.entry = std::move(entry);
  frame.entry.self = &frame.own;
  out.listError = ReadLevelImpl(frame.own, options_, frame.entry.depth + 1, &frame.entry, frame.level,
                                out.cut, &out.failed);
}

bool TreeWalker::Report(Prepared& prepared, TreeVisitor& visitor) {
  stopped_ = false;
  if (prepared.thrown) std::rethrow_exception(prepared.thrown);
  Frame& frame = *prepared.frame;
  if (prepared.openError) {
    const DosError& e = *prepared.openError;
    const Problem why = e.number() == kPathFileAccessError ? Problem::kSwapped : Problem::kHostError;
    stopped_ = visitor.OnProblem(frame.entry, why, e) == Step::kStop;
    return false;
  }
  // A folder is entered only once it could be read: one that cannot is passed over whole.
  return ReportRead(frame.entry, prepared.listError, prepared.cut, prepared.failed, visitor);
}

bool TreeWalker::OpenFrame(const Folder& parent, TreeEntry entry, std::unique_ptr<Frame>& frame,
                           TreeVisitor& visitor) {
  Prepared prepared;
  Prepare(parent, std::move(entry), prepared);
  const bool ready = Report(prepared, visitor);
  frame = std::move(prepared.frame);
  return ready;
}

unsigned TreeWalker::ReadersFor(const Folder& top) {
  // A stand-in host that takes its calls in order gets them all from the walking thread.
  if (!top.Ops().CallsMayOverlap()) return 0;
  // A rotating disk would seek between the folders read at once, and one reader alone only hands
  // the walk's work from one thread to another: on a tree in the cache it measured slower than
  // none (size 1.03-1.19 x du against 0.96-1.36, a listing of every name 1.27-1.54 x find
  // against 1.00-1.06). A disk that cannot tell is read ahead.
  bool rotational = false;
  top.Ops().IsRotationalDisk(top.Self().dev, rotational);
  if (rotational) return 0;
  constexpr unsigned kMaxReaders = 8;
  return std::min(Cores(), kMaxReaders);
}

void TreeWalker::AskAhead(std::vector<std::unique_ptr<Frame>>& frames, ReadAhead& ahead) const {
  // The folders nearest the current one first; only held ones, which stay open while read in.
  const std::size_t low = frames.size() > kHeldFolders ? frames.size() - kHeldFolders : 0;
  for (std::size_t k = frames.size(); k-- > low && ahead.Outstanding() < ahead.Budget();) {
    Frame& f = *frames[k];
    const std::size_t count = f.level.folders.size();
    if (f.part >= 2 || !f.folder->IsOpen() || count == 0) continue;
    f.asked = std::max(f.asked, f.taken);
    if (f.asked < count) f.folder->IsFat();  // learnt here: the subfolders opened ahead copy it
    while (f.asked < count && f.asked < f.taken + ahead.PerFolder() && ahead.Outstanding() < ahead.Budget()) {
      const std::size_t place = f.asked++;
      const TreeEntry& e = f.level.folders[options_.reverseFolders ? count - 1 - place : place];
      if (OnOtherMount(f.folder->Self(), e.st)) continue;
      f.ahead.emplace_back(place, ahead.Ask(*f.folder, e));
    }
  }
}

void TreeWalker::LetGo(Frame& frame, ReadAhead* ahead) {
  if (ahead)
    for (auto& [place, job] : frame.ahead) ahead->Cancel(*job);
  frame.ahead.clear();
  frame.asked = frame.taken;
  frame.own = Folder();
}

bool TreeWalker::Hold(std::vector<std::unique_ptr<Frame>>& frames, std::size_t k, std::size_t& abandon,
                      TreeVisitor& visitor, ReadAhead* ahead) {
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
    if (m >= held + 1 + kHeldFolders) LetGo(*frames[m - kHeldFolders], ahead);
  }
  return true;
}

bool TreeWalker::BackUp(std::vector<std::unique_ptr<Frame>>& frames, Frame& done, TreeVisitor& visitor,
                        ReadAhead* ahead) {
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
  if (!stopped_ && !Hold(frames, frames.size() - 1, abandon, visitor, ahead)) {
    for (std::size_t k = abandon; k < frames.size(); ++k) LetGo(*frames[k], ahead);
    frames.resize(abandon);
  }
  return false;
}

bool TreeWalker::Run(std::vector<std::unique_ptr<Frame>>& frames, TreeVisitor& visitor) {
  const bool entriesFirst = options_.order == WalkOptions::Order::kEntriesFirst;
  // Declared after `frames` (the caller's): its workers are gone before any folder they read in.
  std::optional<ReadAhead> readAhead;
  if (!frames.front()->level.folders.empty())
    if (const unsigned readers = ReadersFor(*frames.front()->folder)) readAhead.emplace(*this, readers);
  ReadAhead* const ahead = readAhead ? &*readAhead : nullptr;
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
      const std::size_t place = f.taken;
      TreeEntry& e = f.level.folders[options_.reverseFolders ? count - 1 - place : place];
      ++f.taken;
      if (OnOtherMount(f.folder->Self(), e.st)) {
        if (visitor.OnProblem(e, Problem::kMountPoint, DosError(kPathFileAccessError)) == Step::kStop)
          return false;
        continue;
      }
      std::unique_ptr<Frame> child;
      bool ready = false;
      if (!f.ahead.empty() && f.ahead.front().first == place) {
        const std::unique_ptr<ReadAhead::Job> job = std::move(f.ahead.front().second);
        f.ahead.pop_front();
        Prepared prepared = ahead->Take(*job);
        AskAhead(frames, *ahead);  // the place it held goes to the next one
        ready = Report(prepared, visitor);
        child = std::move(prepared.frame);
      } else {
        if (ahead) AskAhead(frames, *ahead);
        ready = OpenFrame(*f.folder, std::move(e), child, visitor);
      }
      if (!ready) {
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
        if (&far != frames.front().get()) LetGo(far, ahead);
      }
      if (ahead) AskAhead(frames, *ahead);
      continue;
    }
    std::unique_ptr<Frame> done = std::move(frames.back());
    frames.pop_back();
    if (!frames.empty() && !BackUp(frames, *done, visitor, ahead)) {
      if (stopped_) return false;
      continue;
    }
    if (done->left && visitor.LeaveFolder(done->entry) == Step::kStop) return false;
  }
  return true;
}

}  // namespace zx::dosfs
