#pragma once
// The one failure type of the platform: a number in the classic BASIC runtime numbering and
// its message. Handlers test the number and show "Error ID: " + message.
#include <stdexcept>
#include <string>
#include <string_view>

namespace zx::dosfs {

// Error numbers the program's handlers test.
enum ErrorNumber : int {
  kInvalidProcedureCall = 5,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kRenameAcrossDrives = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kInvalidPropertyValue = 380,
};

// The runtime's text for a number ("File not found" for 53, ...); a generic text for others.
std::string ErrorText(int number);

class DosError : public std::runtime_error {
 public:
  explicit DosError(int number) : DosError(number, ErrorText(number)) {}
  DosError(int number, std::string message)
      : std::runtime_error(message), number_(number), message_(std::move(message)) {}
  int number() const noexcept { return number_; }
  const std::string& message() const noexcept { return message_; }

 private:
  int number_;
  std::string message_;
};

// The line a handler shows for a caught failure, in the error window or a message box:
// "Error ID: " and the failure's message, or a fixed text.
std::string ErrorReport(const DosError& e);
std::string ErrorReport(std::string_view text);

// What a failing host call means to a DOS program. `isPath` picks 76 over 53 for ENOENT when
// the missing thing is a directory on the way (or the directory itself).
int ErrnoToDosError(int err, bool isPath = false);
[[noreturn]] void ThrowErrno(int err, bool isPath = false);

}  // namespace zx::dosfs
