// Open files: reading and writing a file by offset, and opening one by its DOS path.
#include "platform/dosfs/disk_impl.h"

namespace zx::dosfs {

// ---------------------------------------------------------------------------------------------
// BinaryFile

BinaryFile::BinaryFile(BinaryFile&& other) noexcept : ops_(other.ops_), fd_(other.fd_) { other.fd_ = -1; }

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ops_->Close(fd_);
    ops_ = other.ops_;
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

BinaryFile::~BinaryFile() {
  if (fd_ >= 0) ops_->Close(fd_);  // failures at this point have no one to go to
}

std::uint64_t BinaryFile::Size() {
  if (fd_ < 0) Fail(kBadFileNameOrNumber);
  struct stat st {};
  if (int e = ops_->Fstat(fd_, st)) ThrowErrno(e);
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t BinaryFile::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (fd_ < 0) Fail(kBadFileNameOrNumber);
  std::size_t total = 0;
  while (total < n) {
    std::size_t got = 0;
    if (int e = ops_->Pread(fd_, static_cast<char*>(buf) + total, n - total, offset + total, got))
      ThrowErrno(e);
    if (got == 0) break;
    total += got;
  }
  return total;
}

void BinaryFile::ReadExactAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (ReadAt(offset, buf, n) != n) Fail(kInputPastEnd);
}

void BinaryFile::WriteAt(std::uint64_t offset, const void* buf, std::size_t n) {
  if (fd_ < 0) Fail(kBadFileNameOrNumber);
  std::size_t total = 0;
  while (total < n) {
    std::size_t put = 0;
    if (int e = ops_->Pwrite(fd_, static_cast<const char*>(buf) + total, n - total, offset + total, put))
      ThrowErrno(e);
    if (put == 0) Fail(kDeviceIoError);
    total += put;
  }
}

void BinaryFile::Sync() {
  if (fd_ < 0) Fail(kBadFileNameOrNumber);
  if (int e = ops_->Fsync(fd_)) ThrowErrno(e);
}

void BinaryFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (int e = ops_->Close(fd)) ThrowErrno(e);
}

BinaryFile Disk::OpenRead(std::string_view dosPath) const {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (!t.exists) Fail(kFileNotFound);
  int fd = -1;
  // O_NONBLOCK so that a fifo put under the name cannot hang the program; files ignore it.
  if (int e = ops_->Open(t.path, O_RDONLY | O_NONBLOCK, 0, fd)) ThrowErrno(e);
  BinaryFile file(*ops_, fd);
  struct stat st {};
  if (int e = ops_->Fstat(fd, st)) ThrowErrno(e);
  if (!S_ISREG(st.st_mode)) Fail(kPathFileAccessError);
  return file;
}

BinaryFile Disk::OpenReadWrite(std::string_view dosPath, bool create) {
  const HostTarget t = impl_->Locate(*this, dosPath);
  if (t.isRoot) Fail(kPathFileAccessError);
  if (!t.exists && !create) Fail(kFileNotFound);
  if (t.exists && S_ISREG(t.st.st_mode) && !(t.st.st_mode & S_IWUSR)) Fail(kPermissionDenied);
  std::optional<Impl::DirChange> change;
  if (!t.exists) change.emplace(*impl_, t.dir);
  int fd = -1;
  // Only a name that is not there is created: never a file at the far end of a dangling link.
  const int createFlags = !t.exists && create ? O_CREAT | O_EXCL : 0;
  if (int e = ops_->Open(t.path, O_RDWR | O_NONBLOCK | createFlags, 0666, fd)) {
    if (e == ENOENT && S_ISLNK(t.st.st_mode)) Fail(kPathFileAccessError);
    ThrowErrno(e, e == ENOENT && create);
  }
  if (change) {
    change->Added(t.name);
    change->Commit();
  }
  BinaryFile file(*ops_, fd);
  struct stat st {};
  if (int e = ops_->Fstat(fd, st)) ThrowErrno(e);
  if (!S_ISREG(st.st_mode)) Fail(kPathFileAccessError);
  return file;
}

}  // namespace zx::dosfs
