#include "platform/dosfs/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>

#include "platform/dosfs/dos_attrib.h"

namespace zx::dosfs {
namespace {

[[noreturn]] void Fail(int number) { throw DosError(number); }

constexpr std::size_t kRangeChunk = 4u << 20;
constexpr std::size_t kBufSize = 256u << 10;

bool IsSparse(const NodeStat& st) { return st.size > 0 && st.blocks * 512 < st.size; }

constexpr char kTempPrefix[] = ".zx-copy-";
constexpr char kTempSuffix[] = ".tmp";

// The pid a temporary name carries (".zx-copy-<pid>-<n>.tmp"); 0 when it is not one of ours.
long PidOfTemp(const std::string& name) {
  const std::size_t p = sizeof kTempPrefix - 1, s = sizeof kTempSuffix - 1;
  if (name.size() <= p + s || name.compare(0, p, kTempPrefix) != 0 ||
      name.compare(name.size() - s, s, kTempSuffix) != 0)
    return 0;
  long pid = 0;
  std::size_t i = p;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < (1L << 40); ++i)
    pid = pid * 10 + (name[i] - '0');
  return i > p && name[i] == '-' ? pid : 0;
}

std::string ProcFd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool FallBackFromRange(int e) {
  return e == ENOSYS || e == EXDEV || e == EINVAL || e == EOPNOTSUPP || e == EBADF;
}

// Starts up to `n` threads running `work`; fewer where the system gives no more.
template <class Work>
void StartThreads(std::vector<std::thread>& threads, unsigned n, Work work) {
  for (unsigned t = 0; t < n; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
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
};

namespace {

// A mount point as /proc/self/mountinfo writes it: blanks, tabs, newlines and "\" escaped as
// three octal digits.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

MountPoints::MountPoints(HostOps& ops) : ops_(ops) {
  int fd = -1;
  if (ops_.Open("/proc/self/mountinfo", O_RDONLY, 0, fd) != 0) return;
  std::string text;
  char buf[16384];
  for (;;) {
    std::size_t got = 0;
    if (ops_.Read(fd, buf, sizeof buf, got) != 0) {
      ops_.Close(fd);
      return;
    }
    if (got == 0) break;
    text.append(buf, got);
  }
  ops_.Close(fd);
  known_ = true;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // id, parent id, major:minor, root, mount point, ...
    std::size_t field = at;
    for (int k = 0; k < 4 && field < end; ++k) field = text.find(' ', field) + 1;
    const std::size_t stop = text.find(' ', field);
    if (field > at && stop != std::string::npos && stop < end)
      points_.push_back(Unescape(text.substr(field, stop - field)));
    at = end + 1;
  }
}

bool MountPoints::Below(const Folder& parent, const std::string& name) const {
  if (!known_) return true;  // cannot tell: taken as holding one
  std::string path;
  if (ops_.ReadLink(ProcFd(parent.Fd()), path) != 0 || path.empty() || path[0] != '/') return true;
  if (path.back() != '/') path += '/';
  path += name + '/';
  return std::any_of(points_.begin(), points_.end(),
                     [&](const std::string& p) { return (p + '/').compare(0, path.size(), path) == 0; });
}

FileCopier::FileCopier(HostOps& ops) : ops_(ops), umask_(CurrentUmask()) {}

FileCopier::~FileCopier() {
  DropAll();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::string FileCopier::TempName() {
  static std::atomic<unsigned> counter{0};
  char name[64];
  std::snprintf(name, sizeof name, "%s%ld-%x%s", kTempPrefix, static_cast<long>(getpid()),
                counter.fetch_add(1), kTempSuffix);
  return name;
}

void FileCopier::HoldLock(int fd) {
  // Held as long as the descriptor is open: a sweep that cannot get it leaves the file alone.
  // Where the file system keeps no locks the pid in the name alone decides.
  ops_.Flock(fd, LOCK_EX | LOCK_NB);
}

void FileCopier::SweepOnce(const Folder& to) {
  const std::pair<std::uint64_t, std::uint64_t> id{to.Self().dev, to.Self().ino};
  if (!swept_.insert(id).second) return;
  std::vector<RawEntry> raw;
  if (ops_.ListDirFd(to.Fd(), raw) != 0) return;  // nothing to learn here: the copy goes on
  const long self = static_cast<long>(getpid());
  for (const RawEntry& r : raw) {
    const long pid = PidOfTemp(r.name);
    if (pid == 0 || pid == self) continue;
    // A writer that still runs keeps its temporaries.
    struct statx sx {};
    if (ops_.StatxAt(AT_FDCWD, "/proc/" + std::to_string(pid), 0, STATX_TYPE, sx) != ENOENT) continue;
    int fd = -1;
    const int e = ops_.OpenAt(to.Fd(), r.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, fd);
    if (e == ELOOP) {  // a link made aside to replace another
      ops_.UnlinkAt(to.Fd(), r.name, 0);
      continue;
    }
    if (e) continue;
    // Another machine's writer (a shared disk), or a new process under that pid, holds the
    // lock on a file it still writes.
    const int le = ops_.Flock(fd, LOCK_EX | LOCK_NB);
    if (le != EWOULDBLOCK) ops_.UnlinkAt(to.Fd(), r.name, 0);
    ops_.Close(fd);
  }
}

void FileCopier::NoteDisk(const std::shared_ptr<const Folder>& to) {
  const std::uint64_t dev = to->Self().dev;
  for (const auto& d : disks_)
    if (d.first == dev) return;
  bool removable = false;
  ops_.IsRemovableDisk(dev, removable);  // one that cannot be told is taken as fixed
  disks_.emplace_back(dev, removable ? to : nullptr);
}

void FileCopier::Copy(const Folder& from, const std::string& name, const NodeStat& st,
                      const std::shared_ptr<const Folder>& to, const std::string& toName, bool freshTarget) {
  NoteDisk(to);
  if (!freshTarget) SweepOnce(*to);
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
  Waiting w;
  if (!Prepare(from, name, st, to, toName, fresh, true, w)) return;
  NameOrDrop(w);
}

void FileCopier::NameOrDrop(Waiting& w) {
  try {
    Name(w);
  } catch (...) {
    Drop(w);
    throw;
  }
}

void FileCopier::Drop(Waiting& w) {
  if (w.fd >= 0) ops_.Close(w.fd);
  w.fd = -1;
  if (!w.temp.empty()) ops_.UnlinkAt(w.to->Fd(), w.temp, 0);
  w.temp.clear();
}

bool FileCopier::Prepare(const Folder& from, const std::string& name, const NodeStat& st,
                         const std::shared_ptr<const Folder>& to, const std::string& toName, bool fresh,
                         bool direct, Waiting& w) {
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
    struct statx sx {};
    if (int e = ops_.StatxAt(in, "", AT_EMPTY_PATH, NodeStatMask(), sx)) ThrowErrno(e);
    FillNodeStat(sx, src);
  }
  if (src.kind != NodeKind::kFile) Fail(kPathFileAccessError);
  if (!src.SameEntry(st)) {
    // Known from the listing alone, where some file systems (an overlay of several disks) give
    // other numbers than a look does: the entry looked at by name must be what was opened.
    NodeStat look{};
    if (!st.listedOnly || from.StatChild(name, look) != 0 || look.mountRoot || !look.SameEntry(src))
      Fail(kPathFileAccessError);
  }

  // The target entry itself decides, never what a link there leads to.
  NodeStat there{};
  // FAT ignores case: a fresh folder there may still hold a twin of the name.
  const bool exists = !(fresh && !to->IsFat()) && to->StatChild(toName, there) == 0;
  if (exists) {
    if (there.SameEntry(src)) return false;  // onto itself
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
  w.to = to;
  w.toName = toName;
  w.replace = exists;
  int e = 0;
  if (direct && !exists && src.size == 0) {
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
      const int fd = w.fd;
      w.fd = -1;
      if (int ce = ops_.Close(fd)) ThrowErrno(ce);
      return false;
    }
    if (e != EEXIST) ThrowErrno(e, e == ENOENT);
    w.replace = true;  // it came meanwhile: replaced as any other
  }
  e = noTmpFile_.load() ? EOPNOTSUPP : ops_.OpenAt(to->Fd(), ".", O_TMPFILE | O_WRONLY, mode, w.fd);
  if (e == EOPNOTSUPP || e == EISDIR || e == EINVAL) {
    noTmpFile_ = true;
    for (int attempt = 0;; ++attempt) {
      w.temp = TempName();
      e = ops_.OpenAt(to->Fd(), w.temp, O_WRONLY | O_CREAT | O_EXCL, mode, w.fd);
      if (e != EEXIST || attempt > 100) break;
    }
    if (e == 0) HoldLock(w.fd);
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
    Drop(w);
    throw;
  }
  return true;
}

// ---- several files at once

struct FileCopier::Job {
  const Folder* from;
  std::string name;
  NodeStat st;
  std::shared_ptr<const Folder> to;
  std::string toName;
  bool fresh;
  Waiting w;
  bool named = false;  // false: nothing to name (onto itself)
  std::exception_ptr error;
  bool done = false;      // prepared (or failed); the name may still be due
  bool naming = false;    // a worker gives it its name now
  bool finished = false;  // named, nothing to name, or failed: nothing more happens to it
};

void FileCopier::UseWorkers(unsigned n) { workers_ = ops_.CallsMayOverlap() ? n : 0; }

void FileCopier::Submit(const Folder& from, const std::string& name, const NodeStat& st,
                        const std::shared_ptr<const Folder>& to, const std::string& toName, bool fresh) {
  NoteDisk(to);
  if (!fresh) SweepOnce(*to);
  if (workers_ < 2 || st.kind != NodeKind::kFile) {
    Drain();
    return Copy(from, name, st, to, toName, fresh);
  }
  // What the workers read of the folders is learnt here, once.
  from.IsFat();
  to->IsFat();
  auto job = std::make_unique<Job>(Job{&from, name, st, to, toName, fresh, {}, false, nullptr, false});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_.empty()) StartThreads(threads_, workers_, [this] { Work(); });
    if (!threads_.empty()) {
      queue_.push_back(job.get());
      jobs_.push_back(std::move(job));
    }
  }
  if (threads_.empty()) {  // no thread to be had: one file after the other
    workers_ = 0;
    return Copy(from, name, st, to, toName, fresh);
  }
  wake_.notify_one();
  // Names are given in order as files are done; no more than a window of them wait.
  NameDone(kWindow - 1);
}

void FileCopier::Work() {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = queue_.front();
      queue_.pop_front();
    }
    try {
      job->named = Prepare(*job->from, job->name, job->st, job->to, job->toName, job->fresh, false, job->w);
    } catch (...) {
      job->error = std::current_exception();
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      job->done = true;
      if (job->error || !job->named) job->finished = true;
      NameInOrder(lock);
    }
    done_.notify_all();
  }
}

void FileCopier::NameInOrder(std::unique_lock<std::mutex>& lock) {
  // Whoever finds the first file not finished ready names it, and the ones after it that are
  // ready too: names come in the order the files were handed over, and none after a failure.
  for (;;) {
    if (holdNames_) return;
    Job* head = nullptr;
    for (const std::unique_ptr<Job>& j : jobs_) {
      if (j->error) return;
      if (!j->finished) {
        head = j.get();
        break;
      }
    }
    if (!head || !head->done || head->naming || head->error) return;
    head->naming = true;
    lock.unlock();
    try {
      NameOrDrop(head->w);
    } catch (...) {
      head->error = std::current_exception();
    }
    lock.lock();
    head->naming = false;
    head->finished = true;
    if (head->error) return;
  }
}

void FileCopier::NameDone(std::size_t atMost) {
  discarded_ = 0;
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (jobs_.empty()) return;
      Job& head = *jobs_.front();
      if (!head.finished) {
        if (jobs_.size() <= atMost) return;
        done_.wait(lock, [&] { return head.finished; });
      }
      // Nothing after a failure gets its name, not even before it is dropped.
      if (head.error) holdNames_ = true;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job->error) {
      // The files after the one that failed are not named, as if they had not been begun.
      const std::size_t later = jobs_.size();
      DropAll();
      discarded_ = later;
      std::rethrow_exception(job->error);
    }
  }
}

void FileCopier::DropAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  holdNames_ = true;  // no worker names a file from here on
  while (!jobs_.empty()) {
    Job& head = *jobs_.front();
    const auto it = std::find(queue_.begin(), queue_.end(), &head);
    if (it != queue_.end()) {
      queue_.erase(it);
      head.done = head.finished = true;
    }
    done_.wait(lock, [&] { return head.done && !head.naming; });
    if (!head.finished) {
      head.finished = true;
      lock.unlock();
      Drop(head.w);
      lock.lock();
    }
    jobs_.pop_front();
  }
  holdNames_ = false;
}

void FileCopier::Drain() { NameDone(0); }

void FileCopier::CopyData(int in, int out, const NodeStat& st, std::uint64_t devPair) {
  if (st.size == 0) return;
  const auto shared = [&](auto&& f) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return f();
  };
  if (shared([&] { return std::find(noClone_.begin(), noClone_.end(), devPair) == noClone_.end(); })) {
    // FICLONE takes the source descriptor itself as its argument.
    const int e = ops_.Ioctl(out, FICLONE, reinterpret_cast<void*>(static_cast<std::intptr_t>(in)));
    if (e == 0) {
      shared([&] { ++counts_.cloned; });
      return;
    }
    // Most refusals hold for every file between the two disks.
    if (e == EOPNOTSUPP || e == EXDEV || e == EINVAL || e == ENOTTY || e == ENOSYS || e == EBADF)
      shared([&] { noClone_.push_back(devPair); });
  }
  shared([&] { ++counts_.copied; });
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
  shared([&] { ++counts_.sparse; });
  std::uint64_t pos = 0;
  while (pos < st.size) {
    std::int64_t data = 0, hole = 0, at = 0;
    const int e = ops_.Lseek(in, static_cast<std::int64_t>(pos), SEEK_DATA, data);
    if (e == ENXIO) break;  // nothing but a hole to the end
    if (e) {
      // No SEEK_DATA here: copy the rest as it reads.
      if (ops_.Lseek(in, static_cast<std::int64_t>(pos), SEEK_SET, at) ||
          ops_.Lseek(out, static_cast<std::int64_t>(pos), SEEK_SET, at))
        ThrowErrno(e);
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

int FileCopier::LinkUnnamed(int fd, int dir, const std::string& name) {
  // The descriptor itself where the kernel lets its opener link it (no lookup through /proc);
  // the /proc path where it asks for a privilege instead (ENOENT, as it answers then).
  if (!noEmptyPathLink_) {
    const int e = ops_.LinkAt(fd, "", dir, name, AT_EMPTY_PATH);
    if (e != ENOENT && e != EPERM && e != EINVAL) return e;
    const int viaProc = ops_.LinkAt(AT_FDCWD, ProcFd(fd), dir, name, AT_SYMLINK_FOLLOW);
    if (viaProc == 0) noEmptyPathLink_ = true;
    return viaProc;
  }
  return ops_.LinkAt(AT_FDCWD, ProcFd(fd), dir, name, AT_SYMLINK_FOLLOW);
}

void FileCopier::Name(Waiting& w) {
  // The descriptor is closed before the name is final: a write failure that shows only at the
  // close (a network disk) keeps the old file and leaves no short one under its name.
  const int dir = w.to->Fd();
  const auto close = [&] {
    const int fd = w.fd;
    w.fd = -1;
    return ops_.Close(fd);
  };
  if (w.temp.empty()) {
    int e = w.replace ? EEXIST : LinkUnnamed(w.fd, dir, w.toName);
    if (e == 0) {
      // A new name nobody else had: taken back when the close fails.
      if (int ce = close()) {
        ops_.UnlinkAt(dir, w.toName, 0);
        ThrowErrno(ce);
      }
      return;
    }
    if (e != EEXIST) ThrowErrno(e);
    // Put in place over the old one in one step: linked under a temporary name, renamed.
    HoldLock(w.fd);
    w.temp = TempName();
    if (int le = LinkUnnamed(w.fd, dir, w.temp)) {
      w.temp.clear();
      ThrowErrno(le);
    }
  }
  // Unlocked from the close on, the temporary stays ours by the pid in its name.
  if (int ce = close()) ThrowErrno(ce);
  if (int e = ops_.RenameAt(dir, w.temp, dir, w.toName, 0)) ThrowErrno(e);
  w.temp.clear();
}

void FileCopier::Commit() {
  std::optional<DosError> first;
  for (auto& [dev, folder] : disks_) {
    if (!folder) continue;
    ++counts_.synced;
    if (int e = ops_.Syncfs(folder->Fd()); e && !first) first = DosError(ErrnoToDosError(e));
  }
  disks_.clear();
  if (first) throw *first;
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

FileCopier::FolderLook FileCopier::Look(const Folder& source, bool everything) const {
  FolderLook f;
  f.name = source.HostPath().substr(source.HostPath().rfind('/') + 1);
  f.bits = source.StoredBitsOf(source.Fd(), f.name, true) & (kHidden | kSystem | kArchive);
  f.readOnly = !(source.Self().mode & S_IWUSR);
  // A moved folder keeps its mode as a rename would; a copy's is made as a new one is.
  f.mode = source.Self().mode & 07777 & (everything ? 07777 : ~umask_);
  f.mtime = source.Self().mtime;
  f.everything = everything;
  if (!everything) return f;
  struct statx sx {};
  if (ops_.StatxAt(source.Fd(), "", AT_EMPTY_PATH, STATX_UID | STATX_GID, sx) == 0) {
    f.uid = sx.stx_uid;
    f.gid = sx.stx_gid;
  } else {
    f.uid = static_cast<uid_t>(-1);
    f.gid = static_cast<gid_t>(-1);
  }
  std::vector<std::string> names;
  if (ops_.Flistxattr(source.Fd(), names) == 0) {
    for (const std::string& n : names) {
      if (n == kDosAttribName) continue;  // the bits above
      std::string value;
      if (ops_.Fgetxattr(source.Fd(), n, value) == 0) f.xattrs.emplace_back(n, std::move(value));
    }
  }
  return f;
}

void FileCopier::FinishFolder(const Folder& source, std::shared_ptr<const Folder> target) {
  FinishFolder(Look(source), std::move(target));
}

void FileCopier::FinishFolder(const FolderLook& f, std::shared_ptr<const Folder> target) {
  std::optional<DosError> first;
  const auto note = [&](int e) {
    if (e && !first) first = DosError(ErrnoToDosError(e));
  };
  const int fd = target->Fd();
  if (f.everything) {
    // The owner where the user may give it (the same user, or root); the group alone otherwise.
    if (ops_.Fchown(fd, f.uid, f.gid) != 0) ops_.Fchown(fd, static_cast<uid_t>(-1), f.gid);
  }
  note(ops_.Fchmod(fd, f.mode));
  // After the mode: an access list carries the group bits of its own.
  for (const auto& [name, value] : f.xattrs) {
    const int e = ops_.Fsetxattr(fd, name, value);
    // A name the target's file system or the user may not write (security.*, trusted.*) is
    // no loss of the folder's content.
    if (e != ENOTSUP && e != EOPNOTSUPP && e != EPERM) note(e);
  }
  const int ae = target->WriteStoredBitsOf(fd, f.name, true, f.bits, f.readOnly);
  if (ae != ENOTSUP && ae != EOPNOTSUPP) note(ae);
  const timespec times[2] = {{0, UTIME_OMIT}, f.mtime};
  note(ops_.Futimens(fd, times));
  if (first) throw *first;
}

// ---- FileRemover

namespace {
constexpr unsigned kRemoverWorkers = 2;
constexpr std::size_t kHandlesAtMost = 256;  // well inside the open-file limit
}  // namespace

FileRemover::FileRemover(HostOps& ops) : ops_(ops), workers_(ops.CallsMayOverlap() ? kRemoverWorkers : 0) {}

FileRemover::~FileRemover() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void FileRemover::Remove(const Folder& folder, const std::string& name, const NodeStat& st) {
  int fd = -1;
  // Only a file whose last name this is has data to free; the handle reads nothing.
  if (workers_ && st.kind == NodeKind::kFile && st.blocks > 0 && st.nlink == 1 &&
      ops_.OpenAt(folder.Fd(), name, O_PATH | O_NOFOLLOW, 0, fd) != 0)
    fd = -1;
  try {
    folder.RemoveEntry(name);
  } catch (...) {
    if (fd >= 0) ops_.Close(fd);
    throw;
  }
  if (fd < 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (threads_.empty()) {
    StartThreads(threads_, workers_, [this] { Work(); });
    if (threads_.empty()) {
      lock.unlock();
      ops_.Close(fd);
      return;
    }
  }
  room_.wait(lock, [&] { return handles_.size() < kHandlesAtMost; });
  handles_.push_back(fd);
  lock.unlock();
  wake_.notify_one();
}

void FileRemover::Work() {
  for (;;) {
    int fd = -1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !handles_.empty(); });
      if (handles_.empty()) return;
      fd = handles_.front();
      handles_.pop_front();
    }
    room_.notify_one();
    ops_.Close(fd);  // the name is gone already: nothing to report
  }
}

}  // namespace zx::dosfs
