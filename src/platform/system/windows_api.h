#pragma once
// The Windows functions the program calls, over the toolkit model and the host.
#include <cstdint>
#include <string>

#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"

namespace zx::sys {

// SetWindowPos insert-after values and flags.
constexpr int kHwndTopmost = -1;
constexpr int kHwndNoTopmost = -2;
constexpr int kSwpNoSize = 1;
constexpr int kSwpNoMove = 2;
// ShowWindow commands.
constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;
constexpr int kSwShowMinimized = 2;
constexpr int kSwShowMaximized = 3;

class WindowsApi {
 public:
  WindowsApi(forms::Application& app, dosfs::Disk& disk);
  virtual ~WindowsApi() = default;

  // Makes the window of `hwnd` (a form or one of its controls) topmost or not; position and
  // size are kept when the flags say so. Returns 0 when the handle names no window.
  virtual int SetWindowPos(int hwnd, int insertAfter, int x, int y, int cx, int cy, int flags);
  virtual int ShowWindow(int hwnd, int command);
  virtual int GetFocus();
  virtual int GetActiveWindow();
  // "C:\WINDOWS", copied into a buffer of `size` characters; returns the length.
  virtual int GetWindowsDirectory(std::string& buffer, int size);
  // Available memory of the host in bytes.
  virtual std::uint64_t GetFreeSpace(int flags);
  // Free bytes of the current drive (the disk-statistics library's call); 0 on failure.
  virtual std::uint64_t GetAvailDisk(int drive);
  virtual std::uint64_t GetCurrentTime();
  // The program's own executable as a DOS path ("" when no drive holds it).
  virtual std::string GetModuleFileName();

 protected:
  forms::Application* app_;
  dosfs::Disk* disk_;
};

}  // namespace zx::sys
