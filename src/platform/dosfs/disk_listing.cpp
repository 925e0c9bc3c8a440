// Reading the Disk: folder handles, finding entries, file information and the listing of a
// directory, served from the cached names while they are current.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/dosfs/disk_impl.h"

namespace zx::dosfs {
namespace {

// The file types of the entries a folder's listing gave none for (sshfs gives none), 0 where an
// entry has gone since or could not be asked. Each costs a stat, on a network drive a round trip
// to the server: where the host lets calls overlap, a few workers ask at once, relative to the
// open folder, and start on the first names read while the rest are still coming, so that little
// is left to ask once the last of them is in. The folder is held by a path handle, which asks the
// file system nothing (sshfs would open the folder on the server).
class UntypedEntries {
 public:
  UntypedEntries(HostOps& ops, std::string dir) : s_(std::make_shared<Shared>(ops, std::move(dir))) {}
  UntypedEntries(const UntypedEntries&) = delete;
  UntypedEntries& operator=(const UntypedEntries&) = delete;
  ~UntypedEntries() {
    if (!finished_) s_->Abandon();
  }

  // The reader's hook. It holds the work on its own: a read that ran out of time goes on after
  // the listing has given up on it.
  EntryBatch Feed() const {
    return [s = s_](const std::vector<RawEntry>& entries, std::size_t from) { s->Add(entries, from); };
  }

  // Once the folder is read: takes what the hook did not hear of (it keeps names of its own,
  // so the listing's may be moved after this).
  void Read(const std::vector<RawEntry>& raw) {
    s_->Read(raw);
    count_ = raw.size();
  }
  // Types what is left and waits for the workers.
  void Finish() {
    s_->Finish();
    types_.assign(count_, 0);
    for (const Shared::Item& item : s_->items) types_[item.index] = item.type;
    finished_ = true;
  }
  // The type of raw entry i, after Finish.
  mode_t TypeOf(std::uint32_t i) const { return types_[i]; }

 private:
  struct Shared : std::enable_shared_from_this<Shared> {
    struct Item {
      std::uint32_t index;  // in the listing
      std::string name;
      mode_t type = 0;
    };

    Shared(HostOps& o, std::string d) : ops(o), dir(std::move(d)), overlap(o.CallsMayOverlap()) {}

    void Add(const std::vector<RawEntry>& entries, std::size_t from) noexcept {
      try {
        std::vector<Item> batch;  // the names are copied before the workers are held up
        for (std::size_t k = from; k < entries.size(); ++k)
          if (entries[k].type == DT_UNKNOWN)
            batch.push_back(Item{static_cast<std::uint32_t>(k), entries[k].name});
        std::lock_guard lock(m);
        if (ended || from != fed) return;  // given up on, or not in step: the rest waits for Finish
        for (Item& item : batch) items.push_back(std::move(item));
        fed = entries.size();
        Grow();
        if (!batch.empty() && !threads.empty()) more.notify_all();
      } catch (...) {
        // Out of memory: what was not taken is typed at the end.
      }
    }

    void Read(const std::vector<RawEntry>& raw) {
      std::lock_guard lock(m);
      for (std::size_t k = fed; k < raw.size(); ++k)
        if (raw[k].type == DT_UNKNOWN) items.push_back(Item{static_cast<std::uint32_t>(k), raw[k].name});
      fed = raw.size();
      Grow();
      ended = true;
      more.notify_all();
    }

    void Finish() {
      std::unique_lock lock(m);
      if (fd >= 0) {
        while (next < items.size()) RunOne(lock);
        settled.wait(lock, [this] { return running == 0; });
      }
      lock.unlock();
      for (std::thread& t : threads) t.join();
      threads.clear();
      if (fd >= 0) {
        ops.Close(fd);
        fd = -1;
        return;
      }
      // No workers: one after the other, by path, in the order the names came.
      for (Item& item : items) {
        struct stat st {};
        if (ops.Lstat(JoinHost(dir, item.name), st) == 0) item.type = st.st_mode & S_IFMT;
      }
    }

    // The listing failed or ran out of time: nothing more is asked, and no one waits for a
    // question that may never come back.
    void Abandon() {
      std::lock_guard lock(m);
      ended = abandoned = true;
      for (std::thread& t : threads) t.detach();
      threads.clear();
      if (running == 0) CloseFolder();
      more.notify_all();
    }

    // Enough workers for the names so far (with the lock held).
    void Grow() {
      if (!overlap || noWorkers) return;
      const auto wanted = std::min<std::size_t>(kMaxWorkers, items.size() / kPerWorker);
      if (wanted < 2 || threads.size() >= wanted) return;
      if (fd < 0 && ops.Open(dir, O_PATH | O_DIRECTORY, 0, fd) != 0) {
        fd = -1;
        noWorkers = true;
        return;
      }
      try {
        while (threads.size() < wanted) threads.emplace_back([self = shared_from_this()] { self->Work(); });
      } catch (const std::system_error&) {
        // No more threads to be had: the ones there are, and the caller, do the rest.
        noWorkers = true;
      }
    }

    void Work() {
      std::unique_lock lock(m);
      for (;;) {
        more.wait(lock, [this] { return ended || next < items.size(); });
        if (abandoned || next >= items.size()) break;
        RunOne(lock);
      }
      if (abandoned && running == 0) CloseFolder();
    }

    // Takes the next run of names and asks for their types (the lock is let go meanwhile).
    void RunOne(std::unique_lock<std::mutex>& lock) {
      Item* run[kRun];
      const std::size_t n = std::min(kRun, items.size() - next);
      for (std::size_t i = 0; i < n; ++i) run[i] = &items[next + i];  // a deque keeps them in place
      next += n;
      ++running;
      lock.unlock();
      for (std::size_t i = 0; i < n; ++i) {
        // A name's kind is that of its inode, which never changes: the attributes the kernel
        // holds answer it without asking the server again.
        struct statx sx {};
        if (ops.StatxAt(fd, run[i]->name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                        STATX_TYPE, sx) == 0)
          run[i]->type = sx.stx_mode & S_IFMT;
      }
      lock.lock();
      if (--running == 0) settled.notify_all();
    }

    void CloseFolder() {
      if (fd >= 0) ops.Close(fd);
      fd = -1;
    }

    static constexpr std::size_t kPerWorker = 64;
    // sshfs answers with about ten threads of its own: a few more questions at once keep them
    // all busy while the folder is still being read.
    static constexpr std::size_t kMaxWorkers = 12;
    // Handed out in short runs, so that a slow entry holds up only its own run.
    static constexpr std::size_t kRun = 32;

    HostOps& ops;
    const std::string dir;
    const bool overlap;
    std::mutex m;
    std::condition_variable more;     // for the workers: names to ask about, or the end
    std::condition_variable settled;  // for the caller: no run under way
    std::deque<Item> items;           // in the order they came
    std::size_t fed = 0;              // entries of the listing the hook has taken
    std::size_t next = 0;             // the first item no one has taken
    std::size_t running = 0;          // runs taken and not done
    bool ended = false;               // no more names come
    bool abandoned = false;
    bool noWorkers = false;  // the folder could not be opened, or no more threads started
    int fd = -1;
    std::vector<std::thread> threads;
  };

  std::shared_ptr<Shared> s_;
  std::size_t count_ = 0;
  std::vector<mode_t> types_;
  bool finished_ = false;
};

}  // namespace

// ---- folder handles

Folder Disk::OpenFolder(std::string_view dosDir) const {
  const HostTarget t = impl_->Locate(*this, dosDir);
  if (!t.exists) Fail(kPathNotFound);
  return Folder::Open(*ops_, t.path);
}

std::optional<NodeStat> Disk::Identify(std::string_view dosPath, bool followLast) const {
  std::string host;
  try {
    host = ToHost(dosPath);
  } catch (const DosError&) {
    return std::nullopt;
  }
  struct statx sx {};
  const int flags = AT_NO_AUTOMOUNT | (followLast ? 0 : AT_SYMLINK_NOFOLLOW);
  if (ops_->StatxAt(AT_FDCWD, host, flags, NodeStatMask(), sx) != 0) return std::nullopt;
  NodeStat st;
  FillNodeStat(sx, st);
  return st;
}

bool Disk::SameEntry(std::string_view a, std::string_view b) const {
  const std::optional<NodeStat> x = Identify(a, false);
  const std::optional<NodeStat> y = x ? Identify(b, false) : std::nullopt;
  return x && y && x->SameEntry(*y);
}

std::optional<std::string> Disk::ExactName(const Folder& folder, std::string_view shownName) const {
  const std::string name(shownName);
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  NodeStat st{};
  if (IsRepresentable(name) && folder.StatChild(name, st) == 0) return name;
  // A look-alike form: only the folder's own list of names can say which entry it stands for.
  std::vector<RawEntry> raw;
  if (ops_->ListDirFd(folder.Fd(), raw) != 0) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(raw.size());
  for (RawEntry& r : raw) names.push_back(std::move(r.name));
  const std::vector<std::string> shown = ShownNames(names);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (shown[i] == name && !IsRepresentable(names[i])) return names[i];
  return std::nullopt;
}

// ---- queries

std::optional<std::string> Disk::FindFile(std::string_view dosPath) const {
  try {
    const HostTarget t = impl_->Locate(*this, dosPath);
    if (!t.exists || t.isRoot) return std::nullopt;
    if (S_ISREG(t.st.st_mode)) return t.shown;
    struct stat st {};
    if (S_ISLNK(t.st.st_mode) && ops_->Stat(t.path, st) == 0 && S_ISREG(st.st_mode)) return t.shown;
  } catch (const DosError&) {
  }
  return std::nullopt;
}

bool Disk::DirExists(std::string_view dosPath) const {
  try {
    ExistingDir(dosPath);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

FileInfo Disk::Info(std::string_view dosPath) const {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (!t.exists) Fail(kFileNotFound);
  FileInfo fi;
  fi.kind = t.isRoot ? EntryKind::kDirectory : impl_->KindOf(t.path, t.st);
  fi.size = S_ISDIR(t.st.st_mode) ? 0 : static_cast<std::uint64_t>(t.st.st_size);
  fi.modified = ToFileTime(t.st.st_mtim);
  fi.attributes = impl_->Attributes(t.path, t.name, fi.kind, t.st.st_mode);
  return fi;
}

void Disk::DropCaches() {
  impl_->dirs.clear();
  impl_->lastListing.reset();
}

std::vector<DirEntry> Disk::List(std::string_view dosDir) const {
  const HostTarget t = impl_->Locate(*this, dosDir);
  if (!t.exists) Fail(kPathNotFound);
  if (!t.isRoot && !IsDirKind(impl_->KindOf(t.path, t.st))) Fail(kPathNotFound);
  if (impl_->lastListing && impl_->lastListing->hostDir == t.path) {
    struct stat st {};
    if (ops_->Stat(t.path, st) == 0 && KeyOf(st) == impl_->lastListing->key) {
      std::vector<DirEntry> out = impl_->lastListing->entries;
      // Where a link leads can change without its directory changing.
      for (DirEntry& e : out) {
        if (!e.IsLink()) continue;
        struct stat target {};
        if (ops_->Stat(JoinHost(t.path, e.hostName), target) != 0) e.kind = EntryKind::kBrokenLink;
        else e.kind = S_ISDIR(target.st_mode) ? EntryKind::kLinkToDir : EntryKind::kLinkToFile;
      }
      return out;
    }
  }
  impl_->lastListing.reset();
  UntypedEntries untyped(*ops_, t.path);
  Impl::Listing l = impl_->Scan(t.path, untyped.Feed());
  untyped.Read(l.raw);
  if (l.err && l.raw.empty()) {
    untyped.Finish();
    if (l.err == ENOENT || l.err == ENOTDIR) Fail(kPathNotFound);
    ThrowErrno(l.err, true);
  }
  // The names are laid out while the workers may still be asking for types; the kinds, and what
  // is asked of the host for them, come once every type is in.
  std::vector<DirEntry> out(l.order.size());
  for (std::size_t k = 0; k < l.order.size(); ++k) {
    const std::uint32_t i = l.order[k];
    out[k].name = l.shown.empty() ? l.raw[i].name : std::move(l.shown[i]);
    out[k].hostName = std::move(l.raw[i].name);
  }
  untyped.Finish();
  std::size_t kept = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const std::uint32_t i = l.order[k];
    DirEntry& e = out[k];
    switch (l.raw[i].type) {
      case DT_REG: e.kind = EntryKind::kFile; break;
      case DT_DIR: e.kind = EntryKind::kDirectory; break;
      case DT_LNK: {
        struct stat st {};
        if (ops_->Stat(JoinHost(t.path, e.hostName), st) != 0) e.kind = EntryKind::kBrokenLink;
        else e.kind = S_ISDIR(st.st_mode) ? EntryKind::kLinkToDir : EntryKind::kLinkToFile;
        break;
      }
      case DT_UNKNOWN: {
        struct stat st {};
        st.st_mode = untyped.TypeOf(i);
        if (st.st_mode == 0) continue;  // gone since the directory was read
        // Only a link needs its path: where it leads is asked.
        if (S_ISREG(st.st_mode)) e.kind = EntryKind::kFile;
        else if (S_ISDIR(st.st_mode)) e.kind = EntryKind::kDirectory;
        else e.kind = impl_->KindOf(JoinHost(t.path, e.hostName), st);
        break;
      }
      default: e.kind = EntryKind::kOther; break;
    }
    if (kept != k) out[kept] = std::move(e);
    ++kept;
  }
  out.resize(kept);
  // Only a complete listing that no change can have slipped past is kept.
  const auto cached = impl_->dirs.find(t.path);
  if (l.err == 0 && cached != impl_->dirs.end() && !cached->second.racy)
    impl_->lastListing = Impl::LastListing{t.path, cached->second.key, out};
  return out;
}

std::vector<std::string> Disk::Subdirectories(std::string_view dosDir) const {
  std::vector<std::string> out;
  for (DirEntry& e : List(dosDir)) {
    if (e.ListsAsDirectory()) out.push_back(std::move(e.name));
  }
  return out;
}

std::vector<std::string> Disk::Files(std::string_view dosDir, std::string_view patterns, bool includeHidden,
                                     bool includeSystem) const {
  return FilesOf(dosDir, List(dosDir), patterns, includeHidden, includeSystem);
}

std::vector<std::string> Disk::FilesOf(std::string_view dosDir, const std::vector<DirEntry>& entries,
                                       std::string_view patterns, bool includeHidden,
                                       bool includeSystem) const {
  const std::vector<std::string> list = SplitPatterns(patterns);
  const bool all =
      std::any_of(list.begin(), list.end(), [](const std::string& p) { return p == "*" || p == "*.*"; });
  std::string hostDir;
  if (!includeHidden || !includeSystem) hostDir = ToHost(ExistingDir(dosDir));
  std::vector<std::string> out;
  for (const DirEntry& e : entries) {
    if (e.ListsAsDirectory()) continue;
    if (!all &&
        !std::any_of(list.begin(), list.end(), [&](const std::string& p) { return MatchOne(e.name, p); }))
      continue;
    if (!hostDir.empty()) {
      const unsigned bits = impl_->StoredBits(JoinHost(hostDir, e.hostName), e.hostName, e.kind);
      if ((!includeHidden && (bits & kHidden)) || (!includeSystem && (bits & kSystem))) continue;
    }
    out.push_back(e.name);
  }
  return out;
}

}  // namespace zx::dosfs
