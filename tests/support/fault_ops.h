#pragma once
// A host that passes every call to the real one but can fail a chosen call, or run an action just
// before it: disk full on the third write, permission denied when "x.txt" is opened, a file that
// vanishes between listing and copy.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dosfs/host_ops.h"

namespace zx::test {

enum class HostCall {
  kStat,
  kLstat,
  kListDir,
  kMkDir,
  kRmDir,
  kUnlink,
  kRenameNoReplace,
  kRenameReplace,
  kOpen,
  kClose,
  kFstat,
  kRead,
  kPread,
  kWrite,
  kPwrite,
  kCopyFileRange,
  kFsync,
  kFtruncate,
  kFutimens,
  kUtimens,
  kChmod,
  kGetXattr,
  kSetXattr,
  kReadLink,
  kSymlink,
  kStatVfs,
  kGetCwd,
  kRealPath,
  kGetEnv,
  // calls relative to an open folder: their path is the folder's path, "/" and the name
  kOpenAt,
  kStatxAt,
  kListDirFd,
  kMkDirAt,
  kUnlinkAt,
  kRenameAt,
  kLinkAt,
  kSymlinkAt,
  kReadLinkAt,
  kMknodAt,
  kFchmod,
  kUtimensAt,
  kFgetxattr,
  kFsetxattr,
  kGetXattrAt,
  kIoctl,
  kLseek,
  kFstatfs,
  kFdatasync,
  kSyncfs,
  kSyncFileRange,
  kFlock,
  kFlistxattr,
  kFchown,
  kFremovexattr,  // the last
};
inline constexpr std::size_t kHostCallKinds = static_cast<std::size_t>(HostCall::kFremovexattr) + 1;

class FaultOps : public dosfs::HostOps {
 public:
  explicit FaultOps(dosfs::HostOps& real = dosfs::HostOps::Real()) : real_(real) {}

  // Lets the disk make calls from several threads at once (the real host's way), so that what
  // works with several workers is tested too. Rules that count calls then count them in the
  // order the threads make them: give such tests rules that name one file.
  void AllowOverlap() { overlap_ = true; }
  bool CallsMayOverlap() const override { return overlap_; }

  // Makes the nth call of `call` from now on fail with `err`, counting only calls whose path
  // contains `pathPart` (calls on a descriptor count by the path it was opened with; renames and
  // links by either path). `times` calls in a row fail; 0 means every one from the nth on.
  FaultOps& Fail(HostCall call, int err, int nth = 1, std::string pathPart = {}, int times = 1);
  // Runs `action` just before the nth call of `call` (counted as for Fail); the call then goes
  // on. Host calls made by the action itself pass straight through.
  FaultOps& Before(HostCall call, int nth, std::function<void()> action, std::string pathPart = {});
  // Removes every rule (the call counts stay).
  void Clear();

  // Calls of a kind seen since construction, and calls failed on purpose.
  int Calls(HostCall call) const;
  int Failed() const { return failed_.load(); }

  // GetEnv answers from here for the names set (nullopt: unset); GetCwd answers `cwd` when set.
  void SetEnv(const std::string& name, std::optional<std::string> value);
  void SetCwd(std::optional<std::string> cwd) { cwd_ = std::move(cwd); }

  // The disk's clock is the real one moved on by AdvanceClock, so that a test steps past the
  // cache windows instead of sleeping (files written now are then as old as the step). After
  // FreezeClock it stands still where it was, so that no window ends while a test runs.
  void AdvanceClock(std::chrono::nanoseconds by) { offset_ += by; }
  void FreezeClock() { frozen_ = real_.Now(); }

  int Stat(const std::string& path, struct stat& st) override;
  int Lstat(const std::string& path, struct stat& st) override;
  int ListDir(const std::string& path, std::vector<dosfs::RawEntry>& out,
              const dosfs::EntryBatch& batch = {}) override;
  int MkDir(const std::string& path, mode_t mode) override;
  int RmDir(const std::string& path) override;
  int Unlink(const std::string& path) override;
  int RenameNoReplace(const std::string& from, const std::string& to) override;
  int RenameReplace(const std::string& from, const std::string& to) override;
  int Open(const std::string& path, int flags, mode_t mode, int& fd) override;
  int Close(int fd) override;
  int Fstat(int fd, struct stat& st) override;
  int Read(int fd, void* buf, std::size_t n, std::size_t& got) override;
  int Pread(int fd, void* buf, std::size_t n, std::uint64_t offset, std::size_t& got) override;
  int Write(int fd, const void* buf, std::size_t n, std::size_t& put) override;
  int Pwrite(int fd, const void* buf, std::size_t n, std::uint64_t offset, std::size_t& put) override;
  int CopyFileRange(int fdIn, int fdOut, std::size_t n, std::size_t& copied) override;
  int Fsync(int fd) override;
  int Ftruncate(int fd, std::uint64_t size) override;
  int Futimens(int fd, const struct timespec times[2]) override;
  int Utimens(const std::string& path, const struct timespec times[2], bool followLinks) override;
  int Chmod(const std::string& path, mode_t mode) override;
  int GetXattr(const std::string& path, const std::string& name, std::string& value) override;
  int SetXattr(const std::string& path, const std::string& name, const std::string& value) override;
  int ReadLink(const std::string& path, std::string& target) override;
  int Symlink(const std::string& target, const std::string& linkPath) override;
  int StatVfs(const std::string& path, struct statvfs& st) override;
  int GetCwd(std::string& path) override;
  int RealPath(const std::string& path, std::string& resolved) override;
  std::optional<std::string> GetEnv(const std::string& name) override;
  std::chrono::system_clock::time_point Now() override;

  int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode, int& fd) override;
  int StatxAt(int dirFd, const std::string& name, int flags, unsigned mask, struct statx& st) override;
  int ListDirFd(int dirFd, std::vector<dosfs::RawEntry>& out) override;
  int MkDirAt(int dirFd, const std::string& name, mode_t mode) override;
  int UnlinkAt(int dirFd, const std::string& name, int flags) override;
  int RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
               unsigned flags) override;
  int LinkAt(int fromDir, const std::string& from, int toDir, const std::string& to, int flags) override;
  int SymlinkAt(const std::string& target, int dirFd, const std::string& name) override;
  int ReadLinkAt(int dirFd, const std::string& name, std::string& target) override;
  int MknodAt(int dirFd, const std::string& name, mode_t mode, dev_t dev) override;
  int Fchmod(int fd, mode_t mode) override;
  int UtimensAt(int dirFd, const std::string& name, const struct timespec times[2], int flags) override;
  int Fgetxattr(int fd, const std::string& name, std::string& value) override;
  int Fsetxattr(int fd, const std::string& name, const std::string& value) override;
  int GetXattrAt(int dirFd, const std::string& entry, const std::string& name, std::string& value) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  int Lseek(int fd, std::int64_t offset, int whence, std::int64_t& result) override;
  int Fstatfs(int fd, struct statfs& st) override;
  int Fdatasync(int fd) override;
  int Syncfs(int fd) override;
  int SyncFileRange(int fd, std::uint64_t offset, std::uint64_t n, unsigned flags) override;
  int Flock(int fd, int operation) override;
  int Flistxattr(int fd, std::vector<std::string>& names) override;
  int Fchown(int fd, uid_t uid, gid_t gid) override;
  int Fremovexattr(int fd, const std::string& name) override;
  // Answers for the disks set here (by device number); the others are asked of the real host.
  int IsRemovableDisk(std::uint64_t dev, bool& removable) override;
  void SetRemovable(std::uint64_t dev, bool removable) { removable_[dev] = removable; }
  // The same for rotating disks; the others are told by the device tree at SetSysRoot when one
  // is set (a tree a test makes), else by the real host's.
  int IsRotationalDisk(std::uint64_t dev, bool& rotational) override;
  void SetRotational(std::uint64_t dev, bool rotational) { rotational_[dev] = rotational; }
  void SetSysRoot(std::string root) { sysRoot_ = std::move(root); }
  std::string SysRoot() const override { return sysRoot_.empty() ? real_.SysRoot() : sysRoot_; }

 private:
  struct Rule {
    HostCall call;
    std::string pathPart;
    int nth;
    int err;    // 0 for an action
    int times;  // for failures
    std::function<void()> action;
    int seen = 0;
  };
  // A descriptor's path, held as the folder it was opened in and its name there, so that a call
  // deep in a tree costs no copy of its whole path; the text is made only for a rule that looks.
  struct PathNode {
    const PathNode* up = nullptr;  // null: `name` is the whole path
    std::string name;
  };
  // What a call names: a whole path, a descriptor's path, or a name inside a folder's descriptor.
  struct Where {
    Where() = default;
    Where(const std::string& whole) : name(&whole) {}  // what the calls by path pass
    Where(const PathNode* dir_, const std::string* name_) : dir(dir_), name(name_), ofFd(true) {}
    const PathNode* dir = nullptr;
    const std::string* name = nullptr;
    bool ofFd = false;
  };
  static std::string Text(const PathNode* node);
  static std::string Text(const Where& where);
  Where Of(int fd) const { return Where(NodeOf(fd), nullptr); }
  Where At(int dirFd, const std::string& name) const { return Where(NodeOf(dirFd), &name); }
  const PathNode* NodeOf(int fd) const;
  void RememberAt(int fd, int dirFd, const std::string& name);
  // The errno to fail this call with, or 0; runs due actions first.
  int Check(HostCall call, const Where& path, const Where& other);
  int Check(HostCall call, const Where& path) { return Check(call, path, Where()); }

 protected:
  // The path a descriptor was opened with ("" when unknown), and a name relative to one.
  std::string PathOf(int fd) const;
  void Remember(int fd, const std::string& path);
  std::string PathAt(int dirFd, const std::string& name) const;

 private:
  dosfs::HostOps& real_;
  std::vector<Rule> rules_;
  // Counted without the lock: most calls meet no rule at all.
  std::array<std::atomic<int>, kHostCallKinds> calls_{};
  std::atomic<std::size_t> ruleCount_{0};
  // Every path a descriptor was opened with, by its folder's and its name; kept for the
  // FaultOps' life (nodes are shared, never moved), so that no chain is freed link by link.
  std::map<std::pair<const PathNode*, std::string>, PathNode> nodes_;
  std::map<int, const PathNode*> fdPaths_;
  std::map<std::string, std::optional<std::string>> env_;
  std::map<std::uint64_t, bool> removable_;
  std::map<std::uint64_t, bool> rotational_;
  std::optional<std::string> cwd_;
  std::string sysRoot_;
  std::chrono::nanoseconds offset_{0};
  std::optional<std::chrono::system_clock::time_point> frozen_;
  std::atomic<int> failed_{0};
  std::atomic<bool> inAction_{false};
  bool overlap_ = false;
  mutable std::recursive_mutex mu_;  // the rules
  mutable std::mutex pathMu_;        // fdPaths_ and nodes_
};

}  // namespace zx::test
