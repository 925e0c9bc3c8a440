#include "platform/dosfs/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "platform/dosfs/dos_names.h"
#include "platform/dosfs/utf8.h"
#include "platform/dosfs/wildcard.h"

namespace zx::dosfs {
namespace {

constexpr std::size_t kMaxPath = 4096;
// A host name holds at most 255 bytes; its look-alike form up to three times as many.
constexpr std::size_t kMaxComponent = 3 * 255 + 8;
const std::string& kDosAttrib = kDosAttribName;
constexpr std::size_t kMaxCachedDirs = 64;

[[noreturn]] void Fail(int number) { throw DosError(number); }

bool IsControl(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F); }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string NormalizeHost(std::string_view p) { return NormalizeHostPath(p); }

bool IsUnder(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

FileTime ToFileTime(const timespec& ts) {
  return FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

timespec ToTimespec(FileTime t) {
  const long long ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  long long sec = ns / 1000000000LL;
  long long rem = ns % 1000000000LL;
  if (rem < 0) {
    rem += 1000000000LL;
    --sec;
  }
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(rem);
  return ts;
}

long long Nanos(const timespec& ts) { return ts.tv_sec * 1000000000LL + ts.tv_nsec; }

unsigned DefaultStoredBits(std::string_view name, EntryKind kind) {
  return dosfs::DefaultStoredBits(name, kind == EntryKind::kFile || kind == EntryKind::kLinkToFile);
}

bool IsLinkKind(EntryKind k) {
  return k == EntryKind::kLinkToDir || k == EntryKind::kLinkToFile || k == EntryKind::kBrokenLink;
}

bool IsDirKind(EntryKind k) { return k == EntryKind::kDirectory || k == EntryKind::kLinkToDir; }

// Identity and change stamps of a directory: a cached listing stays valid while all of them do.
struct DirKey {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtim{};
  timespec ctim{};
  bool operator==(const DirKey& o) const {
    return dev == o.dev && ino == o.ino && mtim.tv_sec == o.mtim.tv_sec &&
           mtim.tv_nsec == o.mtim.tv_nsec && ctim.tv_sec == o.ctim.tv_sec &&
           ctim.tv_nsec == o.ctim.tv_nsec;
  }
};

DirKey KeyOf(const struct stat& st) { return DirKey{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim}; }

// How long a change stays within the time stamp granularity of a directory's file system.
std::chrono::nanoseconds RaceMargin(const DirKey& k) {
  const bool coarse = k.mtim.tv_nsec == 0 && k.ctim.tv_nsec == 0;
  return std::chrono::nanoseconds(coarse ? 2500000000LL : 100000000LL);
}

// A change made within the time stamp granularity before a scan could be followed by another
// one that leaves the stamps as they are; such a listing is not trusted again.
bool IsRacy(const DirKey& k, std::chrono::system_clock::time_point scanStart) {
  const long long newest = std::max(Nanos(k.mtim), Nanos(k.ctim));
  const long long start =
      std::chrono::duration_cast<std::chrono::nanoseconds>(scanStart.time_since_epoch()).count();
  return newest + RaceMargin(k).count() > start;
}

struct Parsed {
  char drive = 'C';
  std::vector<std::string> comps;
};

std::string FormatDos(char drive, const std::vector<std::string>& comps) {
  std::string out{drive, ':', '\\'};
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (i) out += '\\';
    out += comps[i];
  }
  return out;
}

void ValidateText(std::string_view p) {
  if (p.empty() || p.size() > kMaxPath) Fail(kBadFileName);
  std::size_t i = 0;
  while (i < p.size()) {
    char32_t cp;
    if (!utf8::Decode(p, i, cp) || IsControl(cp)) Fail(kBadFileName);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// Where a DOS path lands on the host.
struct HostTarget {
  std::string dir;    // host folder that holds the last component (the root itself for a root)
  std::string given;  // the last component as given
  std::string name;   // its stored name when it exists, else as given; empty for a root
  std::string shown;  // the name as the DOS view shows it
  std::string path;   // the host path
  std::string dos;    // full DOS path, existing components in their stored case
  bool exists = false;
  bool isRoot = false;
  struct stat st{};   // lstat of path when it exists
};

struct Disk::Impl {
  explicit Impl(HostOps& o) : ops(o) {}

  struct CachedDir {
    DirKey key;
    bool racy = false;
    // A racy listing that the Disk's own changes have kept in step is trusted until this
    // moment and read again after it: files copied one by one into a fresh directory would
    // otherwise rescan it for every file.
    bool keptInStep = false;
    std::chrono::system_clock::time_point recheckAt{};
    bool collisions = false;  // some names differ only in case
    std::unordered_map<std::string, std::string> byFolded;
    std::vector<std::pair<std::string, std::string>> pending;  // (folded, name), sorted
    // The shown (look-alike) name of every host name the DOS view cannot show as it is.
    std::unordered_map<std::string, std::string> shownOf;
  };

  HostOps& ops;
  // Calls that may meet a dead network go through the drive table, with its time limit.
  DriveTable* drives = nullptr;
  std::map<char, std::string> canonicalRoots;
  std::unordered_map<std::string, CachedDir> dirs;

  // The last directory listed, kept while its stamps say nothing changed: a pane reads the
  // same directory for its subdirectories and for its files one after the other.
  struct LastListing {
    std::string hostDir;
    DirKey key;
    std::vector<DirEntry> entries;
  };
  std::optional<LastListing> lastListing;

  struct Listing {
    std::vector<RawEntry> raw;
    std::vector<std::string> shown;     // per raw entry: the name as the DOS view shows it
    std::vector<std::string> folded;    // per raw entry: the shown name folded
    std::vector<std::uint32_t> order;   // every entry, sorted without regard to case
    int err = 0;
  };

  // Reads a directory once and keeps its names for case-insensitive lookups.
  Listing Scan(const std::string& hostDir) {
    Listing l;
    dirs.erase(hostDir);
    struct stat before{}, after{};
    if (int e = drives->Stat(hostDir, before)) {
      if (e == ETIMEDOUT) throw DosError(kDiskNotReady);
      l.err = e;
      return l;
    }
    const auto start = ops.Now();
    l.err = drives->ListDir(hostDir, l.raw);
    if (l.err == ETIMEDOUT) throw DosError(kDiskNotReady);
    const bool stable = drives->Stat(hostDir, after) == 0 && KeyOf(before) == KeyOf(after);
    l.folded.resize(l.raw.size());
    l.order.reserve(l.raw.size());
    bool mapped = false;
    for (const RawEntry& r : l.raw) mapped = mapped || !Disk::IsRepresentable(r.name);
    if (mapped) {
      std::vector<std::string> names;
      names.reserve(l.raw.size());
      for (const RawEntry& r : l.raw) names.push_back(r.name);
      l.shown = ShownNames(names);
    }
    for (std::uint32_t i = 0; i < l.raw.size(); ++i) {
      l.folded[i] = FoldCase(mapped ? l.shown[i] : l.raw[i].name);
      l.order.push_back(i);
    }
    std::sort(l.order.begin(), l.order.end(), [&](std::uint32_t a, std::uint32_t b) {
      if (const int c = l.folded[a].compare(l.folded[b])) return c < 0;
      return l.raw[a].name < l.raw[b].name;
    });
    if (l.err != 0 && l.raw.empty()) return l;

    if (dirs.size() >= kMaxCachedDirs) dirs.clear();
    CachedDir& cd = dirs[hostDir];
    cd.key = KeyOf(before);
    cd.racy = l.err != 0 || !stable || IsRacy(cd.key, start);
    cd.keptInStep = false;
    cd.recheckAt = start + RaceMargin(cd.key);
    // The lookup table is built when a lookup first needs it, so a listing alone stays cheap.
    cd.pending.reserve(l.order.size());
    for (std::uint32_t i : l.order) cd.pending.emplace_back(l.folded[i], l.raw[i].name);
    cd.shownOf.clear();
    if (mapped) {
      for (std::uint32_t i = 0; i < l.raw.size(); ++i)
        if (l.shown[i] != l.raw[i].name) cd.shownOf.emplace(l.raw[i].name, l.shown[i]);
    }
    return l;
  }

  bool Trusted(const CachedDir& cd) const {
    return !cd.racy || (cd.keptInStep && ops.Now() < cd.recheckAt);
  }

  static void Materialize(CachedDir& cd) {
    if (cd.pending.empty()) return;
    cd.byFolded.reserve(cd.pending.size());
    for (auto& [folded, name] : cd.pending) {
      // Sorted input: the first of several names that differ only in case wins.
      if (!cd.byFolded.emplace(std::move(folded), std::move(name)).second) cd.collisions = true;
    }
    cd.pending.clear();
    cd.pending.shrink_to_fit();
  }

  // The cached names of a directory, read again when it may have changed.
  const CachedDir* Names(const std::string& hostDir, int& err) {
    auto it = dirs.find(hostDir);
    if (it != dirs.end() && Trusted(it->second)) {
      struct stat st{};
      if (ops.Stat(hostDir, st) == 0 && KeyOf(st) == it->second.key) {
        Materialize(it->second);
        return &it->second;
      }
    }
    Listing l = Scan(hostDir);
    it = dirs.find(hostDir);
    if (it == dirs.end()) {
      err = l.err ? l.err : EIO;
      return nullptr;
    }
    Materialize(it->second);
    return &it->second;
  }

  // The stored name of `comp` in hostDir: the exact name first, then the entry whose shown
  // name it is without regard to case (a look-alike form leads to the host name it stands
  // for). nullopt with err ENOENT when there is none. `shown` gets the entry's shown name.
  std::optional<std::string> Find(const std::string& hostDir, const std::string& comp,
                                  struct stat& st, int& err, std::string* shown = nullptr) {
    err = ops.Lstat(JoinHost(hostDir, comp), st);
    if (err == 0) {
      if (shown) *shown = comp;
      return comp;
    }
    if (err != ENOENT) return std::nullopt;
    const std::string folded = FoldCase(comp);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const CachedDir* cd = Names(hostDir, err);
      if (cd == nullptr) return std::nullopt;
      const auto hit = cd->byFolded.find(folded);
      if (hit == cd->byFolded.end()) {
        err = ENOENT;
        return std::nullopt;
      }
      const std::string name = hit->second;
      err = ops.Lstat(JoinHost(hostDir, name), st);
      if (err == 0) {
        if (shown) {
          const auto s = cd->shownOf.find(name);
          *shown = s == cd->shownOf.end() ? name : s->second;
        }
        return name;
      }
      if (err != ENOENT) return std::nullopt;
      dirs.erase(hostDir);  // it vanished: the listing was stale after all
    }
    err = ENOENT;
    return std::nullopt;
  }

  EntryKind KindOf(const std::string& path, const struct stat& lst) {
    if (S_ISREG(lst.st_mode)) return EntryKind::kFile;
    if (S_ISDIR(lst.st_mode)) return EntryKind::kDirectory;
    if (S_ISLNK(lst.st_mode)) {
      struct stat st{};
      if (ops.Stat(path, st) != 0) return EntryKind::kBrokenLink;
      return S_ISDIR(st.st_mode) ? EntryKind::kLinkToDir : EntryKind::kLinkToFile;
    }
    return EntryKind::kOther;
  }

  // Hidden, system and archive as stored, and whether user.DOSATTRIB was there.
  unsigned StoredBits(const std::string& path, std::string_view name, EntryKind kind,
                      bool* present = nullptr, unsigned* raw = nullptr) {
    std::string value;
    std::optional<unsigned> bits;
    const int e = ops.GetXattr(path, kDosAttrib, value);
    if (e == 0) {
      bits = ParseDosAttrib(value);
    } else if ((e == ENOTSUP || e == EOPNOTSUPP) && !IsLinkKind(kind)) {
      // A disk without extended attributes may keep DOS attributes of its own (FAT).
      int fd = -1;
      if (ops.Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, fd) == 0) {
        std::uint32_t fat = 0;
        if (ops.Ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) bits = fat & kStoredBits;
        ops.Close(fd);
      }
    }
    if (present) *present = bits.has_value();
    if (raw) *raw = bits.value_or(0);
    return bits ? (*bits & kStoredBits) : DefaultStoredBits(name, kind);
  }

  unsigned Attributes(const std::string& path, std::string_view name, EntryKind kind,
                      mode_t lmode) {
    unsigned a = StoredBits(path, name, kind);
    if (IsDirKind(kind)) a |= kDirectory;
    if (!IsLinkKind(kind) && !(lmode & S_IWUSR)) a |= kReadOnly;
    return a;
  }

  // Keeps the cached names of a directory in step with a change made through the Disk: written
  // through when they were current before the change, dropped otherwise or when it failed.
  class DirChange {
   public:
    DirChange(Impl& impl, std::string dir) : impl_(impl), dir_(std::move(dir)) {
      auto it = impl_.dirs.find(dir_);
      if (it == impl_.dirs.end()) return;
      if (it->second.racy && impl_.ops.Now() >= it->second.recheckAt) {
        impl_.dirs.erase(it);
        return;
      }
      struct stat st{};
      current_ = impl_.ops.Stat(dir_, st) == 0 && KeyOf(st) == it->second.key;
      if (!current_) impl_.dirs.erase(it);
    }
    DirChange(const DirChange&) = delete;
    DirChange& operator=(const DirChange&) = delete;
    ~DirChange() {
      auto it = impl_.dirs.find(dir_);
      if (it == impl_.dirs.end()) return;
      struct stat st{};
      if (!committed_ || !current_ || impl_.ops.Stat(dir_, st) != 0) {
        impl_.dirs.erase(it);
        return;
      }
      CachedDir& cd = it->second;
      Materialize(cd);
      const auto unshowable = [](const std::string& n) { return !Disk::IsRepresentable(n); };
      // A look-alike name may move another one's "~N": the names are read afresh.
      if (!cd.shownOf.empty() || std::any_of(added_.begin(), added_.end(), unshowable) ||
          std::any_of(removed_.begin(), removed_.end(), unshowable)) {
        impl_.dirs.erase(it);
        return;
      }
      for (const std::string& name : removed_) {
        const auto hit = cd.byFolded.find(FoldCase(name));
        if (hit == cd.byFolded.end() || hit->second != name) continue;
        if (cd.collisions) {  // another spelling may have to show through now
          impl_.dirs.erase(it);
          return;
        }
        cd.byFolded.erase(hit);
      }
      for (const std::string& name : added_) {
        auto [pos, inserted] = cd.byFolded.emplace(FoldCase(name), name);
        if (!inserted && pos->second != name) {
          cd.collisions = true;
          if (name < pos->second) pos->second = name;
        }
      }
      // Another program may have changed the directory between the two stats as well, which
      // the new stamps would hide: the names are trusted only for a short while, then read
      // again.
      cd.key = KeyOf(st);
      cd.racy = true;
      cd.keptInStep = true;
      cd.recheckAt = impl_.ops.Now() + RaceMargin(cd.key);
    }
    void Added(std::string name) { added_.push_back(std::move(name)); }
    void Removed(std::string name) { removed_.push_back(std::move(name)); }
    void Commit() { committed_ = true; }

   private:
    Impl& impl_;
    std::string dir_;
    bool current_ = false;
    bool committed_ = false;
    std::vector<std::string> added_, removed_;
  };

  static Parsed Parse(const Disk& d, std::string_view dosPath, std::string_view base);
  HostTarget Locate(const Disk& d, std::string_view dosPath);
};

Parsed Disk::Impl::Parse(const Disk& d, std::string_view dosPath, std::string_view base) {
  ValidateText(dosPath);
  std::string s(dosPath);
  std::replace(s.begin(), s.end(), '/', '\\');
  std::optional<char> drive;
  std::size_t pos = 0;
  if (s.size() >= 2 && s[1] == ':') {
    if (!IsLetter(s[0])) Fail(kBadFileName);
    drive = Upper(s[0]);
    pos = 2;
  }
  const std::string_view rest = std::string_view(s).substr(pos);
  if (rest.find(':') != std::string_view::npos) Fail(kBadFileName);

  std::optional<Parsed> baseParsed;
  if (!base.empty()) baseParsed = Parse(d, base, {});
  Parsed out;
  out.drive = drive ? *drive : (baseParsed ? baseParsed->drive : d.currentDrive_);
  if (!d.drives_->Find(out.drive)) Fail(kDeviceUnavailable);
  const bool absolute = !rest.empty() && rest.front() == '\\';
  if (!absolute) {
    if (baseParsed && baseParsed->drive == out.drive) {
      out.comps = std::move(baseParsed->comps);
    } else {
      const auto cur = d.currentDirs_.find(out.drive);
      if (cur != d.currentDirs_.end()) out.comps = Parse(d, cur->second, {}).comps;
    }
  }
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t j = rest.find('\\', i);
    if (j == std::string_view::npos) j = rest.size();
    const std::string_view c = rest.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // A typed "..\..\.." past the root fails, as in DOS.
      if (out.comps.empty()) Fail(kPathNotFound);
      out.comps.pop_back();
      continue;
    }
    // Past 255 bytes only a name of look-alike forms can still stand for a host name.
    if (c.size() > kMaxComponent || (c.size() > 255 && utf8::IsAscii(c))) Fail(kBadFileName);
    out.comps.emplace_back(c);
  }
  std::size_t total = 3;
  for (const std::string& c : out.comps) total += c.size() + 1;
  if (total > kMaxPath) Fail(kBadFileName);
  return out;
}

HostTarget Disk::Impl::Locate(const Disk& d, std::string_view dosPath) {
  const Parsed p = Parse(d, dosPath, {});
  for (const std::string& c : p.comps) {
    if (HasWildcards(c)) Fail(kBadFileName);
  }
  // A share is mounted here on first use; a drive that went or does not answer is not ready.
  const std::string root = d.drives_->RootForUse(p.drive);
  HostTarget t;
  std::vector<std::string> stored;
  std::string cur = root;
  struct stat rootSt{};
  // The whole path is most often named as stored, which is also what a lookup tries first: one
  // lstat of it then stands for the walk through every component and the last one's lookup.
  if (!p.comps.empty()) {
    std::string parent = root;
    for (std::size_t i = 0; i + 1 < p.comps.size(); ++i) parent = JoinHost(parent, p.comps[i]);
    std::string path = JoinHost(parent, p.comps.back());
    const int e = d.drives_->Lstat(path, t.st);
    if (e == ETIMEDOUT) Fail(kDiskNotReady);  // a drive on a network that does not answer
    if (e == 0) {
      t.dir = std::move(parent);
      t.given = p.comps.back();
      t.exists = true;
      t.name = t.given;
      t.shown = t.given;
      t.path = std::move(path);
      t.dos = FormatDos(p.drive, p.comps);
      return t;
    }
    t.st = {};
  }
  // The directories on the way are most often named as stored: one stat of that folder then
  // stands for the walk through every component.
  if (p.comps.size() >= 2) {
    std::string parent = root;
    for (std::size_t i = 0; i + 1 < p.comps.size(); ++i) parent = JoinHost(parent, p.comps[i]);
    struct stat st{};
    if (ops.Stat(parent, st) == 0 && S_ISDIR(st.st_mode)) {
      stored.assign(p.comps.begin(), p.comps.end() - 1);
      cur = std::move(parent);
    }
  }
  if (stored.empty() && (d.drives_->Stat(root, rootSt) != 0 || !S_ISDIR(rootSt.st_mode)))
    Fail(kDiskNotReady);
  for (std::size_t i = stored.size(); i + 1 < p.comps.size(); ++i) {
    struct stat st{};
    int err = 0;
    std::string shown;
    const auto name = Find(cur, p.comps[i], st, err, &shown);
    if (!name) ThrowErrno(err, true);
    const std::string next = JoinHost(cur, *name);
    if (S_ISLNK(st.st_mode) && ops.Stat(next, st) != 0) Fail(kPathNotFound);
    if (!S_ISDIR(st.st_mode)) Fail(kPathNotFound);
    stored.push_back(shown);
    cur = next;
  }
  if (p.comps.empty()) {
    t.dir = root;
    t.path = root;
    t.isRoot = true;
    t.exists = true;
    t.st = rootSt;
    t.dos = FormatDos(p.drive, stored);
    return t;
  }
  t.dir = cur;
  t.given = p.comps.back();
  int err = 0;
  std::string shown;
  const auto name = Find(cur, t.given, t.st, err, &shown);
  if (name) {
    t.exists = true;
    t.name = *name;
  } else if (err == ENOENT) {
    t.name = t.given;
    shown = t.given;
  } else {
    ThrowErrno(err, true);
  }
  t.path = JoinHost(cur, t.name);
  t.shown = shown;
  stored.push_back(shown);
  t.dos = FormatDos(p.drive, stored);
  return t;
}

// ---------------------------------------------------------------------------------------------
// BinaryFile

BinaryFile::BinaryFile(BinaryFile&& other) noexcept : ops_(other.ops_), fd_(other.fd_) {
  other.fd_ = -1;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ops_->Close(fd_);
    ops_ = other.ops_;
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

BinaryFile::~BinaryFile() {
  if (fd_ >= 0) ops_->Close(fd_);  // failures at this point have no one to go to
}

std::uint64_t BinaryFile::Size() {
  if (fd_ < 0) Fail(kBadFileNameOrNumber);
  struct stat st{};
  if (int e = ops_->Fstat(fd_, st)) ThrowErrno(e);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t BinaryFile::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (fd_ < 0) Fail(kBadFileNameOrNumber);
  std::size_t total = 0;
  while (total < n) {
    std::size_t got = 0;
    if (int e = ops_->Pread(fd_, static_cast<char*>(buf) + total, n - total, offset + total, got))
      ThrowErrno(e);
    if (got == 0) break;
    total += got;
  }
  return total;
}

void BinaryFile::ReadExactAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (ReadAt(offset, buf, n) != n) Fail(kInputPastEnd);
}

void BinaryFile::WriteAt(std::uint64_t offset, const void* buf, std::size_t n) {
  if (fd_ < 0) Fail(kBadFileNameOrNumber);
  std::size_t total = 0;
  while (total < n) {
    std::size_t put = 0;
    if (int e = ops_->Pwrite(fd_, static_cast<const char*>(buf) + total, n - total,
                             offset + total, put))
      ThrowErrno(e);
    if (put == 0) Fail(kDeviceIoError);
    total += put;
  }
}

void BinaryFile::Sync() {
  if (fd_ < 0) Fail(kBadFileNameOrNumber);
  if (int e = ops_->Fsync(fd_)) ThrowErrno(e);
}

void BinaryFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (int e = ops_->Close(fd)) ThrowErrno(e);
}

// ---------------------------------------------------------------------------------------------
// Disk: the machine

namespace {

int ReadWholeFile(HostOps& ops, const std::string& path, std::string& text) {
  int fd = -1;
  if (int e = ops.Open(path, O_RDONLY, 0, fd)) return e;
  text.clear();
  char buf[8192];
  int err = 0;
  for (;;) {
    std::size_t got = 0;
    err = ops.Read(fd, buf, sizeof buf, got);
    if (err || got == 0) break;
    text.append(buf, got);
    if (text.size() > (1u << 20)) {  // a drive table is small; this is not one
      err = EFBIG;
      break;
    }
  }
  ops.Close(fd);
  return err;
}

int WriteWholeFile(HostOps& ops, const std::string& path, const std::string& text) {
  int fd = -1;
  if (int e = ops.Open(path, O_WRONLY | O_CREAT | O_EXCL, 0666, fd)) return e;
  int err = 0;
  for (std::size_t off = 0; off < text.size() && !err;) {
    std::size_t put = 0;
    err = ops.Write(fd, text.data() + off, text.size() - off, put);
    if (!err && put == 0) err = EIO;
    off += put;
  }
  const int closeErr = ops.Close(fd);
  return err ? err : closeErr;
}

int MakeDirs(HostOps& ops, const std::string& path) {
  struct stat st{};
  if (ops.Stat(path, st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (int e = MakeDirs(ops, path.substr(0, slash))) return e;
  }
  const int e = ops.MkDir(path, 0777);
  return e == EEXIST ? 0 : e;
}

bool SafeTableText(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return Trim(path) == path;
}

std::string AbsoluteHost(HostOps& ops, const std::string& path) {
  if (!path.empty() && path.front() == '/') return NormalizeHost(path);
  std::string cwd;
  if (ops.GetCwd(cwd) != 0) return {};
  return NormalizeHost(cwd + "/" + path);
}

}  // namespace

Disk::Disk(std::string prefix, HostOps& ops)
    : prefix_(AbsoluteHost(ops, prefix)),
      ops_(&ops),
      drives_(std::make_unique<DriveTable>(ops)),
      impl_(std::make_unique<Impl>(ops)) {
  impl_->drives = drives_.get();
  if (prefix_.empty()) Fail(kPathNotFound);
  if (int e = MakeDirs(ops, prefix_)) ThrowErrno(e, true);

  const std::string table = DriveTablePath();
  std::string text;
  int e = ReadWholeFile(ops, table, text);
  if (e == ENOENT) {
    // First run: the program's own disk C: with its Windows directory, the home, the root.
    const std::string driveC = prefix_ + "/drive_c";
    if (int m = MakeDirs(ops, driveC + "/WINDOWS")) ThrowErrno(m, true);
    std::string defaults =
        "; Zandorix drives: one line per drive, \"<letter>: <host folder>\".\n"
        "; Lines starting with \";\" or \"#\" are comments. A drive whose folder is missing\n"
        "; behaves as a drive without a disk in it.\n";
    if (SafeTableText(driveC)) defaults += "C: " + driveC + "\n";
    const auto home = ops.GetEnv("HOME");
    if (home && SafeTableText(*home)) defaults += "H: " + NormalizeHost(*home) + "\n";
    defaults += "Z: /\n";
    // Written aside and put in place without replacing, so that a second instance starting at
    // the same moment keeps the first one's table.
    const std::string temp =
        table + ".new-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() ^
                       static_cast<long long>(reinterpret_cast<std::uintptr_t>(this)));
    int w = WriteWholeFile(ops, temp, defaults);
    if (w != EEXIST) {  // EEXIST: not ours to remove
      if (!w) w = ops.RenameNoReplace(temp, table);
      if (w) ops.Unlink(temp);
    }
    if (w && w != EEXIST) ThrowErrno(w);
    e = ReadWholeFile(ops, table, text);
  }
  if (e) ThrowErrno(e);

  drives_->Load(text);
  drives_->SetMountFolder(prefix_ + "/mnt");
  for (const auto& [letter, d] : drives_->All()) {
    std::string canon;
    if (!d.root.empty() && ops.RealPath(d.root, canon) == 0 && canon != d.root)
      impl_->canonicalRoots[letter] = canon;
  }

  const std::vector<char> letters = drives_->Letters();
  if (!letters.empty() && !drives_->Find('C')) currentDrive_ = letters.front();
  std::string cwd;
  if (ops.GetCwd(cwd) == 0) {
    if (const auto dos = ToDos(cwd)) {
      try {
        const std::string dir = ExistingDir(*dos);
        currentDrive_ = dir[0];
        currentDirs_[dir[0]] = dir;
      } catch (const DosError&) {
        // not reachable through the table after all: stay at the root of C:
      }
    }
  }
}

Disk::~Disk() = default;

std::string Disk::DefaultPrefix(HostOps& ops) {
  const auto usable = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  const auto own = ops.GetEnv("ZANDORIX_PREFIX");
  if (usable(own)) return AbsoluteHost(ops, *own);
  const auto xdg = ops.GetEnv("XDG_DATA_HOME");
  // Relative values are to be ignored by the rules of that variable.
  if (usable(xdg) && xdg->front() == '/') return NormalizeHost(*xdg + "/zandorix");
  const auto home = ops.GetEnv("HOME");
  if (usable(home) && home->front() == '/') return NormalizeHost(*home + "/.local/share/zandorix");
  Fail(kPathNotFound);
}

std::string Disk::DriveTablePath() const { return prefix_ + "/drives"; }

std::vector<char> Disk::DriveLetters() const { return drives_->Letters(); }

bool Disk::HasDrive(char letter) const { return drives_->Find(letter) != nullptr; }

std::string Disk::DriveRoot(char letter) const {
  const Drive* d = drives_->Find(letter);
  if (!d) Fail(kDeviceUnavailable);
  return d->root.empty() ? d->share : d->root;
}

bool Disk::DriveReady(char letter) const {
  const Drive* d = drives_->Find(letter);
  if (!d) return false;
  // A share not mounted yet is not ready: asking starts no engine, choosing the drive does.
  return drives_->Ready(letter);
}

void Disk::FollowMounts(MachineFiles files) {
  drives_->FollowMounts(std::move(files));
  // Started in a folder of a volume that has only now got its letter: that is where we are.
  std::string cwd;
  if (ops_->GetCwd(cwd) != 0) return;
  const auto dos = ToDos(cwd);
  if (!dos || (*dos)[0] == currentDrive_) return;
  const Drive* d = drives_->Find((*dos)[0]);
  if (!d || d->key.empty()) return;
  try {
    const std::string dir = ExistingDir(*dos);
    currentDrive_ = dir[0];
    currentDirs_[dir[0]] = dir;
  } catch (const DosError&) {
  }
}

bool Disk::UpdateDrives() { return drives_->Update(); }

void Disk::SetCurrentDrive(char letter) {
  letter = Upper(letter);
  const Drive* d = drives_->Find(letter);
  if (!d) Fail(kDeviceUnavailable);
  if (d->root.empty() && !d->share.empty()) drives_->RootForUse(letter);  // the engine's reason
  if (!DriveReady(letter)) Fail(kDiskNotReady);
  currentDrive_ = letter;
}

std::string Disk::CurrentDir(char letter) const {
  letter = Upper(letter);
  if (!HasDrive(letter)) Fail(kDeviceUnavailable);
  const auto it = currentDirs_.find(letter);
  if (it != currentDirs_.end()) return it->second;
  return std::string{letter, ':', '\\'};
}

void Disk::ChDir(std::string_view dosPath) {
  const std::string dir = ExistingDir(dosPath);
  currentDirs_[dir[0]] = dir;
}

std::string Disk::FullPath(std::string_view dosPath, std::string_view base) const {
  const Parsed p = Impl::Parse(*this, dosPath, base);
  return FormatDos(p.drive, p.comps);
}

std::string Disk::ExistingDir(std::string_view dosPath, std::string_view base) const {
  const std::string full = base.empty() ? std::string(dosPath) : FullPath(dosPath, base);
  HostTarget t = impl_->Locate(*this, full);
  if (!t.exists) Fail(kPathNotFound);
  if (!t.isRoot && IsDirKind(impl_->KindOf(t.path, t.st)) == false) Fail(kPathNotFound);
  return t.dos;
}

std::string Disk::ToHost(std::string_view dosPath) const { return impl_->Locate(*this, dosPath).path; }

std::optional<std::string> Disk::ToDos(std::string_view hostPath) const {
  const std::string path = NormalizeHost(hostPath);
  if (path.empty()) return std::nullopt;
  char best = 0;
  std::size_t bestLen = 0;
  std::string bestRoot;
  const auto consider = [&](char letter, const std::string& root) {
    if (!IsUnder(path, root)) return;
    const std::size_t len = root == "/" ? 0 : root.size();
    if (best == 0 || len > bestLen) {
      best = letter;
      bestLen = len;
      bestRoot = root;
    }
  };
  for (const auto& [letter, d] : drives_->All()) {
    if (d.present && !d.root.empty()) consider(letter, d.root);
  }
  for (const auto& [letter, root] : impl_->canonicalRoots) consider(letter, root);
  if (best == 0) return std::nullopt;
  std::vector<std::string> comps;
  std::size_t i = bestLen;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string c = LookAlike(path.substr(i, j - i));
    if (c.size() > kMaxComponent) return std::nullopt;
    comps.push_back(std::move(c));
    i = j;
  }
  std::string dos = FormatDos(best, comps);
  if (dos.size() > kMaxPath) return std::nullopt;
  return dos;
}

std::string Disk::Join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  out += name;
  return out;
}

bool Disk::IsRepresentable(std::string_view hostName) { return dosfs::IsRepresentable(hostName); }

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
  struct statx sx{};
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
    struct stat st{};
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
    struct stat st{};
    if (ops_->Stat(t.path, st) == 0 && KeyOf(st) == impl_->lastListing->key) {
      std::vector<DirEntry> out = impl_->lastListing->entries;
      // Where a link leads can change without its directory changing.
      for (DirEntry& e : out) {
        if (!e.IsLink()) continue;
        struct stat target{};
        if (ops_->Stat(JoinHost(t.path, e.hostName), target) != 0)
          e.kind = EntryKind::kBrokenLink;
        else
          e.kind = S_ISDIR(target.st_mode) ? EntryKind::kLinkToDir : EntryKind::kLinkToFile;
      }
      return out;
    }
  }
  impl_->lastListing.reset();
  Impl::Listing l = impl_->Scan(t.path);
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
        struct stat st{};
        if (ops_->Stat(JoinHost(t.path, r.name), st) != 0) e.kind = EntryKind::kBrokenLink;
        else e.kind = S_ISDIR(st.st_mode) ? EntryKind::kLinkToDir : EntryKind::kLinkToFile;
        break;
      }
      case DT_UNKNOWN: {
        const std::string path = JoinHost(t.path, r.name);
        struct stat st{};
        if (ops_->Lstat(path, st) != 0) continue;  // gone since the directory was read
        e.kind = impl_->KindOf(path, st);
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

std::vector<std::string> Disk::Files(std::string_view dosDir, std::string_view patterns,
                                     bool includeHidden, bool includeSystem) const {
  return FilesOf(dosDir, List(dosDir), patterns, includeHidden, includeSystem);
}

std::vector<std::string> Disk::FilesOf(std::string_view dosDir, const std::vector<DirEntry>& entries,
                                       std::string_view patterns, bool includeHidden,
                                       bool includeSystem) const {
  const std::vector<std::string> list = SplitPatterns(patterns);
  const bool all = std::any_of(list.begin(), list.end(),
                               [](const std::string& p) { return p == "*" || p == "*.*"; });
  std::string hostDir;
  if (!includeHidden || !includeSystem) hostDir = ToHost(ExistingDir(dosDir));
  std::vector<std::string> out;
  for (const DirEntry& e : entries) {
    if (e.ListsAsDirectory()) continue;
    if (!all && !std::any_of(list.begin(), list.end(),
                             [&](const std::string& p) { return MatchOne(e.name, p); }))
      continue;
    if (!hostDir.empty()) {
      const unsigned bits = impl_->StoredBits(JoinHost(hostDir, e.hostName), e.hostName, e.kind);
      if ((!includeHidden && (bits & kHidden)) || (!includeSystem && (bits & kSystem))) continue;
    }
    out.push_back(e.name);
  }
  return out;
}

unsigned Disk::GetAttr(std::string_view dosPath) const { return Info(dosPath).attributes; }

void Disk::SetAttr(std::string_view dosPath, unsigned attributes) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (!t.exists) Fail(kFileNotFound);
  if (t.isRoot) Fail(kPathFileAccessError);
  const EntryKind kind = impl_->KindOf(t.path, t.st);
  const unsigned settable = kReadOnly | kStoredBits;
  if (IsLinkKind(kind)) {
    if ((impl_->Attributes(t.path, t.name, kind, t.st.st_mode) & settable) !=
        (attributes & settable))
      Fail(kPathFileAccessError);
    return;
  }
  {
    // A FAT disk keeps the attributes itself.
    const Folder folder = Folder::Open(*ops_, t.dir);
    if (folder.IsFat()) {
      NodeStat st{};
      if (int e = folder.StatChild(t.name, st)) ThrowErrno(e);
      return folder.SetAttributes(t.name, st, attributes);
    }
  }
  const bool readOnly = (attributes & kReadOnly) != 0;
  const unsigned wanted = attributes & kStoredBits;
  bool present = false;
  unsigned raw = 0;
  const unsigned stored = impl_->StoredBits(t.path, t.name, kind, &present, &raw);
  // Samba reads the read-only and directory bits from the attribute too: keep them in step once
  // it is there.
  const unsigned full = wanted | (readOnly ? unsigned(kReadOnly) : 0u) |
                        (IsDirKind(kind) ? unsigned(kDirectory) : 0u);
  const unsigned keepMask = kReadOnly | kStoredBits | kDirectory;
  const bool writeXattr = present ? ((raw & keepMask) != full) : (stored != wanted);

  const mode_t oldMode = t.st.st_mode & 07777;
  const mode_t newMode = readOnly ? (oldMode & ~mode_t(0222)) : (oldMode | S_IWUSR);
  // The attribute can only be written while the owner may write the file: lift read-only for
  // that moment, and set it only afterwards.
  mode_t mode = oldMode;
  const auto chmodTo = [&](mode_t m) {
    if (m == mode) return 0;
    const int e = ops_->Chmod(t.path, m);
    if (e == 0) mode = m;
    return e;
  };
  if (int e = chmodTo(writeXattr ? mode_t(newMode | S_IWUSR) : newMode))
    ThrowErrno(e);
  if (writeXattr) {
    if (int e = ops_->SetXattr(t.path, kDosAttrib, FormatDosAttrib((raw & ~keepMask) | full))) {
      chmodTo(oldMode);  // leave nothing half done
      if (e == ENOTSUP || e == EOPNOTSUPP) Fail(kPathFileAccessError);
      ThrowErrno(e);
    }
  }
  if (int e = chmodTo(newMode)) {
    if (writeXattr) {
      ops_->SetXattr(t.path, kDosAttrib,
                     FormatDosAttrib(present ? raw : stored | (IsDirKind(kind) ? unsigned(kDirectory) : 0u)));
    }
    chmodTo(oldMode);
    ThrowErrno(e);
  }
}

// ---- changes

void Disk::MkDir(std::string_view dosPath) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (t.exists) Fail(kPathFileAccessError);
  Impl::DirChange change(*impl_, t.dir);
  if (int e = ops_->MkDir(t.path, 0777)) {
    if (e == EEXIST) Fail(kPathFileAccessError);
    ThrowErrno(e, true);
  }
  change.Added(t.name);
  change.Commit();
}

void Disk::RmDir(std::string_view dosPath) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (t.isRoot) Fail(kPathFileAccessError);
  if (!t.exists || !S_ISDIR(t.st.st_mode)) Fail(kPathNotFound);
  Impl::DirChange change(*impl_, t.dir);
  if (int e = ops_->RmDir(t.path)) {
    if (e == ENOTEMPTY || e == EEXIST) Fail(kPathFileAccessError);
    ThrowErrno(e, true);
  }
  impl_->dirs.erase(t.path);
  change.Removed(t.name);
  change.Commit();
}

void Disk::RemoveFile(std::string_view dosPath) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (!t.exists) Fail(kFileNotFound);
  if (t.isRoot || S_ISDIR(t.st.st_mode)) Fail(kPathFileAccessError);
  // A DOS read-only file is not deleted until its attribute is taken away.
  if (S_ISREG(t.st.st_mode) && !(t.st.st_mode & S_IWUSR)) Fail(kPermissionDenied);
  Impl::DirChange change(*impl_, t.dir);
  if (int e = ops_->Unlink(t.path)) ThrowErrno(e);
  change.Removed(t.name);
  change.Commit();
}

void Disk::Rename(std::string_view fromDos, std::string_view toDos) {
  const HostTarget src = impl_->Locate(*this, fromDos);
  if (src.isRoot) Fail(kPathFileAccessError);
  if (!src.exists) Fail(kFileNotFound);
  const HostTarget dst = impl_->Locate(*this, toDos);
  if (dst.isRoot) Fail(kPathFileAccessError);

  const auto sameDir = [&]() {
    if (src.dir == dst.dir) return true;
    struct stat a{}, b{};
    return ops_->Stat(src.dir, a) == 0 && ops_->Stat(dst.dir, b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  };
  std::string targetPath = dst.path;
  if (dst.exists) {
    if (!(dst.name == src.name && sameDir())) Fail(kFileAlreadyExists);
    if (dst.given == src.name) return;  // the very same name: nothing to do
    targetPath = JoinHost(dst.dir, dst.given);  // only the case changes
  }
  // Moving a directory below itself; the host refuses too, but with a less telling error.
  if (S_ISDIR(src.st.st_mode) && dst.dos.size() > src.dos.size() &&
      dst.dos[src.dos.size()] == '\\' && EqualNoCase(dst.dos.substr(0, src.dos.size()), src.dos))
    Fail(kPathFileAccessError);

  Impl::DirChange fromChange(*impl_, src.dir);
  std::optional<Impl::DirChange> toChange;
  if (dst.dir != src.dir) toChange.emplace(*impl_, dst.dir);
  int e = ops_->RenameNoReplace(src.path, targetPath);
  if (e == EEXIST && dst.exists) {
    // A case change on a file system that ignores case itself.
    struct stat st{};
    if (ops_->Lstat(targetPath, st) == 0 && st.st_dev == src.st.st_dev && st.st_ino == src.st.st_ino)
      e = ops_->RenameReplace(src.path, targetPath);
  }
  if (e) ThrowErrno(e);
  if (S_ISDIR(src.st.st_mode)) impl_->dirs.clear();  // cached paths below it moved
  fromChange.Removed(src.name);
  (toChange ? *toChange : fromChange).Added(dst.exists ? dst.given : dst.name);
  fromChange.Commit();
  if (toChange) toChange->Commit();
}

void Disk::SetFileTime(std::string_view dosPath, FileTime when) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (!t.exists) Fail(kFileNotFound);
  const timespec times[2] = {{0, UTIME_OMIT}, ToTimespec(when)};
  if (int e = ops_->Utimens(t.path, times, false)) ThrowErrno(e);
}

std::uint64_t Disk::FreeBytes(char letter) const {
  const Drive* d = drives_->Find(letter);
  if (!d) Fail(kDeviceUnavailable);
  if (d->root.empty() && !d->share.empty()) drives_->RootForUse(d->letter);  // mounts the share
  std::uint64_t bytes = 0;
  if (int e = drives_->FreeBytes(letter, bytes)) Fail(e);
  return bytes;
}

BinaryFile Disk::OpenRead(std::string_view dosPath) const {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (!t.exists) Fail(kFileNotFound);
  int fd = -1;
  // O_NONBLOCK so that a fifo put under the name cannot hang the program; files ignore it.
  if (int e = ops_->Open(t.path, O_RDONLY | O_NONBLOCK, 0, fd)) ThrowErrno(e);
  BinaryFile file(*ops_, fd);
  struct stat st{};
  if (int e = ops_->Fstat(fd, st)) ThrowErrno(e);
  if (!S_ISREG(st.st_mode)) Fail(kPathFileAccessError);
  return file;
}

BinaryFile Disk::OpenReadWrite(std::string_view dosPath, bool create) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (t.isRoot) Fail(kPathFileAccessError);
  if (!t.exists && !create) Fail(kFileNotFound);
  if (t.exists && S_ISREG(t.st.st_mode) && !(t.st.st_mode & S_IWUSR)) Fail(kPermissionDenied);
  std::optional<Impl::DirChange> change;
  if (!t.exists) change.emplace(*impl_, t.dir);
  int fd = -1;
  // Only a name that is not there is created: never a file at the far end of a dangling link.
  const int createFlags = !t.exists && create ? O_CREAT | O_EXCL : 0;
  if (int e = ops_->Open(t.path, O_RDWR | O_NONBLOCK | createFlags, 0666, fd)) {
    if (e == ENOENT && S_ISLNK(t.st.st_mode)) Fail(kPathFileAccessError);
    ThrowErrno(e, e == ENOENT && create);
  }
  if (change) {
    change->Added(t.name);
    change->Commit();
  }
  BinaryFile file(*ops_, fd);
  struct stat st{};
  if (int e = ops_->Fstat(fd, st)) ThrowErrno(e);
  if (!S_ISREG(st.st_mode)) Fail(kPathFileAccessError);
  return file;
}

}  // namespace zx::dosfs
