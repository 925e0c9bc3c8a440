#pragma once
// The narrow seam between the DOS disk and the host: every host call of dosfs goes through here,
// so that tests can make a chosen call fail (disk full on the n-th write, permission denied on
// open, a file vanishing between listing and copy). Each call returns 0 or an errno value.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zx::dosfs {

// One directory entry as getdents reports it (d_type may be DT_UNKNOWN).
struct RawEntry {
  std::string name;
  unsigned char type;
};

class HostOps {
 public:
  virtual ~HostOps() = default;

  virtual int Stat(const std::string& path, struct stat& st);
  virtual int Lstat(const std::string& path, struct stat& st);
  // Reads the whole directory once with a large getdents64 buffer; entries "." and ".." are left
  // out. On a failure in the middle
  // the entries read so far stay in `out` and the error is returned.
  virtual int ListDir(const std::string& path, std::vector<RawEntry>& out);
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

  // The production host.
  static HostOps& Real();
};

// What RenameNoReplace falls back to where the kernel cannot refuse an existing target itself;
// on its own so that it can be tried on any file system.
int RenameNoReplaceFallback(const std::string& from, const std::string& to);

}  // namespace zx::dosfs
