#include "platform/dosfs/host_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/poll.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace zx::dosfs {
namespace {

int Result(int rc) { return rc == 0 ? 0 : errno; }

// Runs a transfer call again when a signal cut it short; returns the errno or 0 and the count.
template <class Call>
int Transfer(Call call, std::size_t& count) {
  ssize_t r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  count = r < 0 ? 0 : static_cast<std::size_t>(r);
  return r < 0 ? errno : 0;
}

// Kernel record of getdents64; glibc has no public declaration for it.
struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads every entry of an open folder from where its offset stands.
int ReadEntries(int fd, std::vector<RawEntry>& out, const EntryBatch& batch = {}) {
  // A large buffer keeps the number of calls small for huge directories; it is kept for the
  // next folder, so that a walk does not map and fault in fresh pages for every one.
  constexpr std::size_t kBufSize = 256 * 1024;
  thread_local std::unique_ptr<char[]> buf(new char[kBufSize]);
  int err = 0;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buf.get(), kBufSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    const std::size_t from = out.size();
    for (long off = 0; off < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buf.get() + off);
      off += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      out.push_back(RawEntry{std::string(name), d->d_type, d->d_ino});
    }
    if (batch && out.size() > from) batch(out, from);
  }
  return err;
}

// The target name is taken first, atomically: a hard link for what is not a directory, else
// an empty placeholder of the same kind that the rename then replaces. Whoever creates that name
// meanwhile keeps their entry (we get EEXIST); nothing but our own placeholder is ever replaced.
int RenameAtNoReplaceFallback(int fromDir, const std::string& from, int toDir, const std::string& to) {
  struct stat src {
  }, dst{};
  if (fstatat(fromDir, from.c_str(), &src, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (fstatat(toDir, to.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0) {
    // The same entry under another spelling: a case change on a case-insensitive file system.
    if (!SameEntry(src, dst)) return EEXIST;
    return Result(renameat(fromDir, from.c_str(), toDir, to.c_str()));
  }
  if (errno != ENOENT) return errno;
  const bool isDir = S_ISDIR(src.st_mode);
  if (!isDir) {
    if (linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
      if (unlinkat(fromDir, from.c_str(), 0) == 0) return 0;
      const int err = errno;
      unlinkat(toDir, to.c_str(), 0);
      return err;
    }
    if (errno == EEXIST) return EEXIST;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return errno;
  }
  // No hard links here (or a directory): a placeholder holds the name. A directory can only
  // replace a directory and anything else only a non-directory, so the kinds match.
  if (isDir) {
    if (mkdirat(toDir, to.c_str(), 0700) != 0) return errno;
  } else {
    int fd;
    do {
      fd = openat(toDir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    close(fd);
  }
  struct stat held {};
  if (fstatat(toDir, to.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0) return 0;
  const int err = errno;
  // The placeholder goes again, but only while it is still ours.
  struct stat now {};
  if (fstatat(toDir, to.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameEntry(now, held))
    unlinkat(toDir, to.c_str(), isDir ? AT_REMOVEDIR : 0);
  return err;
}

class RealHostOps final : public HostOps {
 public:
  bool CallsMayOverlap() const override { return true; }
};

}  // namespace

int RenameNoReplaceFallback(const std::string& from, const std::string& to) {
  return RenameAtNoReplaceFallback(AT_FDCWD, from, AT_FDCWD, to);
}

int HostOps::ListDir(const std::string& path, std::vector<RawEntry>& out, const EntryBatch& batch) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  const int err = ReadEntries(fd, out, batch);
  close(fd);
  return err;
}

int HostOps::Stat(const std::string& path, struct stat& st) { return Result(stat(path.c_str(), &st)); }

int HostOps::Lstat(const std::string& path, struct stat& st) { return Result(lstat(path.c_str(), &st)); }

int HostOps::MkDir(const std::string& path, mode_t mode) { return Result(mkdir(path.c_str(), mode)); }

int HostOps::RmDir(const std::string& path) { return Result(rmdir(path.c_str())); }

int HostOps::Unlink(const std::string& path) { return Result(unlink(path.c_str())); }

int HostOps::RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  // EINVAL is also the answer for moving a directory below itself; the fallback's rename then
  // gives the same EINVAL.
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return RenameNoReplaceFallback(from, to);
  return err;
}

int HostOps::RenameReplace(const std::string& from, const std::string& to) {
  return Result(rename(from.c_str(), to.c_str()));
}

int HostOps::Open(const std::string& path, int flags, mode_t mode, int& fd) {
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? errno : 0;
}

int HostOps::Close(int fd) {
  // Linux releases the descriptor even when close reports EINTR; never retry.
  return Result(close(fd));
}

int HostOps::Fstat(int fd, struct stat& st) { return Result(fstat(fd, &st)); }

int HostOps::Read(int fd, void* buf, std::size_t n, std::size_t& got) {
  return Transfer([&] { return read(fd, buf, n); }, got);
}

int HostOps::Pread(int fd, void* buf, std::size_t n, std::uint64_t offset, std::size_t& got) {
  return Transfer([&] { return pread(fd, buf, n, static_cast<off_t>(offset)); }, got);
}

int HostOps::Write(int fd, const void* buf, std::size_t n, std::size_t& put) {
  return Transfer([&] { return write(fd, buf, n); }, put);
}

int HostOps::Pwrite(int fd, const void* buf, std::size_t n, std::uint64_t offset, std::size_t& put) {
  return Transfer([&] { return pwrite(fd, buf, n, static_cast<off_t>(offset)); }, put);
}

int HostOps::CopyFileRange(int fdIn, int fdOut, std::size_t n, std::size_t& copied) {
  return Transfer([&] { return copy_file_range(fdIn, nullptr, fdOut, nullptr, n, 0); }, copied);
}

int HostOps::Fsync(int fd) { return Result(fsync(fd)); }

int HostOps::Ftruncate(int fd, std::uint64_t size) { return Result(ftruncate(fd, static_cast<off_t>(size))); }

int HostOps::Futimens(int fd, const struct timespec times[2]) { return Result(futimens(fd, times)); }

int HostOps::Utimens(const std::string& path, const struct timespec times[2], bool followLinks) {
  return Result(utimensat(AT_FDCWD, path.c_str(), times, followLinks ? 0 : AT_SYMLINK_NOFOLLOW));
}

int HostOps::Chmod(const std::string& path, mode_t mode) { return Result(chmod(path.c_str(), mode)); }

int HostOps::GetXattr(const std::string& path, const std::string& name, std::string& value) {
  // One call for the usual short value; ask for the size only when it does not fit.
  char small[256];
  const ssize_t n = lgetxattr(path.c_str(), name.c_str(), small, sizeof small);
  if (n >= 0) {
    value.assign(small, static_cast<std::size_t>(n));
    return 0;
  }
  if (errno != ERANGE) return errno;
  for (;;) {
    const ssize_t size = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // it grew in between: ask again
  }
}

int HostOps::SetXattr(const std::string& path, const std::string& name, const std::string& value) {
  return Result(lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0));
}

int HostOps::ReadLink(const std::string& path, std::string& target) {
  std::size_t size = 256;
  for (;;) {
    target.resize(size);
    const ssize_t n = readlink(path.c_str(), target.data(), size);
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < size) {
      target.resize(static_cast<std::size_t>(n));
      return 0;
    }
    size *= 2;
  }
}

int HostOps::Symlink(const std::string& target, const std::string& linkPath) {
  return Result(symlink(target.c_str(), linkPath.c_str()));
}

int HostOps::StatVfs(const std::string& path, struct statvfs& st) {
  return Result(statvfs(path.c_str(), &st));
}

int HostOps::GetCwd(std::string& path) {
  std::size_t size = 512;
  for (;;) {
    path.resize(size);
    if (getcwd(path.data(), size) != nullptr) {
      path.resize(std::strlen(path.c_str()));
      return 0;
    }
    if (errno != ERANGE) return errno;
    size *= 2;
  }
}

int HostOps::RealPath(const std::string& path, std::string& resolved) {
  char* r = realpath(path.c_str(), nullptr);
  if (r == nullptr) return errno;
  resolved = r;
  std::free(r);
  return 0;
}

std::optional<std::string> HostOps::GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

int HostOps::OpenAt(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) {
  do {
    fd = openat(dirFd, name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? errno : 0;
}

int HostOps::StatxAt(int dirFd, const std::string& name, int flags, unsigned mask, struct statx& st) {
  return Result(statx(dirFd, name.c_str(), flags, mask, &st));
}

int HostOps::ListDirFd(int dirFd, std::vector<RawEntry>& out) {
  if (lseek(dirFd, 0, SEEK_SET) < 0) return errno;
  return ReadEntries(dirFd, out);
}

int HostOps::MkDirAt(int dirFd, const std::string& name, mode_t mode) {
  return Result(mkdirat(dirFd, name.c_str(), mode));
}

int HostOps::UnlinkAt(int dirFd, const std::string& name, int flags) {
  return Result(unlinkat(dirFd, name.c_str(), flags));
}

int HostOps::RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
                      unsigned flags) {
  if (renameat2(fromDir, from.c_str(), toDir, to.c_str(), flags) == 0) return 0;
  const int err = errno;
  if ((flags & RENAME_NOREPLACE) && (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP))
    return RenameAtNoReplaceFallback(fromDir, from, toDir, to);
  return err;
}

int HostOps::LinkAt(int fromDir, const std::string& from, int toDir, const std::string& to, int flags) {
  return Result(linkat(fromDir, from.c_str(), toDir, to.c_str(), flags));
}

int HostOps::SymlinkAt(const std::string& target, int dirFd, const std::string& name) {
  return Result(symlinkat(target.c_str(), dirFd, name.c_str()));
}

int HostOps::ReadLinkAt(int dirFd, const std::string& name, std::string& target) {
  std::size_t size = 256;
  for (;;) {
    target.resize(size);
    const ssize_t n = readlinkat(dirFd, name.c_str(), target.data(), size);
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < size) {
      target.resize(static_cast<std::size_t>(n));
      return 0;
    }
    size *= 2;
  }
}

int HostOps::MknodAt(int dirFd, const std::string& name, mode_t mode, dev_t dev) {
  return Result(mknodat(dirFd, name.c_str(), mode, dev));
}

int HostOps::Fchmod(int fd, mode_t mode) { return Result(fchmod(fd, mode)); }

int HostOps::UtimensAt(int dirFd, const std::string& name, const struct timespec times[2], int flags) {
  return Result(utimensat(dirFd, name.c_str(), times, flags));
}

int HostOps::Fgetxattr(int fd, const std::string& name, std::string& value) {
  char small[256];
  const ssize_t n = fgetxattr(fd, name.c_str(), small, sizeof small);
  if (n >= 0) {
    value.assign(small, static_cast<std::size_t>(n));
    return 0;
  }
  if (errno != ERANGE) return errno;
  for (;;) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

int HostOps::Fsetxattr(int fd, const std::string& name, const std::string& value) {
  return Result(fsetxattr(fd, name.c_str(), value.data(), value.size(), 0));
}

namespace {

// getxattrat(2) (Linux 6.13): an attribute of an entry relative to its folder in one call.
// Its number is the same on every architecture that has the common table.
constexpr long kGetXattrAt = 464;
std::atomic<bool> noGetXattrAt{false};

struct XattrArgs {
  std::uint64_t value;
  std::uint32_t size;
  std::uint32_t flags;
};

}  // namespace

int HostOps::GetXattrAt(int dirFd, const std::string& entry, const std::string& name, std::string& value) {
#if defined(__x86_64__) || defined(__aarch64__)
  if (!noGetXattrAt.load(std::memory_order_relaxed)) {
    char small[256];
    XattrArgs args{reinterpret_cast<std::uintptr_t>(small), sizeof small, 0};
    const long n =
        syscall(kGetXattrAt, dirFd, entry.c_str(), AT_SYMLINK_NOFOLLOW, name.c_str(), &args, sizeof args);
    if (n >= 0) {
      value.assign(small, static_cast<std::size_t>(n));
      return 0;
    }
    if (errno == ENOSYS) {
      noGetXattrAt = true;
    } else if (errno != ERANGE) {
      return errno;
    }
    // A long value or an old kernel: by the folder's path below.
  }
#endif
  // The folder's descriptor stands in for its path: the magic link cannot be redirected, and
  // lgetxattr does not follow the entry itself when it is a link.
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d/", dirFd);
  const std::string path = proc + entry;
  const int err = GetXattr(path, name, value);
  if (err != ENOENT) return err;
  // No /proc: open the entry itself, which works for files and folders but not for links.
  struct stat st {};
  if (fstatat(dirFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return ENODATA;
  int fd = -1;
  if (int e = OpenAt(dirFd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0, fd)) return e;
  const int got = Fgetxattr(fd, name, value);
  close(fd);
  return got;
}

int HostOps::Ioctl(int fd, unsigned long request, void* arg) { return Result(ioctl(fd, request, arg)); }

int HostOps::Lseek(int fd, std::int64_t offset, int whence, std::int64_t& result) {
  const off_t r = lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) return errno;
  result = r;
  return 0;
}

int HostOps::Fstatfs(int fd, struct statfs& st) { return Result(fstatfs(fd, &st)); }

int HostOps::Poll(int fd, short events, int timeoutMs, short& revents) {
  pollfd p{fd, events, 0};
  revents = 0;
  const int n = ::poll(&p, 1, timeoutMs);
  if (n < 0) return errno == EINTR ? 0 : errno;
  if (n > 0) revents = p.revents;
  return 0;
}

int HostOps::Fdatasync(int fd) { return Result(fdatasync(fd)); }

int HostOps::Syncfs(int fd) { return Result(syncfs(fd)); }

int HostOps::SyncFileRange(int fd, std::uint64_t offset, std::uint64_t n, unsigned flags) {
  return Result(sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(n), flags));
}

HostOps& HostOps::Real() {
  static RealHostOps real;
  return real;
}

std::chrono::system_clock::time_point HostOps::Now() { return std::chrono::system_clock::now(); }

int HostOps::Flock(int fd, int operation) {
  for (;;) {
    if (flock(fd, operation) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int HostOps::Flistxattr(int fd, std::vector<std::string>& names) {
  names.clear();
  std::string buf(1024, '\0');
  for (;;) {
    const ssize_t n = flistxattr(fd, buf.data(), buf.size());
    if (n >= 0) {
      buf.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno != ERANGE) return errno;
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return errno;
    buf.assign(static_cast<std::size_t>(size) + 1, '\0');
  }
  for (std::size_t at = 0; at < buf.size();) {
    const std::size_t end = buf.find('\0', at);
    const std::size_t stop = end == std::string::npos ? buf.size() : end;
    if (stop > at) names.push_back(buf.substr(at, stop - at));
    at = stop + 1;
  }
  return 0;
}

int HostOps::Fchown(int fd, uid_t uid, gid_t gid) { return Result(fchown(fd, uid, gid)); }

int HostOps::Fremovexattr(int fd, const std::string& name) { return Result(fremovexattr(fd, name.c_str())); }

namespace {

// The first line of a small text file, or "" when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The block device a mount of an anonymous device (FUSE, for one) was made from, by the source
// /proc/self/mountinfo names for it; 0 when it names none.
std::uint64_t SourceDeviceOf(std::uint64_t dev) {
  std::ifstream in("/proc/self/mountinfo");
  const std::string id = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string mountId, parentId, majMin;
    fields >> mountId >> parentId >> majMin;
    if (majMin != id) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) return 0;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source;
    tail >> type >> source;
    struct stat st {};
    if (source.rfind("/dev/", 0) != 0 || stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
    return st.st_rdev;
  }
  return 0;
}

}  // namespace

int HostOps::IsRemovableDisk(std::uint64_t dev, bool& removable) {
  removable = false;
  if (major(dev) == 0) dev = SourceDeviceOf(dev);
  if (dev == 0) return 0;
  // A partition's own folder holds no such file: its disk's (the folder above) does.
  const std::string base = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::string value = FirstLine(base + "/removable");
  if (value.empty()) value = FirstLine(base + "/../removable");
  removable = value == "1";
  return 0;
}

namespace {

enum class Spin { kSolid, kRotating, kUnknown };

std::string MajMin(std::uint64_t dev) {
  return std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The last name of what a link of the device tree points at ("virtio" for .../bus/virtio).
std::string LinkedName(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  const std::string t(target, static_cast<std::size_t>(n));
  return t.substr(t.rfind('/') + 1);
}

std::string Resolved(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (r == nullptr) return {};
  std::string out = r;
  std::free(r);
  return out;
}

// Whether the way from the bus to the disk `device` (a folder of the device tree) passes a
// paravirtual bus or adapter, whose disks report rotating whatever they are.
bool BehindParavirtual(std::string device, const std::string& devicesRoot) {
  static const char* const kBuses[] = {"virtio", "xen", "xen-backend", "vmbus"};
  static const char* const kDrivers[] = {"virtio_blk",   "virtio_scsi", "vbd",
                                         "xen_blkfront", "hv_storvsc",  "vmw_pvscsi"};
  for (int up = 0; up < 64 && device.size() > devicesRoot.size() && device.rfind(devicesRoot, 0) == 0; ++up) {
    const std::string bus = LinkedName(device + "/subsystem");
    const std::string driver = LinkedName(device + "/driver");
    for (const char* b : kBuses)
      if (bus == b) return true;
    for (const char* d : kDrivers)
      if (driver == d) return true;
    device.resize(device.rfind('/'));
  }
  return false;
}

// How the disk below block device `dev` spins, as far as the device tree at `sys` can tell.
Spin SpinOf(HostOps& ops, const std::string& sys, std::uint64_t dev, int depth) {
  if (depth > 8 || dev == 0) return Spin::kUnknown;  // a stack that deep (or a loop) tells nothing
  std::string disk = Resolved(sys + "/dev/block/" + MajMin(dev));
  if (disk.empty()) return Spin::kUnknown;
  if (Exists(disk + "/partition")) disk.resize(disk.rfind('/'));
  // Stacked (device mapper, md): the disks below decide; one that rotates makes the whole seek.
  if (DIR* d = opendir((disk + "/slaves").c_str())) {
    std::vector<std::string> below;
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') below.emplace_back(e->d_name);
    closedir(d);
    if (!below.empty()) {
      Spin spin = Spin::kSolid;
      for (const std::string& name : below) {
        unsigned maj = 0, min = 0;
        const std::string id = FirstLine(disk + "/slaves/" + name + "/dev");
        const Spin s = std::sscanf(id.c_str(), "%u:%u", &maj, &min) == 2
                           ? SpinOf(ops, sys, makedev(maj, min), depth + 1)
                           : Spin::kUnknown;
        if (s == Spin::kRotating) return s;
        if (s == Spin::kUnknown) spin = s;
      }
      return spin;
    }
  }
  // A loop device: the disk its file lies on.
  if (Exists(disk + "/loop")) {
    const std::string file = FirstLine(disk + "/loop/backing_file");
    struct stat st {};
    if (file.empty() || ops.Stat(file, st) != 0) return Spin::kUnknown;
    std::uint64_t under = st.st_dev;
    if (major(under) == 0) under = SourceDeviceOf(under);
    return SpinOf(ops, sys, under, depth + 1);
  }
  const std::string flag = FirstLine(disk + "/queue/rotational");
  if (flag == "0") return Spin::kSolid;
  if (flag != "1") return Spin::kUnknown;
  // 1 is believed only from a disk on a real bus that could say otherwise.
  const std::string device = Resolved(disk + "/device");
  if (device.empty()) return Spin::kUnknown;
  return BehindParavirtual(device, Resolved(sys) + "/devices") ? Spin::kUnknown : Spin::kRotating;
}

}  // namespace

int HostOps::IsRotationalDisk(std::uint64_t dev, bool& rotational) {
  if (major(dev) == 0) dev = SourceDeviceOf(dev);
  rotational = SpinOf(*this, SysRoot(), dev, 0) == Spin::kRotating;
  return 0;
}

}  // namespace zx::dosfs
