// Reading the Disk: folder handles, finding entries, file information and the listing of a
// directory, served from the cached names while they are current.
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/dosfs/disk_impl.h"

namespace zx::dosfs {
namespace {

// The file types of the entries a folder's listing gave none for (sshfs gives none), 0 where an
// entry has gone since. Each costs a stat, on a network drive a round trip to the server: where
// the host lets calls overlap, a few workers ask at once, relative to the open folder, and
// start while the names are still being sorted. The folder is held by a path handle, which asks
// the file system nothing (sshfs would open the folder on the server).
class UntypedEntries {
 public:
  UntypedEntries(HostOps& ops, std::string dir) : ops_(ops), dir_(std::move(dir)) {}
  UntypedEntries(const UntypedEntries&) = delete;
  UntypedEntries& operator=(const UntypedEntries&) = delete;
  ~UntypedEntries() { Join(); }

  void Start(const std::vector<RawEntry>& raw) {
    raw_ = raw.data();
    types_.assign(raw.size(), 0);
    for (std::uint32_t i = 0; i < raw.size(); ++i)
      if (raw[i].type == DT_UNKNOWN) untyped_.push_back(i);
    const auto workers =
        static_cast<unsigned>(std::min<std::size_t>(kMaxWorkers, untyped_.size() / kPerWorker));
    if (workers < 2 || !ops_.CallsMayOverlap() || ops_.Open(dir_, O_PATH | O_DIRECTORY, 0, fd_) != 0) {
      fd_ = -1;
      return;
    }
    try {
      for (unsigned w = 0; w < workers; ++w) pool_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: the ones there are, and the caller, do the rest.
    }
  }

  // Types what the workers have not, and waits for them: before the names are touched.
  void Finish() {
    if (joined_ || !raw_) return;
    if (fd_ >= 0) {
      Work();
    } else {
      for (std::uint32_t u : untyped_) {
        struct stat st {};
        if (ops_.Lstat(JoinHost(dir_, raw_[u].name), st) == 0) types_[u] = st.st_mode & S_IFMT;
      }
    }
    Join();
  }
  // The type of raw entry i, after Finish.
  mode_t TypeOf(std::uint32_t i) const { return types_[i]; }

 private:
  static constexpr std::size_t kPerWorker = 64;
  static constexpr unsigned kMaxWorkers = 8;
  // Handed out in short runs, so that a slow entry holds up only its own run.
  static constexpr std::size_t kRun = 32;

  void Work() {
    for (;;) {
      const std::size_t from = next_.fetch_add(kRun);
      if (from >= untyped_.size()) return;
      const std::size_t to = std::min(untyped_.size(), from + kRun);
      for (std::size_t k = from; k < to; ++k) {
        const std::uint32_t u = untyped_[k];
        // A name's kind is that of its inode, which never changes: the attributes the kernel
        // holds answer it without asking the server again.
        struct statx sx {};
        if (ops_.StatxAt(fd_, raw_[u].name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                         STATX_TYPE, sx) == 0)
          types_[u] = sx.stx_mode & S_IFMT;
      }
    }
  }

  void Join() {
    for (std::thread& t : pool_) t.join();
    pool_.clear();
    if (fd_ >= 0) ops_.Close(fd_);
    fd_ = -1;
    joined_ = true;
  }

  HostOps& ops_;
  std::string dir_;
  const RawEntry* raw_ = nullptr;
  std::vector<std::uint32_t> untyped_;
  std::vector<mode_t> types_;
  std::atomic<std::size_t> next_{0};
  std::vector<std::thread> pool_;
  int fd_ = -1;
  bool joined_ = false;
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
  Impl::Listing l = impl_->Scan(t.path, [&](const std::vector<RawEntry>& raw) { untyped.Start(raw); });
  untyped.Finish();
  if (l.err && l.raw.empty()) {
    if (l.err == ENOENT || l.err == ENOTDIR) Fail(kPathNotFound);
    ThrowErrno(l.err, true);
  }
  std::vector<DirEntry> out;
  out.reserve(l.order.size());
  for (std::uint32_t i : l.order) {
    RawEntry& r = l.raw[i];
    DirEntry e;
    switch (r.type) {
      case DT_REG: e.kind = EntryKind::kFile; break;
      case DT_DIR: e.kind = EntryKind::kDirectory; break;
      case DT_LNK: {
        struct stat st {};
        if (ops_->Stat(JoinHost(t.path, r.name), st) != 0) e.kind = EntryKind::kBrokenLink;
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
        else e.kind = impl_->KindOf(JoinHost(t.path, r.name), st);
        break;
      }
      default: e.kind = EntryKind::kOther; break;
    }
    e.name = l.shown.empty() ? r.name : std::move(l.shown[i]);
    e.hostName = std::move(r.name);
    out.push_back(std::move(e));
  }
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
