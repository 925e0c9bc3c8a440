#pragma once
// What the Disk keeps behind its interface, shared by the files that implement it: the names
// of each directory cached for case-insensitive lookups, the stored attributes, and where a
// DOS path lands on the host.
#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <utility>

#include "platform/dosfs/disk.h"
#include "platform/dosfs/dos_names.h"
#include "platform/dosfs/utf8.h"
#include "platform/dosfs/wildcard.h"

namespace zx::dosfs {

constexpr std::size_t kMaxPath = 4096;
// A host name holds at most 255 bytes; its look-alike form up to three times as many.
constexpr std::size_t kMaxComponent = 3 * 255 + 8;
inline const std::string& kDosAttrib = kDosAttribName;
constexpr std::size_t kMaxCachedDirs = 64;

[[noreturn]] inline void Fail(int number) { throw DosError(number); }

inline bool IsControl(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F); }

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline std::string JoinHost(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

inline std::string NormalizeHost(std::string_view p) { return NormalizeHostPath(p); }

inline bool IsUnder(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

inline FileTime ToFileTime(const timespec& ts) {
  return FileTime(std::chrono::duration_cast<FileTime::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                 std::chrono::nanoseconds(ts.tv_nsec)));
}

inline timespec ToTimespec(FileTime t) {
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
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

inline long long Nanos(const timespec& ts) { return ts.tv_sec * 1000000000LL + ts.tv_nsec; }

inline unsigned DefaultStoredBits(std::string_view name, EntryKind kind) {
  return dosfs::DefaultStoredBits(name, kind == EntryKind::kFile || kind == EntryKind::kLinkToFile);
}

inline bool IsLinkKind(EntryKind k) {
  return k == EntryKind::kLinkToDir || k == EntryKind::kLinkToFile || k == EntryKind::kBrokenLink;
}

inline bool IsDirKind(EntryKind k) { return k == EntryKind::kDirectory || k == EntryKind::kLinkToDir; }

// Identity and change stamps of a directory: a cached listing stays valid while all of them do.
struct DirKey {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtim{};
  timespec ctim{};
  bool operator==(const DirKey& o) const {
    return dev == o.dev && ino == o.ino && mtim.tv_sec == o.mtim.tv_sec && mtim.tv_nsec == o.mtim.tv_nsec &&
           ctim.tv_sec == o.ctim.tv_sec && ctim.tv_nsec == o.ctim.tv_nsec;
  }
};

inline DirKey KeyOf(const struct stat& st) { return DirKey{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim}; }

// How long a change stays within the time stamp granularity of a directory's file system.
inline std::chrono::nanoseconds RaceMargin(const DirKey& k) {
  const bool coarse = k.mtim.tv_nsec == 0 && k.ctim.tv_nsec == 0;
  return std::chrono::nanoseconds(coarse ? 2500000000LL : 100000000LL);
}

// A change made within the time stamp granularity before a scan could be followed by another
// one that leaves the stamps as they are; such a listing is not trusted again.
inline bool IsRacy(const DirKey& k, std::chrono::system_clock::time_point scanStart) {
  const long long newest = std::max(Nanos(k.mtim), Nanos(k.ctim));
  const long long start =
      std::chrono::duration_cast<std::chrono::nanoseconds>(scanStart.time_since_epoch()).count();
  return newest + RaceMargin(k).count() > start;
}

struct Parsed {
  char drive = 'C';
  std::vector<std::string> comps;
};

inline std::string FormatDos(char drive, const std::vector<std::string>& comps) {
  std::string out{drive, ':', '\\'};
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (i) out += '\\';
    out += comps[i];
  }
  return out;
}

inline void ValidateText(std::string_view p) {
  if (p.empty() || p.size() > kMaxPath) Fail(kBadFileName);
  std::size_t i = 0;
  while (i < p.size()) {
    char32_t cp;
    if (!utf8::Decode(p, i, cp) || IsControl(cp)) Fail(kBadFileName);
  }
}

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
  struct stat st {};  // lstat of path when it exists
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
    std::vector<std::string> shown;    // per raw entry: the name as the DOS view shows it
    std::vector<std::string> folded;   // per raw entry: the shown name folded (moved to the lookup table)
    std::vector<std::uint32_t> order;  // every entry, sorted without regard to case
    int err = 0;
  };

  // Bytes [at, at + 8) of a name as a number that orders as the bytes do (a name that ends
  // before counts as zeros, which no name holds, so a shorter name still comes first).
  static std::uint64_t PrefixKey(const std::string& s, std::size_t at) {
    std::uint64_t k = 0;
    for (std::size_t j = at; j < at + 8; ++j)
      k = (k << 8) | (j < s.size() ? static_cast<unsigned char>(s[j]) : 0u);
    return k;
  }

  // Reads a directory once and keeps its names for case-insensitive lookups. `batch` hears of
  // the entries as they are read, while the rest are still coming.
  Listing Scan(const std::string& hostDir, const EntryBatch& batch = {}) {
    Listing l;
    dirs.erase(hostDir);
    struct stat before {
    }, after{};
    if (int e = drives->Stat(hostDir, before)) {
      if (e == ETIMEDOUT) throw DosError(kDiskNotReady);
      l.err = e;
      return l;
    }
    const auto start = ops.Now();
    l.err = drives->ListDir(hostDir, l.raw, batch);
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
    // Sorted by the first 16 bytes of the folded names as two numbers, which mostly decide
    // alone: a compare of whole names, through two indirections, costs far more.
    struct SortKey {
      std::uint64_t hi, lo;
      std::uint32_t i;
    };
    std::vector<SortKey> keys(l.raw.size());
    for (std::uint32_t i = 0; i < l.raw.size(); ++i) {
      l.folded[i] = FoldCase(mapped ? l.shown[i] : l.raw[i].name);
      keys[i] = SortKey{PrefixKey(l.folded[i], 0), PrefixKey(l.folded[i], 8), i};
    }
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
      if (a.hi != b.hi) return a.hi < b.hi;
      if (a.lo != b.lo) return a.lo < b.lo;
      if (const int c = l.folded[a.i].compare(l.folded[b.i])) return c < 0;
      return l.raw[a.i].name < l.raw[b.i].name;
    });
    for (const SortKey& k : keys) l.order.push_back(k.i);
    if (l.err != 0 && l.raw.empty()) return l;

    if (dirs.size() >= kMaxCachedDirs) dirs.clear();
    CachedDir& cd = dirs[hostDir];
    cd.key = KeyOf(before);
    cd.racy = l.err != 0 || !stable || IsRacy(cd.key, start);
    cd.keptInStep = false;
    cd.recheckAt = start + RaceMargin(cd.key);
    // The lookup table is built when a lookup first needs it, so a listing alone stays cheap.
    cd.pending.reserve(l.order.size());
    for (std::uint32_t i : l.order) cd.pending.emplace_back(std::move(l.folded[i]), l.raw[i].name);
    cd.shownOf.clear();
    if (mapped) {
      for (std::uint32_t i = 0; i < l.raw.size(); ++i)
        if (l.shown[i] != l.raw[i].name) cd.shownOf.emplace(l.raw[i].name, l.shown[i]);
    }
    return l;
  }

  bool Trusted(const CachedDir& cd) const { return !cd.racy || (cd.keptInStep && ops.Now() < cd.recheckAt); }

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
      struct stat st {};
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
  std::optional<std::string> Find(const std::string& hostDir, const std::string& comp, struct stat& st,
                                  int& err, std::string* shown = nullptr) {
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
      struct stat st {};
      if (ops.Stat(path, st) != 0) return EntryKind::kBrokenLink;
      return S_ISDIR(st.st_mode) ? EntryKind::kLinkToDir : EntryKind::kLinkToFile;
    }
    return EntryKind::kOther;
  }

  // Hidden, system and archive as stored, and whether user.DOSATTRIB was there.
  unsigned StoredBits(const std::string& path, std::string_view name, EntryKind kind, bool* present = nullptr,
                      unsigned* raw = nullptr) {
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

  unsigned Attributes(const std::string& path, std::string_view name, EntryKind kind, mode_t lmode) {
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
      struct stat st {};
      current_ = impl_.ops.Stat(dir_, st) == 0 && KeyOf(st) == it->second.key;
      if (!current_) impl_.dirs.erase(it);
    }
    DirChange(const DirChange&) = delete;
    DirChange& operator=(const DirChange&) = delete;
    ~DirChange() {
      auto it = impl_.dirs.find(dir_);
      if (it == impl_.dirs.end()) return;
      struct stat st {};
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

}  // namespace zx::dosfs
