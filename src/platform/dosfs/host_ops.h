#pragma once
// The narrow seam between the DOS disk and the host: every host call of dosfs goes through here,
// so that tests can make a chosen call fail (disk full on the n-th write, permission denied on
// open, a file vanishing between listing and copy). Each call returns 0 or an errno value.
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zx::dosfs {

// One directory entry as getdents reports it (d_type may be DT_UNKNOWN).
struct RawEntry {
  std::string name;
  unsigned char type;
  std::uint64_t ino = 0;  // d_ino
};

// Told of each batch of entries as a listing reads them: entries [from, entries.size()) are new.
// It runs on the reading thread, before the next batch is read; `entries` may move afterwards.
using EntryBatch = std::function<void(const std::vector<RawEntry>& entries, std::size_t from)>;

class HostOps {
 public:
  virtual ~HostOps() = default;

  // Whether calls may be made from several threads at once (the real host); a stand-in that
  // counts or scripts its calls gets them one after the other, in order.
  virtual bool CallsMayOverlap() const { return false; }

  virtual int Stat(const std::string& path, struct stat& st);
  virtual int Lstat(const std::string& path, struct stat& st);
  // Reads the whole directory once with a large getdents64 buffer; entries "." and ".." are left
  // out. On a failure in the middle the entries read so far stay in `out` and the error is
  // returned. `batch`, when given, hears of the entries as each getdents call brings them.
  virtual int ListDir(const std::string& path, std::vector<RawEntry>& out, const EntryBatch& batch = {});
  virtual int MkDir(const std::string& path, mode_t mode);
  virtual int RmDir(const std::string& path);
  virtual int Unlink(const std::string& path);
  // Renames without replacing an existing target (EEXIST then). Where the file system has no
  // RENAME_NOREPLACE, RenameNoReplaceFallback stands in.
  virtual int RenameNoReplace(const std::string& from, const std::string& to);
  // Renames over an existing target (used to put a finished copy in place).
  virtual int RenameReplace(const std::string& from, const std::string& to);
  // O_CLOEXEC is always added. Calls cut short by a signal are made again.
  virtual int Open(const std::string& path, int flags, mode_t mode, int& fd);
  virtual int Close(int fd);
  virtual int Fstat(int fd, struct stat& st);
  virtual int Read(int fd, void* buf, std::size_t n, std::size_t& got);
  virtual int Pread(int fd, void* buf, std::size_t n, std::uint64_t offset, std::size_t& got);
  virtual int Write(int fd, const void* buf, std::size_t n, std::size_t& put);
  virtual int Pwrite(int fd, const void* buf, std::size_t n, std::uint64_t offset, std::size_t& put);
  // Kernel-side copy; ENOSYS/EXDEV/EINVAL ask the caller to fall back to read and write.
  virtual int CopyFileRange(int fdIn, int fdOut, std::size_t n, std::size_t& copied);
  virtual int Fsync(int fd);
  virtual int Ftruncate(int fd, std::uint64_t size);
  virtual int Futimens(int fd, const struct timespec times[2]);
  virtual int Utimens(const std::string& path, const struct timespec times[2], bool followLinks);
  // Follows links (Linux cannot change a link's own mode); callers never pass a link.
  virtual int Chmod(const std::string& path, mode_t mode);
  // Extended attributes of the entry itself: a link is not followed (lgetxattr, lsetxattr).
  // ENODATA when the attribute is absent; ENOTSUP where the file system keeps none.
  virtual int GetXattr(const std::string& path, const std::string& name, std::string& value);
  virtual int SetXattr(const std::string& path, const std::string& name, const std::string& value);
  virtual int ReadLink(const std::string& path, std::string& target);
  virtual int Symlink(const std::string& target, const std::string& linkPath);
  virtual int StatVfs(const std::string& path, struct statvfs& st);
  virtual int GetCwd(std::string& path);
  // The canonical absolute path (links resolved), as realpath(3).
  virtual int RealPath(const std::string& path, std::string& resolved);
  virtual std::optional<std::string> GetEnv(const std::string& name);
  // The wall clock, as the caches compare it with the time stamps the file system writes.
  virtual std::chrono::system_clock::time_point Now();

  // ---- calls relative to an open folder (the tree walker's). `dirFd` is a descriptor opened
  // with O_DIRECTORY; names are single components.
  virtual int OpenAt(int dirFd, const std::string& name, int flags, mode_t mode, int& fd);
  // statx(2) of an entry or, with an empty name and AT_EMPTY_PATH, of the descriptor itself.
  virtual int StatxAt(int dirFd, const std::string& name, int flags, unsigned mask, struct statx& st);
  // Reads a folder through its descriptor from the start, as ListDir.
  virtual int ListDirFd(int dirFd, std::vector<RawEntry>& out);
  virtual int MkDirAt(int dirFd, const std::string& name, mode_t mode);
  virtual int UnlinkAt(int dirFd, const std::string& name, int flags);
  // renameat2(2); RENAME_NOREPLACE falls back as RenameNoReplace does where the file system
  // lacks it.
  virtual int RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
                       unsigned flags);
  virtual int LinkAt(int fromDir, const std::string& from, int toDir, const std::string& to, int flags);
  virtual int SymlinkAt(const std::string& target, int dirFd, const std::string& name);
  virtual int ReadLinkAt(int dirFd, const std::string& name, std::string& target);
  virtual int MknodAt(int dirFd, const std::string& name, mode_t mode, dev_t dev);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int UtimensAt(int dirFd, const std::string& name, const struct timespec times[2], int flags);
  virtual int Fgetxattr(int fd, const std::string& name, std::string& value);
  virtual int Fsetxattr(int fd, const std::string& name, const std::string& value);
  // ENODATA when the attribute is absent.
  virtual int Fremovexattr(int fd, const std::string& name);
  // An extended attribute of the entry itself (a link is not followed), reached through its
  // folder's descriptor.
  virtual int GetXattrAt(int dirFd, const std::string& entry, const std::string& name, std::string& value);
  virtual int Ioctl(int fd, unsigned long request, void* arg);
  virtual int Lseek(int fd, std::int64_t offset, int whence, std::int64_t& result);
  virtual int Fstatfs(int fd, struct statfs& st);
  virtual int Fdatasync(int fd);
  virtual int Syncfs(int fd);
  virtual int SyncFileRange(int fd, std::uint64_t offset, std::uint64_t n, unsigned flags);
  // flock(2); LOCK_NB answers EWOULDBLOCK while another holder has it.
  virtual int Flock(int fd, int operation);
  // The names of a descriptor's extended attributes, and its owner.
  virtual int Flistxattr(int fd, std::vector<std::string>& names);
  virtual int Fchown(int fd, uid_t uid, gid_t gid);
  // Whether the file system with device number `dev` lies on a removable disk (a stick, a card),
  // as /sys/block/<disk>/removable says; a file system on no block device (or one that cannot be
  // told) is not.
  virtual int IsRemovableDisk(std::uint64_t dev, bool& removable);
  // Whether that file system lies on a disk that really rotates: its disk's
  // /sys/dev/block/MAJ:MIN/queue/rotational says so and its driver can know it. Drivers that
  // cannot ask the disk (a paravirtual one: virtio, xen, Hyper-V, VMware; a software device with
  // no bus) say 1 by default, which tells nothing. A partition answers for its disk, a device
  // mapper or md device for the disks below it (rotating if one of them is), a loop device for
  // the disk its file lies on. One that cannot be told is not.
  virtual int IsRotationalDisk(std::uint64_t dev, bool& rotational);
  // Where the kernel's device tree is read ("/sys"); a test puts one of its own there.
  virtual std::string SysRoot() const { return "/sys"; }
  // poll(2) of one descriptor; `revents` gets what happened (0 when the time ran out). A wait
  // cut short by a signal counts as nothing happened.
  virtual int Poll(int fd, short events, int timeoutMs, short& revents);

  // The production host.
  static HostOps& Real();
};

// What RenameNoReplace falls back to where the kernel cannot refuse an existing target itself;
// on its own so that it can be tried on any file system.
int RenameNoReplaceFallback(const std::string& from, const std::string& to);

}  // namespace zx::dosfs
