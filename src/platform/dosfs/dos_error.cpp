#include "platform/dosfs/dos_error.h"

#include <cerrno>

namespace zx::dosfs {

std::string ErrorText(int number) {
  switch (number) {
    case kInvalidProcedureCall: return "Invalid procedure call";
    case kOutOfMemory: return "Out of memory";
    case kTypeMismatch: return "Type mismatch";
    case kBadFileNameOrNumber: return "Bad file name or number";
    case kFileNotFound: return "File not found";
    case kBadFileMode: return "Bad file mode";
    case kFileAlreadyOpen: return "File already open";
    case kDeviceIoError: return "Device I/O error";
    case kFileAlreadyExists: return "File already exists";
    case kDiskFull: return "Disk full";
    case kInputPastEnd: return "Input past end of file";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kRenameAcrossDrives: return "Can't rename with different drive";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    case kInvalidPropertyValue: return "Invalid property value";
    default: return "Application-defined or object-defined error";
  }
}

int ErrnoToDosError(int err, bool isPath) {
  switch (err) {
    case ENOENT: return isPath ? kPathNotFound : kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case ELOOP: return kPathNotFound;
    case EEXIST: return kFileAlreadyExists;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EXDEV: return kRenameAcrossDrives;
    case ENOTEMPTY:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ENOTSUP:  // the file system cannot keep what was asked (EOPNOTSUPP is the same value)
      return kPathFileAccessError;
    case ENAMETOOLONG: return kBadFileName;
    case EBADF: return kBadFileNameOrNumber;
    case EINVAL: return kInvalidProcedureCall;
    case EIO: return kDeviceIoError;
    case ENOMEM: return kOutOfMemory;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case ENXIO:
    case ENODEV: return kDeviceUnavailable;
    case ENOMEDIUM:
    case ESTALE:    // a network share that went away
    case ENOTCONN:  // a FUSE share whose server has gone
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNABORTED: return kDiskNotReady;
    default: return kDeviceIoError;
  }
}

void ThrowErrno(int err, bool isPath) { throw DosError(ErrnoToDosError(err, isPath)); }

std::string ErrorReport(const DosError& e) { return ErrorReport(e.message()); }

std::string ErrorReport(std::string_view text) {
  std::string line = "Error ID: ";
  line += text;
  return line;
}

}  // namespace zx::dosfs
