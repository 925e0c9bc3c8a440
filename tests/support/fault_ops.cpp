#include "support/fault_ops.h"

namespace zx::test {

FaultOps& FaultOps::Fail(HostCall call, int err, int nth, std::string pathPart, int times) {
  rules_.push_back(Rule{call, std::move(pathPart), nth, err, times, nullptr});
  return *this;
}

FaultOps& FaultOps::Before(HostCall call, int nth, std::function<void()> action, std::string pathPart) {
  rules_.push_back(Rule{call, std::move(pathPart), nth, 0, 0, std::move(action)});
  return *this;
}

void FaultOps::Clear() { rules_.clear(); }

int FaultOps::Calls(HostCall call) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  const auto it = calls_.find(call);
  return it == calls_.end() ? 0 : it->second;
}

void FaultOps::SetEnv(const std::string& name, std::optional<std::string> value) {
  env_[name] = std::move(value);
}

std::string FaultOps::PathOf(int fd) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  const auto it = fdPaths_.find(fd);
  return it == fdPaths_.end() ? std::string() : it->second;
}

void FaultOps::Remember(int fd, const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  fdPaths_[fd] = path;
}

std::string FaultOps::PathAt(int dirFd, const std::string& name) const {
  const std::string dir = PathOf(dirFd);
  if (name.empty()) return dir;
  return dir + "/" + name;
}

int FaultOps::Check(HostCall call, const std::string& path, const std::string& other) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (inAction_) return 0;
  ++calls_[call];
  int err = 0;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    Rule& r = rules_[i];
    if (r.call != call) continue;
    if (!r.pathPart.empty() && path.find(r.pathPart) == std::string::npos &&
        other.find(r.pathPart) == std::string::npos)
      continue;
    const int seen = ++r.seen;
    if (r.action) {
      if (seen == r.nth) {
        const std::function<void()> action = r.action;  // the action may add rules
        inAction_ = true;
        action();
        inAction_ = false;
      }
      continue;
    }
    if (err == 0 && seen >= r.nth && (r.times == 0 || seen < r.nth + r.times)) err = r.err;
  }
  if (err) ++failed_;
  return err;
}

int FaultOps::Stat(const std::string& path, struct stat& st) {
  if (int e = Check(HostCall::kStat, path)) return e;
  return real_.Stat(path, st);
}

int FaultOps::Lstat(const std::string& path, struct stat& st) {
  if (int e = Check(HostCall::kLstat, path)) return e;
  return real_.Lstat(path, st);
}

int FaultOps::ListDir(const std::string& path, std::vector<dosfs::RawEntry>& out) {
  if (int e = Check(HostCall::kListDir, path)) return e;
  return real_.ListDir(path, out);
}

int FaultOps::MkDir(const std::string& path, mode_t mode) {
  if (int e = Check(HostCall::kMkDir, path)) return e;
  return real_.MkDir(path, mode);
}

int FaultOps::RmDir(const std::string& path) {
  if (int e = Check(HostCall::kRmDir, path)) return e;
  return real_.RmDir(path);
}

int FaultOps::Unlink(const std::string& path) {
  if (int e = Check(HostCall::kUnlink, path)) return e;
  return real_.Unlink(path);
}

int FaultOps::RenameNoReplace(const std::string& from, const std::string& to) {
  if (int e = Check(HostCall::kRenameNoReplace, from, to)) return e;
  return real_.RenameNoReplace(from, to);
}

int FaultOps::RenameReplace(const std::string& from, const std::string& to) {
  if (int e = Check(HostCall::kRenameReplace, from, to)) return e;
  return real_.RenameReplace(from, to);
}

int FaultOps::Open(const std::string& path, int flags, mode_t mode, int& fd) {
  if (int e = Check(HostCall::kOpen, path)) {
    fd = -1;
    return e;
  }
  const int e = real_.Open(path, flags, mode, fd);
  if (e == 0) Remember(fd, path);
  return e;
}

int FaultOps::Close(int fd) {
  const std::string path = PathOf(fd);
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    fdPaths_.erase(fd);
  }
  // The descriptor is released even when the close is made to fail, as the kernel does.
  const int e = Check(HostCall::kClose, path);
  const int real = real_.Close(fd);
  return e ? e : real;
}

int FaultOps::Fstat(int fd, struct stat& st) {
  if (int e = Check(HostCall::kFstat, PathOf(fd))) return e;
  return real_.Fstat(fd, st);
}

int FaultOps::Read(int fd, void* buf, std::size_t n, std::size_t& got) {
  if (int e = Check(HostCall::kRead, PathOf(fd))) {
    got = 0;
    return e;
  }
  return real_.Read(fd, buf, n, got);
}

int FaultOps::Pread(int fd, void* buf, std::size_t n, std::uint64_t offset, std::size_t& got) {
  if (int e = Check(HostCall::kPread, PathOf(fd))) {
    got = 0;
    return e;
  }
  return real_.Pread(fd, buf, n, offset, got);
}

int FaultOps::Write(int fd, const void* buf, std::size_t n, std::size_t& put) {
  if (int e = Check(HostCall::kWrite, PathOf(fd))) {
    put = 0;
    return e;
  }
  return real_.Write(fd, buf, n, put);
}

int FaultOps::Pwrite(int fd, const void* buf, std::size_t n, std::uint64_t offset, std::size_t& put) {
  if (int e = Check(HostCall::kPwrite, PathOf(fd))) {
    put = 0;
    return e;
  }
  return real_.Pwrite(fd, buf, n, offset, put);
}

int FaultOps::CopyFileRange(int fdIn, int fdOut, std::size_t n, std::size_t& copied) {
  if (int e = Check(HostCall::kCopyFileRange, PathOf(fdIn), PathOf(fdOut))) {
    copied = 0;
    return e;
  }
  return real_.CopyFileRange(fdIn, fdOut, n, copied);
}

int FaultOps::Fsync(int fd) {
  if (int e = Check(HostCall::kFsync, PathOf(fd))) return e;
  return real_.Fsync(fd);
}

int FaultOps::Ftruncate(int fd, std::uint64_t size) {
  if (int e = Check(HostCall::kFtruncate, PathOf(fd))) return e;
  return real_.Ftruncate(fd, size);
}

int FaultOps::Futimens(int fd, const struct timespec times[2]) {
  if (int e = Check(HostCall::kFutimens, PathOf(fd))) return e;
  return real_.Futimens(fd, times);
}

int FaultOps::Utimens(const std::string& path, const struct timespec times[2], bool followLinks) {
  if (int e = Check(HostCall::kUtimens, path)) return e;
  return real_.Utimens(path, times, followLinks);
}

int FaultOps::Chmod(const std::string& path, mode_t mode) {
  if (int e = Check(HostCall::kChmod, path)) return e;
  return real_.Chmod(path, mode);
}

int FaultOps::GetXattr(const std::string& path, const std::string& name, std::string& value) {
  if (int e = Check(HostCall::kGetXattr, path)) return e;
  return real_.GetXattr(path, name, value);
}

int FaultOps::SetXattr(const std::string& path, const std::string& name, const std::string& value) {
  if (int e = Check(HostCall::kSetXattr, path)) return e;
  return real_.SetXattr(path, name, value);
}

int FaultOps::ReadLink(const std::string& path, std::string& target) {
  if (int e = Check(HostCall::kReadLink, path)) return e;
  return real_.ReadLink(path, target);
}

int FaultOps::Symlink(const std::string& target, const std::string& linkPath) {
  if (int e = Check(HostCall::kSymlink, linkPath, target)) return e;
  return real_.Symlink(target, linkPath);
}

int FaultOps::StatVfs(const std::string& path, struct statvfs& st) {
  if (int e = Check(HostCall::kStatVfs, path)) return e;
  return real_.StatVfs(path, st);
}

int FaultOps::GetCwd(std::string& path) {
  if (int e = Check(HostCall::kGetCwd, {})) return e;
  if (cwd_) {
    path = *cwd_;
    return 0;
  }
  return real_.GetCwd(path);
}

int FaultOps::RealPath(const std::string& path, std::string& resolved) {
  if (int e = Check(HostCall::kRealPath, path)) return e;
  return real_.RealPath(path, resolved);
}

std::optional<std::string> FaultOps::GetEnv(const std::string& name) {
  Check(HostCall::kGetEnv, name);
  const auto it = env_.find(name);
  if (it != env_.end()) return it->second;
  return real_.GetEnv(name);
}

std::chrono::system_clock::time_point FaultOps::Now() { return (frozen_ ? *frozen_ : real_.Now()) + offset_; }

int FaultOps::OpenAt(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) {
  const std::string path = PathAt(dirFd, name);
  if (int e = Check(HostCall::kOpenAt, path)) {
    fd = -1;
    return e;
  }
  const int e = real_.OpenAt(dirFd, name, flags, mode, fd);
  if (e == 0) Remember(fd, path);
  return e;
}

int FaultOps::StatxAt(int dirFd, const std::string& name, int flags, unsigned mask, struct statx& st) {
  if (int e = Check(HostCall::kStatxAt, PathAt(dirFd, name))) return e;
  return real_.StatxAt(dirFd, name, flags, mask, st);
}

int FaultOps::ListDirFd(int dirFd, std::vector<dosfs::RawEntry>& out) {
  if (int e = Check(HostCall::kListDirFd, PathOf(dirFd))) return e;
  return real_.ListDirFd(dirFd, out);
}

int FaultOps::MkDirAt(int dirFd, const std::string& name, mode_t mode) {
  if (int e = Check(HostCall::kMkDirAt, PathAt(dirFd, name))) return e;
  return real_.MkDirAt(dirFd, name, mode);
}

int FaultOps::UnlinkAt(int dirFd, const std::string& name, int flags) {
  if (int e = Check(HostCall::kUnlinkAt, PathAt(dirFd, name))) return e;
  return real_.UnlinkAt(dirFd, name, flags);
}

int FaultOps::RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
                       unsigned flags) {
  if (int e = Check(HostCall::kRenameAt, PathAt(fromDir, from), PathAt(toDir, to))) return e;
  return real_.RenameAt(fromDir, from, toDir, to, flags);
}

int FaultOps::LinkAt(int fromDir, const std::string& from, int toDir, const std::string& to, int flags) {
  if (int e = Check(HostCall::kLinkAt, PathAt(fromDir, from), PathAt(toDir, to))) return e;
  return real_.LinkAt(fromDir, from, toDir, to, flags);
}

int FaultOps::SymlinkAt(const std::string& target, int dirFd, const std::string& name) {
  if (int e = Check(HostCall::kSymlinkAt, PathAt(dirFd, name))) return e;
  return real_.SymlinkAt(target, dirFd, name);
}

int FaultOps::ReadLinkAt(int dirFd, const std::string& name, std::string& target) {
  if (int e = Check(HostCall::kReadLinkAt, PathAt(dirFd, name))) return e;
  return real_.ReadLinkAt(dirFd, name, target);
}

int FaultOps::MknodAt(int dirFd, const std::string& name, mode_t mode, dev_t dev) {
  if (int e = Check(HostCall::kMknodAt, PathAt(dirFd, name))) return e;
  return real_.MknodAt(dirFd, name, mode, dev);
}

int FaultOps::Fchmod(int fd, mode_t mode) {
  if (int e = Check(HostCall::kFchmod, PathOf(fd))) return e;
  return real_.Fchmod(fd, mode);
}

int FaultOps::UtimensAt(int dirFd, const std::string& name, const struct timespec times[2], int flags) {
  if (int e = Check(HostCall::kUtimensAt, PathAt(dirFd, name))) return e;
  return real_.UtimensAt(dirFd, name, times, flags);
}

int FaultOps::Fgetxattr(int fd, const std::string& name, std::string& value) {
  if (int e = Check(HostCall::kFgetxattr, PathOf(fd))) return e;
  return real_.Fgetxattr(fd, name, value);
}

int FaultOps::Fsetxattr(int fd, const std::string& name, const std::string& value) {
  if (int e = Check(HostCall::kFsetxattr, PathOf(fd))) return e;
  return real_.Fsetxattr(fd, name, value);
}

int FaultOps::GetXattrAt(int dirFd, const std::string& entry, const std::string& name, std::string& value) {
  if (int e = Check(HostCall::kGetXattrAt, PathAt(dirFd, entry))) return e;
  return real_.GetXattrAt(dirFd, entry, name, value);
}

int FaultOps::Ioctl(int fd, unsigned long request, void* arg) {
  if (int e = Check(HostCall::kIoctl, PathOf(fd))) return e;
  return real_.Ioctl(fd, request, arg);
}

int FaultOps::Lseek(int fd, std::int64_t offset, int whence, std::int64_t& result) {
  if (int e = Check(HostCall::kLseek, PathOf(fd))) return e;
  return real_.Lseek(fd, offset, whence, result);
}

int FaultOps::Fstatfs(int fd, struct statfs& st) {
  if (int e = Check(HostCall::kFstatfs, PathOf(fd))) return e;
  return real_.Fstatfs(fd, st);
}

int FaultOps::Fdatasync(int fd) {
  if (int e = Check(HostCall::kFdatasync, PathOf(fd))) return e;
  return real_.Fdatasync(fd);
}

int FaultOps::Syncfs(int fd) {
  if (int e = Check(HostCall::kSyncfs, PathOf(fd))) return e;
  return real_.Syncfs(fd);
}

int FaultOps::SyncFileRange(int fd, std::uint64_t offset, std::uint64_t n, unsigned flags) {
  if (int e = Check(HostCall::kSyncFileRange, PathOf(fd))) return e;
  return real_.SyncFileRange(fd, offset, n, flags);
}

int FaultOps::Flock(int fd, int operation) {
  if (int e = Check(HostCall::kFlock, PathOf(fd))) return e;
  return real_.Flock(fd, operation);
}
int FaultOps::Flistxattr(int fd, std::vector<std::string>& names) {
  if (int e = Check(HostCall::kFlistxattr, PathOf(fd))) return e;
  return real_.Flistxattr(fd, names);
}
int FaultOps::Fchown(int fd, uid_t uid, gid_t gid) {
  if (int e = Check(HostCall::kFchown, PathOf(fd))) return e;
  return real_.Fchown(fd, uid, gid);
}

int FaultOps::Fremovexattr(int fd, const std::string& name) {
  if (int e = Check(HostCall::kFremovexattr, PathOf(fd))) return e;
  return real_.Fremovexattr(fd, name);
}
int FaultOps::IsRemovableDisk(std::uint64_t dev, bool& removable) {
  if (const auto it = removable_.find(dev); it != removable_.end()) {
    removable = it->second;
    return 0;
  }
  return real_.IsRemovableDisk(dev, removable);
}

int FaultOps::IsRotationalDisk(std::uint64_t dev, bool& rotational) {
  if (const auto it = rotational_.find(dev); it != rotational_.end()) {
    rotational = it->second;
    return 0;
  }
  return real_.IsRotationalDisk(dev, rotational);
}

}  // namespace zx::test
