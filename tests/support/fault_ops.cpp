/*
 * Wraps a real host so that a test can make chosen calls fail, or have an action run just before
 * them. A wrapped call describes its path or descriptor as a Where and hands it to Check, which
 * counts it, applies the rules and returns an errno or 0. A nonzero errno normally ends the call
 * before real_ is reached; Close and GetEnv carry on regardless. The rules live under mu_, while
 * the table from descriptor to path, filled by Open and OpenAt and emptied by Close, lives under
 * pathMu_. The clock and the questions about disk kinds bypass Check.
 */
#include "support/fault_ops.h"

namespace zx::test {

FaultOps& FaultOps::Fail(HostCall call, int err, int nth, std::string pathPart, int times) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The rule's own `seen` starts at 0, which is why nth counts from the moment the rule is added
  // and not from construction.
  rules_.push_back(Rule{call, std::move(pathPart), nth, err, times, nullptr});
  // Kept equal to rules_.size() so that Check can tell without the lock that there is nothing to
  // look up; every change to rules_ has to update it too.
  ruleCount_ = rules_.size();
  return *this;
}

FaultOps& FaultOps::Before(HostCall call, int nth, std::function<void()> action, std::string pathPart) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The action is what marks this kind of rule: Check never reads err or times when one is set, so
  // both are plain zeros.
  rules_.push_back(Rule{call, std::move(pathPart), nth, 0, 0, std::move(action)});
  ruleCount_ = rules_.size();
  return *this;
}

void FaultOps::Clear() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  rules_.clear();
  // Reopens the path through Check that takes no lock.
  ruleCount_ = 0;
}

// Calls made to fail are included, but those an action makes are not, since Check returns before
// counting them.
int FaultOps::Calls(HostCall call) const { return calls_[static_cast<std::size_t>(call)].load(); }

void FaultOps::SetEnv(const std::string& name, std::optional<std::string> value) {
  // A stored nullopt hides a variable that the real environment has. Neither mutex covers env_, so
  // set names before other threads ask for them.
  env_[name] = std::move(value);
}

// Walks from the innermost name up to the whole path at the top, then joins the names in reverse.
// Nodes "/t/a", "b" and "c" give "/t/a/b/c"; a null node gives "".
std::string FaultOps::Text(const PathNode* node) {
  std::vector<const std::string*> names;
  std::size_t size = 0;
  for (; node; node = node->up) {
    names.push_back(&node->name);
    // One separator is allowed for per name, so the reserve is one byte more than the text needs:
    // 5 + 2 + 2 = 9 for the 8 characters of "/t/a/b/c".
    size += node->name.size() + 1;
  }
  std::string text;
  text.reserve(size);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) text += '/';
    text += **it;
  }
  return text;
}

std::string FaultOps::Text(const Where& where) {
  if (!where.ofFd) return where.name ? *where.name : std::string();
  std::string text = Text(where.dir);
  // An empty name stands for the folder itself, so no slash is added. With an unknown folder the
  // name "x" reads "/x".
  if (where.name && !where.name->empty()) text += "/" + *where.name;
  return text;
}

const FaultOps::PathNode* FaultOps::NodeOf(int fd) const {
  std::lock_guard<std::mutex> lock(pathMu_);
  const auto it = fdPaths_.find(fd);
  // The pointer stays good after the lock is released, even if the descriptor is closed meanwhile:
  // Close erases only the fdPaths_ entry, and std::map doesn't move its elements.
  return it == fdPaths_.end() ? nullptr : it->second;
}

std::string FaultOps::PathOf(int fd) const { return Text(Of(fd)); }

void FaultOps::Remember(int fd, const std::string& path) {
  std::lock_guard<std::mutex> lock(pathMu_);
  // Opening the same path again finds the existing node, so nodes_ grows with the number of
  // different paths and not with the number of opens.
  const auto [it, fresh] = nodes_.try_emplace({nullptr, path}, PathNode{nullptr, path});
  fdPaths_[fd] = &it->second;
}

std::string FaultOps::PathAt(int dirFd, const std::string& name) const { return Text(At(dirFd, name)); }

// A descriptor opened at `name` inside `dirFd` gets the path of the folder's joined with it,
// as PathAt spells it.
void FaultOps::RememberAt(int fd, int dirFd, const std::string& name) {
  // Has to come before the lock: NodeOf takes pathMu_ itself, and that mutex is not recursive.
  const PathNode* dir = NodeOf(dirFd);
  std::lock_guard<std::mutex> lock(pathMu_);
  // An empty name in a known folder reuses the folder's own node, so both descriptors read the
  // same path.
  const PathNode* node = dir;
  if (!dir || !name.empty()) {
    // An unknown folder's path reads "", so a name in it reads "/name".
    const std::string own = dir ? name : (name.empty() ? std::string() : "/" + name);
    // With a known folder "/t" the name "a" becomes a node "a" below it; with an unknown one it
    // becomes a top node "/a". Both read as Text gives them for the same Where, so a rule matches
    // the open and later calls on the descriptor alike.
    node = &nodes_.try_emplace({dir, own}, PathNode{dir, own}).first->second;
  }
  fdPaths_[fd] = node;
}

// Goes through the rules in the order they were added: a matching rule counts the call, then runs
// its action or offers its errno, and the first errno offered wins. Later rules still count a call
// that already has an errno, so their nth doesn't depend on other rules.
int FaultOps::Check(HostCall call, const Where& where, const Where& otherWhere) {
  // inAction_ is tested as well because an action may call Clear; with no rules left, its further
  // host calls would otherwise be counted here.
  if (ruleCount_.load() == 0 && !inAction_.load()) {
    ++calls_[static_cast<std::size_t>(call)];
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Only the thread running the action can get here with inAction_ set, as it holds the recursive
  // mutex and others wait for it. An action must therefore not wait for a host call made by
  // another thread.
  if (inAction_) return 0;
  ++calls_[static_cast<std::size_t>(call)];
  int err = 0;
  std::optional<std::string> path, other;  // made only when a rule looks at them
  // Indexed, with the size read anew each time, because an action may add or clear rules. A rule
  // it adds lands at the end and is met in this same pass, so a Fail with nth 1 added for the same
  // call can fail the very call that the action precedes.
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    Rule& r = rules_[i];
    if (r.call != call) continue;
    if (!r.pathPart.empty()) {
      if (!path) {
        path = Text(where);
        other = Text(otherWhere);
      }
      // Either path is enough, which lets one rule catch a rename by its source or its target. The
      // match is a plain substring search: "a.txt" also matches "/t/data.txt".
      if (path->find(r.pathPart) == std::string::npos && other->find(r.pathPart) == std::string::npos)
        continue;
    }
    // Counted after the kind and path tests, so nth refers to matching calls only.
    const int seen = ++r.seen;
    if (r.action) {
      if (seen == r.nth) {
        // Copied, since a rule added by the action can make rules_ reallocate and destroy the
        // function while it runs. For the same reason r must not be used after the action returns.
        const std::function<void()> action = r.action;  // the action may add rules
        inAction_ = true;
        action();
        inAction_ = false;
      }
      continue;
    }
    // With nth 3 and times 2 the calls seen as 3 and 4 fail, as 5 is no longer below 3 + 2; with
    // times 0 the upper limit is dropped.
    if (err == 0 && seen >= r.nth && (r.times == 0 || seen < r.nth + r.times)) err = r.err;
  }
  if (err) ++failed_;
  return err;
}

// The pattern for most calls below: on an injected errno the real host isn't asked and the output
// argument is left as it was.
int FaultOps::Stat(const std::string& path, struct stat& st) {
  if (int e = Check(HostCall::kStat, path)) return e;
  return real_.Stat(path, st);
}

int FaultOps::Lstat(const std::string& path, struct stat& st) {
  if (int e = Check(HostCall::kLstat, path)) return e;
  return real_.Lstat(path, st);
}

int FaultOps::ListDir(const std::string& path, std::vector<dosfs::RawEntry>& out,
                      const dosfs::EntryBatch& batch) {
  if (int e = Check(HostCall::kListDir, path)) return e;
  return real_.ListDir(path, out, batch);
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
    // The caller gets no usable descriptor from a failed open, and nothing is remembered for it.
    fd = -1;
    return e;
  }
  const int e = real_.Open(path, flags, mode, fd);
  if (e == 0) Remember(fd, path);
  return e;
}

int FaultOps::Close(int fd) {
  const PathNode* path = nullptr;
  {
    // The entry goes before the real close. Once the number is released, another thread's open may
    // be given it and remember a new path, which erasing afterwards would remove.
    std::lock_guard<std::mutex> lock(pathMu_);
    if (const auto it = fdPaths_.find(fd); it != fdPaths_.end()) {
      path = it->second;
      fdPaths_.erase(it);
    }
  }
  // The descriptor is released even when the close is made to fail, as the kernel does.
  const int e = Check(HostCall::kClose, Where(path, nullptr));
  // Skipping this on an injected error would leak the descriptor in the test process.
  const int real = real_.Close(fd);
  // The injected errno takes precedence over what the real close reports.
  return e ? e : real;
}

int FaultOps::Fstat(int fd, struct stat& st) {
  if (int e = Check(HostCall::kFstat, Of(fd))) return e;
  return real_.Fstat(fd, st);
}

int FaultOps::Read(int fd, void* buf, std::size_t n, std::size_t& got) {
  if (int e = Check(HostCall::kRead, Of(fd))) {
    // An injected failure reports no bytes moved, so the call fails as a whole and never as a
    // short read.
    got = 0;
    return e;
  }
  return real_.Read(fd, buf, n, got);
}

int FaultOps::Pread(int fd, void* buf, std::size_t n, std::uint64_t offset, std::size_t& got) {
  if (int e = Check(HostCall::kPread, Of(fd))) {
    got = 0;
    return e;
  }
  return real_.Pread(fd, buf, n, offset, got);
}

int FaultOps::Write(int fd, const void* buf, std::size_t n, std::size_t& put) {
  if (int e = Check(HostCall::kWrite, Of(fd))) {
    put = 0;
    return e;
  }
  return real_.Write(fd, buf, n, put);
}

int FaultOps::Pwrite(int fd, const void* buf, std::size_t n, std::uint64_t offset, std::size_t& put) {
  if (int e = Check(HostCall::kPwrite, Of(fd))) {
    put = 0;
    return e;
  }
  return real_.Pwrite(fd, buf, n, offset, put);
}

int FaultOps::CopyFileRange(int fdIn, int fdOut, std::size_t n, std::size_t& copied) {
  // Matches by the path of the source or of the destination descriptor.
  if (int e = Check(HostCall::kCopyFileRange, Of(fdIn), Of(fdOut))) {
    copied = 0;
    return e;
  }
  return real_.CopyFileRange(fdIn, fdOut, n, copied);
}

int FaultOps::Fsync(int fd) {
  if (int e = Check(HostCall::kFsync, Of(fd))) return e;
  return real_.Fsync(fd);
}

int FaultOps::Ftruncate(int fd, std::uint64_t size) {
  if (int e = Check(HostCall::kFtruncate, Of(fd))) return e;
  return real_.Ftruncate(fd, size);
}

int FaultOps::Futimens(int fd, const struct timespec times[2]) {
  if (int e = Check(HostCall::kFutimens, Of(fd))) return e;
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
  // There is no path to name, so a rule with a pathPart never matches this call; one without does,
  // even when cwd_ supplies the answer.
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
  // The variable's name takes the place of the path, so pathPart can pick one variable. The errno
  // is dropped because the result can't carry one; counting and actions still take place.
  Check(HostCall::kGetEnv, name);
  const auto it = env_.find(name);
  if (it != env_.end()) return it->second;
  return real_.GetEnv(name);
}

// The offset is added to a frozen time too, so AdvanceClock still moves a stopped clock: frozen at
// 10:00:00 with an offset of 5 s it reads 10:00:05, and 10:00:07 after a further 2 s.
std::chrono::system_clock::time_point FaultOps::Now() { return (frozen_ ? *frozen_ : real_.Now()) + offset_; }

int FaultOps::OpenAt(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) {
  if (int e = Check(HostCall::kOpenAt, At(dirFd, name))) {
    fd = -1;
    return e;
  }
  const int e = real_.OpenAt(dirFd, name, flags, mode, fd);
  if (e == 0) RememberAt(fd, dirFd, name);
  return e;
}

int FaultOps::StatxAt(int dirFd, const std::string& name, int flags, unsigned mask, struct statx& st) {
  if (int e = Check(HostCall::kStatxAt, At(dirFd, name))) return e;
  return real_.StatxAt(dirFd, name, flags, mask, st);
}

int FaultOps::ListDirFd(int dirFd, std::vector<dosfs::RawEntry>& out) {
  if (int e = Check(HostCall::kListDirFd, Of(dirFd))) return e;
  return real_.ListDirFd(dirFd, out);
}

int FaultOps::MkDirAt(int dirFd, const std::string& name, mode_t mode) {
  if (int e = Check(HostCall::kMkDirAt, At(dirFd, name))) return e;
  return real_.MkDirAt(dirFd, name, mode);
}

int FaultOps::UnlinkAt(int dirFd, const std::string& name, int flags) {
  if (int e = Check(HostCall::kUnlinkAt, At(dirFd, name))) return e;
  return real_.UnlinkAt(dirFd, name, flags);
}

int FaultOps::RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
                       unsigned flags) {
  // Paths already remembered for open descriptors don't follow a rename; rules go on matching them
  // by the old name.
  if (int e = Check(HostCall::kRenameAt, At(fromDir, from), At(toDir, to))) return e;
  return real_.RenameAt(fromDir, from, toDir, to, flags);
}

int FaultOps::LinkAt(int fromDir, const std::string& from, int toDir, const std::string& to, int flags) {
  if (int e = Check(HostCall::kLinkAt, At(fromDir, from), At(toDir, to))) return e;
  return real_.LinkAt(fromDir, from, toDir, to, flags);
}

int FaultOps::SymlinkAt(const std::string& target, int dirFd, const std::string& name) {
  // Only the link's own path is matched here, whereas Symlink also matches by the target.
  if (int e = Check(HostCall::kSymlinkAt, At(dirFd, name))) return e;
  return real_.SymlinkAt(target, dirFd, name);
}

int FaultOps::ReadLinkAt(int dirFd, const std::string& name, std::string& target) {
  if (int e = Check(HostCall::kReadLinkAt, At(dirFd, name))) return e;
  return real_.ReadLinkAt(dirFd, name, target);
}

int FaultOps::MknodAt(int dirFd, const std::string& name, mode_t mode, dev_t dev) {
  if (int e = Check(HostCall::kMknodAt, At(dirFd, name))) return e;
  return real_.MknodAt(dirFd, name, mode, dev);
}

int FaultOps::Fchmod(int fd, mode_t mode) {
  if (int e = Check(HostCall::kFchmod, Of(fd))) return e;
  return real_.Fchmod(fd, mode);
}

int FaultOps::UtimensAt(int dirFd, const std::string& name, const struct timespec times[2], int flags) {
  if (int e = Check(HostCall::kUtimensAt, At(dirFd, name))) return e;
  return real_.UtimensAt(dirFd, name, times, flags);
}

int FaultOps::Fgetxattr(int fd, const std::string& name, std::string& value) {
  if (int e = Check(HostCall::kFgetxattr, Of(fd))) return e;
  return real_.Fgetxattr(fd, name, value);
}

int FaultOps::Fsetxattr(int fd, const std::string& name, const std::string& value) {
  if (int e = Check(HostCall::kFsetxattr, Of(fd))) return e;
  return real_.Fsetxattr(fd, name, value);
}

int FaultOps::GetXattrAt(int dirFd, const std::string& entry, const std::string& name, std::string& value) {
  // The entry is part of the path that rules look at; the attribute's name is not.
  if (int e = Check(HostCall::kGetXattrAt, At(dirFd, entry))) return e;
  return real_.GetXattrAt(dirFd, entry, name, value);
}

int FaultOps::Ioctl(int fd, unsigned long request, void* arg) {
  if (int e = Check(HostCall::kIoctl, Of(fd))) return e;
  return real_.Ioctl(fd, request, arg);
}

int FaultOps::Lseek(int fd, std::int64_t offset, int whence, std::int64_t& result) {
  if (int e = Check(HostCall::kLseek, Of(fd))) return e;
  return real_.Lseek(fd, offset, whence, result);
}

int FaultOps::Fstatfs(int fd, struct statfs& st) {
  if (int e = Check(HostCall::kFstatfs, Of(fd))) return e;
  return real_.Fstatfs(fd, st);
}

int FaultOps::Fdatasync(int fd) {
  if (int e = Check(HostCall::kFdatasync, Of(fd))) return e;
  return real_.Fdatasync(fd);
}

int FaultOps::Syncfs(int fd) {
  if (int e = Check(HostCall::kSyncfs, Of(fd))) return e;
  return real_.Syncfs(fd);
}

int FaultOps::SyncFileRange(int fd, std::uint64_t offset, std::uint64_t n, unsigned flags) {
  if (int e = Check(HostCall::kSyncFileRange, Of(fd))) return e;
  return real_.SyncFileRange(fd, offset, n, flags);
}

int FaultOps::Flock(int fd, int operation) {
  if (int e = Check(HostCall::kFlock, Of(fd))) return e;
  return real_.Flock(fd, operation);
}
int FaultOps::Flistxattr(int fd, std::vector<std::string>& names) {
  if (int e = Check(HostCall::kFlistxattr, Of(fd))) return e;
  return real_.Flistxattr(fd, names);
}
int FaultOps::Fchown(int fd, uid_t uid, gid_t gid) {
  if (int e = Check(HostCall::kFchown, Of(fd))) return e;
  return real_.Fchown(fd, uid, gid);
}

int FaultOps::Fremovexattr(int fd, const std::string& name) {
  if (int e = Check(HostCall::kFremovexattr, Of(fd))) return e;
  return real_.Fremovexattr(fd, name);
}
int FaultOps::IsRemovableDisk(std::uint64_t dev, bool& removable) {
  // Has no HostCall kind, so it is neither counted nor open to rules.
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
  // The qualified call runs the base class's version on this object, whose SysRoot() returns
  // sysRoot_; real_ knows nothing of the tree set here. An answer from SetRotational comes before
  // either.
  if (!sysRoot_.empty()) return HostOps::IsRotationalDisk(dev, rotational);
  return real_.IsRotationalDisk(dev, rotational);
}

}  // namespace zx::test
