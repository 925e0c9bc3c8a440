#include "platform/dosfs/host_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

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

class RealHostOps final : public HostOps {};

}  // namespace

int HostOps::Stat(const std::string& path, struct stat& st) { return Result(stat(path.c_str(), &st)); }

int HostOps::Lstat(const std::string& path, struct stat& st) {
  return Result(lstat(path.c_str(), &st));
}

int HostOps::ListDir(const std::string& path, std::vector<RawEntry>& out) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // A large buffer keeps the number of calls small for huge directories.
  constexpr std::size_t kBufSize = 256 * 1024;
  std::unique_ptr<char[]> buf(new char[kBufSize]);
  int err = 0;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buf.get(), kBufSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    for (long off = 0; off < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buf.get() + off);
      off += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      out.push_back(RawEntry{std::string(name), d->d_type});
    }
  }
  close(fd);
  return err;
}

int HostOps::MkDir(const std::string& path, mode_t mode) { return Result(mkdir(path.c_str(), mode)); }

int HostOps::RmDir(const std::string& path) { return Result(rmdir(path.c_str())); }

int HostOps::Unlink(const std::string& path) { return Result(unlink(path.c_str())); }

// The target name is taken first, atomically: a hard link for what is not a directory, else
// an empty placeholder of the same kind that the rename then replaces. Whoever creates that name
// meanwhile keeps their entry (we get EEXIST); nothing but our own placeholder is ever replaced.
int RenameNoReplaceFallback(const std::string& from, const std::string& to) {
  struct stat src{}, dst{};
  if (lstat(from.c_str(), &src) != 0) return errno;
  if (lstat(to.c_str(), &dst) == 0) {
    // The same entry under another spelling: a case change on a case-insensitive file system.
    if (!SameEntry(src, dst)) return EEXIST;
    return Result(rename(from.c_str(), to.c_str()));
  }
  if (errno != ENOENT) return errno;
  const bool isDir = S_ISDIR(src.st_mode);
  if (!isDir) {
    if (link(from.c_str(), to.c_str()) == 0) {
      if (unlink(from.c_str()) == 0) return 0;
      const int err = errno;
      unlink(to.c_str());
      return err;
    }
    if (errno == EEXIST) return EEXIST;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return errno;
  }
  // No hard links here (or a directory): a placeholder holds the name. A directory can only
  // replace a directory and anything else only a non-directory, so the kinds match.
  if (isDir) {
    if (mkdir(to.c_str(), 0700) != 0) return errno;
  } else {
    int fd;
    do {
      fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    close(fd);
  }
  struct stat held{};
  if (lstat(to.c_str(), &held) != 0) return errno;
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  const int err = errno;
  // The placeholder goes again, but only while it is still ours.
  struct stat now{};
  if (lstat(to.c_str(), &now) == 0 && SameEntry(now, held)) {
    if (isDir)
      rmdir(to.c_str());
    else
      unlink(to.c_str());
  }
  return err;
}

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

int HostOps::Pwrite(int fd, const void* buf, std::size_t n, std::uint64_t offset,
                    std::size_t& put) {
  return Transfer([&] { return pwrite(fd, buf, n, static_cast<off_t>(offset)); }, put);
}

int HostOps::CopyFileRange(int fdIn, int fdOut, std::size_t n, std::size_t& copied) {
  return Transfer([&] { return copy_file_range(fdIn, nullptr, fdOut, nullptr, n, 0); }, copied);
}

int HostOps::Fsync(int fd) { return Result(fsync(fd)); }

int HostOps::Ftruncate(int fd, std::uint64_t size) {
  return Result(ftruncate(fd, static_cast<off_t>(size)));
}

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

HostOps& HostOps::Real() {
  static RealHostOps real;
  return real;
}

}  // namespace zx::dosfs
