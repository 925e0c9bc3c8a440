#include "platform/dosfs/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/dosfs/dos_attrib.h"

namespace zx::dosfs {
namespace {

[[noreturn]] void Fail(int number) { throw DosError(number); }

// A batch waits for its flush until it holds this many files or bytes.
constexpr std::size_t kBatchFiles = 128;
constexpr std::uint64_t kBatchBytes = 128ull << 20;
constexpr std::size_t kRangeChunk = 4u << 20;
constexpr std::size_t kBufSize = 256u << 10;

bool IsSparse(const NodeStat& st) { return st.size > 0 && st.blocks * 512 < st.size; }

std::string TempName() {
  static std::atomic<unsigned> counter{0};
  static const unsigned long long seed = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  char name[64];
  std::snprintf(name, sizeof name, ".zx-copy-%llx-%x.tmp", seed, counter.fetch_add(1));
  return name;
}

std::string ProcFd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool FallBackFromRange(int e) {
  return e == ENOSYS || e == EXDEV || e == EINVAL || e == EOPNOTSUPP || e == EBADF;
}

mode_t CurrentUmask() {
  const mode_t m = umask(022);
  umask(m);
  return m;
}

}  // namespace

struct FileCopier::Waiting {
  int fd = -1;
  std::shared_ptr<const Folder> to;
  std::string toName;
  std::string temp;      // a named temporary file; empty for an unnamed one
  bool replace = false;  // an entry of that name was there
  std::uint64_t size = 0;
};

FileCopier::FileCopier(HostOps& ops) : ops_(ops), umask_(CurrentUmask()) {}

std::size_t FileCopier::Pending() const { return pending_.size() + previous_.size(); }

FileCopier::~FileCopier() {
  for (auto* batch : {&previous_, &pending_}) {
    for (Waiting& w : *batch) {
      ops_.Close(w.fd);
      if (!w.temp.empty()) ops_.UnlinkAt(w.to->Fd(), w.temp, 0);
    }
  }
}

void FileCopier::Copy(const Folder& from, const std::string& name, const NodeStat& st,
                      const std::shared_ptr<const Folder>& to, const std::string& toName, bool freshTarget) {
  if (st.kind == NodeKind::kFile) return CopyFile(from, name, st, to, toName, freshTarget);
  NodeStat there{};
  const bool exists = to->StatChild(toName, there) == 0;
  if (exists && there.SameEntry(st)) return;  // onto itself
  if (st.kind == NodeKind::kLink) {
    std::string target;
    if (int e = ops_.ReadLinkAt(from.Fd(), name, target)) ThrowErrno(e);
    if (!exists) {
      if (int e = ops_.SymlinkAt(target, to->Fd(), toName)) {
        if (e == EEXIST) Fail(kFileAlreadyExists);
        ThrowErrno(e);
      }
      return;
    }
    if (there.kind != NodeKind::kLink) Fail(kFileAlreadyExists);
    // A link replaces a link of that name in one step: made aside, then renamed over it.
    const std::string temp = TempName();
    if (int e = ops_.SymlinkAt(target, to->Fd(), temp)) ThrowErrno(e);
    if (int e = ops_.RenameAt(to->Fd(), temp, to->Fd(), toName, 0)) {
      ops_.UnlinkAt(to->Fd(), temp, 0);
      ThrowErrno(e);
    }
    return;
  }
  if (st.kind == NodeKind::kDirectory) Fail(kPathFileAccessError);
  // fifo, socket, device node: made anew, as cp -r does.
  if (exists) Fail(kFileAlreadyExists);
  if (int e = ops_.MknodAt(to->Fd(), toName, st.mode & (S_IFMT | 07777), st.rdev)) {
    if (e == EEXIST) Fail(kFileAlreadyExists);
    ThrowErrno(e);
  }
  const timespec times[2] = {st.atime, st.mtime};
  ops_.UtimensAt(to->Fd(), toName, times, AT_SYMLINK_NOFOLLOW);  // the node is what counts
}

void FileCopier::KeepWhatTravels(const Folder& from, int in, const std::string& name, const NodeStat& src,
                                 const Folder& to, int out, const std::string& toName, mode_t mode) {
  const bool readOnly = !(src.mode & S_IWUSR);
  const unsigned bits = (from.StoredBitsOf(in, name, false) & (kHidden | kSystem)) | kArchive;
  const int ae = to.WriteStoredBitsOf(out, toName, false, bits, readOnly);
  // Where the target keeps no attributes the data still counts.
  if (ae && ae != ENOTSUP && ae != EOPNOTSUPP) ThrowErrno(ae);
  const timespec times[2] = {{0, UTIME_OMIT}, src.mtime};
  if (int te = ops_.Futimens(out, times)) ThrowErrno(te);
  if (readOnly)
    if (int ce = ops_.Fchmod(out, mode & ~umask_ & 0555)) ThrowErrno(ce);
}

void FileCopier::CopyFile(const Folder& from, const std::string& name, const NodeStat& st,
                          const std::shared_ptr<const Folder>& to, const std::string& toName, bool fresh) {
  int in = -1;
  if (int e = from.OpenFileChild(name, in)) {
    if (e == ELOOP) Fail(kPathFileAccessError);  // swapped for a link
    ThrowErrno(e);
  }
  struct InCloser {
    HostOps& ops;
    int fd;
    ~InCloser() { ops.Close(fd); }
  } inCloser{ops_, in};
  NodeStat src{};
  {
    struct statx sx{};
    if (int e = ops_.StatxAt(in, "", AT_EMPTY_PATH, NodeStatMask(), sx)) ThrowErrno(e);
    FillNodeStat(sx, src);
  }
  if (src.kind != NodeKind::kFile || !src.SameEntry(st)) Fail(kPathFileAccessError);

  // The target entry itself decides, never what a link there leads to.
  NodeStat there{};
  // FAT ignores case: a fresh folder there may still hold a twin of the name.
  const bool exists = !(fresh && !to->IsFat()) && to->StatChild(toName, there) == 0;
  if (exists) {
    if (there.SameEntry(src)) return;  // onto itself
    if (there.kind == NodeKind::kDirectory) Fail(kPathFileAccessError);
    if (there.kind == NodeKind::kFile && !(there.mode & S_IWUSR)) Fail(kPermissionDenied);
    if (to->IsFat()) {
      // FAT ignores case: "NOTES.TXT" found for "notes.txt" is its twin, not the same name.
      std::vector<RawEntry> raw;
      ops_.ListDirFd(to->Fd(), raw);
      if (std::none_of(raw.begin(), raw.end(), [&](const RawEntry& r) { return r.name == toName; }))
        Fail(kFileAlreadyExists);
    }
  }

  const mode_t mode = (src.mode & 0777) | S_IWUSR;
  Waiting w;
  w.to = to;
  w.toName = toName;
  w.replace = exists;
  w.size = src.size;
  int e = 0;
  if (!exists && src.size == 0) {
    // No data that a crash could cut short: made under its name at once.
    e = ops_.OpenAt(to->Fd(), toName, O_WRONLY | O_CREAT | O_EXCL, mode, w.fd);
    if (e == 0) {
      try {
        KeepWhatTravels(from, in, name, src, *to, w.fd, toName, mode);
      } catch (...) {
        ops_.Close(w.fd);
        ops_.UnlinkAt(to->Fd(), toName, 0);
        throw;
      }
      if (int ce = ops_.Close(w.fd)) ThrowErrno(ce);
      return;
    }
    if (e != EEXIST) ThrowErrno(e, e == ENOENT);
    w.replace = true;  // it came meanwhile: replaced as any other
  }
  e = noTmpFile_ ? EOPNOTSUPP : ops_.OpenAt(to->Fd(), ".", O_TMPFILE | O_WRONLY, mode, w.fd);
  if (e == EOPNOTSUPP || e == EISDIR || e == EINVAL) {
    noTmpFile_ = true;
    for (int attempt = 0;; ++attempt) {
      w.temp = TempName();
      e = ops_.OpenAt(to->Fd(), w.temp, O_WRONLY | O_CREAT | O_EXCL, mode, w.fd);
      if (e != EEXIST || attempt > 100) break;
    }
  }
  if (e) {
    w.temp.clear();
    ThrowErrno(e, e == ENOENT);
  }
  try {
    const std::uint64_t devPair = (st.dev << 32) ^ to->Self().dev;
    CopyData(in, w.fd, src, devPair);
    KeepWhatTravels(from, in, name, src, *to, w.fd, toName, mode);
  } catch (...) {
    ops_.Close(w.fd);
    if (!w.temp.empty()) ops_.UnlinkAt(to->Fd(), w.temp, 0);
    throw;
  }
  pendingBytes_ += w.size;
  pending_.push_back(std::move(w));
  if (pending_.size() >= kBatchFiles || pendingBytes_ >= kBatchBytes) Rotate();
}

void FileCopier::CopyData(int in, int out, const NodeStat& st, std::uint64_t devPair) {
  if (st.size == 0) return;
  if (std::find(noClone_.begin(), noClone_.end(), devPair) == noClone_.end()) {
    // FICLONE takes the source descriptor itself as its argument.
    const int e = ops_.Ioctl(out, FICLONE, reinterpret_cast<void*>(static_cast<std::intptr_t>(in)));
    if (e == 0) {
      ++counts_.cloned;
      return;
    }
    // Most refusals hold for every file between the two disks.
    if (e == EOPNOTSUPP || e == EXDEV || e == EINVAL || e == ENOTTY || e == ENOSYS || e == EBADF)
      noClone_.push_back(devPair);
  }
  ++counts_.copied;
  // A range of data at a time; the holes between are left out, so a sparse file stays sparse.
  const auto copyRange = [&](std::uint64_t length) {
    bool useRange = true;
    std::unique_ptr<char[]> buf;
    while (length > 0) {
      if (useRange) {
        std::size_t n = 0;
        const int e = ops_.CopyFileRange(in, out, std::min<std::uint64_t>(length, kRangeChunk), n);
        if (e && FallBackFromRange(e)) {
          useRange = false;
          continue;
        }
        if (e) ThrowErrno(e);
        if (n == 0) {  // some file systems cannot tell the size: let read decide
          useRange = false;
          continue;
        }
        length -= n;
        continue;
      }
      if (!buf) buf.reset(new char[kBufSize]);
      std::size_t got = 0;
      if (int e = ops_.Read(in, buf.get(), std::min<std::uint64_t>(length, kBufSize), got)) ThrowErrno(e);
      if (got == 0) return;  // it became shorter meanwhile
      for (std::size_t off = 0; off < got;) {
        std::size_t put = 0;
        if (int e = ops_.Write(out, buf.get() + off, got - off, put)) ThrowErrno(e);
        if (put == 0) Fail(kDeviceIoError);
        off += put;
      }
      length -= got;
    }
  };
  if (!IsSparse(st)) return copyRange(st.size);
  ++counts_.sparse;
  std::uint64_t pos = 0;
  while (pos < st.size) {
    std::int64_t data = 0, hole = 0, at = 0;
    const int e = ops_.Lseek(in, static_cast<std::int64_t>(pos), SEEK_DATA, data);
    if (e == ENXIO) break;  // nothing but a hole to the end
    if (e) {
      // No SEEK_DATA here: copy the rest as it reads.
      if (ops_.Lseek(in, static_cast<std::int64_t>(pos), SEEK_SET, at) || ops_.Lseek(out, static_cast<std::int64_t>(pos), SEEK_SET, at)) ThrowErrno(e);
      copyRange(st.size - pos);
      pos = st.size;
      break;
    }
    if (int he = ops_.Lseek(in, data, SEEK_HOLE, hole)) ThrowErrno(he);
    const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), st.size);
    if (int se = ops_.Lseek(in, data, SEEK_SET, at)) ThrowErrno(se);
    if (int se = ops_.Lseek(out, data, SEEK_SET, at)) ThrowErrno(se);
    copyRange(end - static_cast<std::uint64_t>(data));
    pos = end;
  }
  if (int e = ops_.Ftruncate(out, st.size)) ThrowErrno(e);
}

void FileCopier::Name(Waiting& w) {
  const int dir = w.to->Fd();
  if (w.temp.empty()) {
    const std::string proc = ProcFd(w.fd);
    int e = w.replace ? EEXIST : ops_.LinkAt(AT_FDCWD, proc, dir, w.toName, AT_SYMLINK_FOLLOW);
    if (e == EEXIST) {
      // Put in place over the old one in one step: linked under a temporary name, renamed.
      const std::string temp = TempName();
      e = ops_.LinkAt(AT_FDCWD, proc, dir, temp, AT_SYMLINK_FOLLOW);
      if (e == 0) {
        e = ops_.RenameAt(dir, temp, dir, w.toName, 0);
        if (e) ops_.UnlinkAt(dir, temp, 0);
      }
    }
    if (e) ThrowErrno(e);
    return;
  }
  if (int e = ops_.RenameAt(dir, w.temp, dir, w.toName, 0)) {
    ops_.UnlinkAt(dir, w.temp, 0);
    ThrowErrno(e);
  }
}

void FileCopier::NameBatch(std::vector<Waiting>& batch, std::optional<DosError>& first) {
  if (batch.empty()) return;
  ++counts_.flushes;
  // Every file's data is on the disk before any of them gets its name: the write-back of all of
  // them starts first (where it has not yet), then each is waited for.
  StartWriteBack(batch);
  for (Waiting& w : batch) {
    if (w.size == 0 || w.fd < 0) continue;
    const int e = ops_.SyncFileRange(w.fd, 0, 0,
                                     SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    if (e && e != ENOSYS && e != EINVAL && e != ESPIPE) {
      if (!first) first = DosError(ErrnoToDosError(e));
      ops_.Close(w.fd);
      w.fd = -1;
      if (!w.temp.empty()) ops_.UnlinkAt(w.to->Fd(), w.temp, 0);
    }
  }
  for (Waiting& w : batch) {
    if (w.fd < 0) continue;
    try {
      Name(w);
    } catch (const DosError& e) {
      if (!first) first = e;
    }
    if (int e = ops_.Close(w.fd); e && !first) first = DosError(ErrnoToDosError(e));
    w.fd = -1;
  }
  batch.clear();
}

void FileCopier::StartWriteBack(const std::vector<Waiting>& batch) {
  // A whole batch handed to the disk at once goes out in fewer, larger writes than one file at
  // a time as each is closed. A failure here shows again when the batch is waited for.
  for (const Waiting& w : batch)
    if (w.size > 0 && w.fd >= 0) ops_.SyncFileRange(w.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void FileCopier::Rotate() {
  std::optional<DosError> first;
  std::vector<Waiting> older;
  older.swap(previous_);
  previous_.swap(pending_);
  pendingBytes_ = 0;
  // The batch just filled goes to the disk while the next one is written.
  StartWriteBack(previous_);
  NameBatch(older, first);
  if (first) throw *first;
}

void FileCopier::Commit() {
  std::vector<Waiting> older, newer;
  older.swap(previous_);
  newer.swap(pending_);
  pendingBytes_ = 0;
  std::optional<DosError> first;
  NameBatch(older, first);
  NameBatch(newer, first);
  if (first) throw *first;
  RunFinishes();
}

FileCopier::Target FileCopier::EnsureFolder(const Folder& to, const std::string& name) {
  Target t;
  const int e = ops_.MkDirAt(to.Fd(), name, 0700);
  if (e && e != EEXIST) ThrowErrno(e, true);
  t.created = e == 0;
  try {
    t.folder = to.OpenChild(name);
  } catch (const DosError& err) {
    if (err.number() == kPathNotFound && !t.created) Fail(kPathFileAccessError);  // a file stands there
    throw;
  }
  return t;
}

FileCopier::FolderLook FileCopier::Look(const Folder& source) const {
  FolderLook f;
  f.name = source.HostPath().substr(source.HostPath().rfind('/') + 1);
  f.bits = source.StoredBitsOf(source.Fd(), f.name, true) & (kHidden | kSystem | kArchive);
  f.readOnly = !(source.Self().mode & S_IWUSR);
  f.mode = source.Self().mode & 07777 & ~umask_;
  f.mtime = source.Self().mtime;
  return f;
}

void FileCopier::FinishFolder(const Folder& source, std::shared_ptr<const Folder> target) {
  FinishFolder(Look(source), std::move(target));
}

void FileCopier::FinishFolder(const FolderLook& look, std::shared_ptr<const Folder> target) {
  finishes_.emplace_back(look, std::move(target));
  if (pending_.empty() && previous_.empty()) RunFinishes();
}

void FileCopier::RunFinishes() {
  std::vector<std::pair<FolderLook, std::shared_ptr<const Folder>>> jobs;
  jobs.swap(finishes_);
  std::optional<DosError> first;
  const auto note = [&](int e) {
    if (e && !first) first = DosError(ErrnoToDosError(e));
  };
  for (const auto& [f, target] : jobs) {
    const int fd = target->Fd();
    const int ae = target->WriteStoredBitsOf(fd, f.name, true, f.bits, f.readOnly);
    if (ae != ENOTSUP && ae != EOPNOTSUPP) note(ae);
    const timespec times[2] = {{0, UTIME_OMIT}, f.mtime};
    note(ops_.Futimens(fd, times));
    note(ops_.Fchmod(fd, f.mode));
  }
  if (first) throw *first;
}

}  // namespace zx::dosfs
