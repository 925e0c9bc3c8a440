#pragma once
// The Windows functions the program calls, over the toolkit model and the host.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/system/date_text.h"
#include "platform/system/desktop.h"
#include "platform/system/program_starter.h"
#include "platform/system/session_manager.h"
#include "platform/system/system_info.h"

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
// GetSystemMetrics indexes.
constexpr int kSmMousePresent = 19;
constexpr int kSmSwapButton = 23;
// ExitWindows return codes.
constexpr std::uint32_t kEwExitWindows = 1;
constexpr std::uint32_t kEwRestartWindows = 0x42;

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
  // Milliseconds since the desktop session (else the machine) started.
  virtual std::uint64_t GetCurrentTime();
  // The program's own executable as a DOS path; "C:\" and its file name when no drive
  // reaches it.
  virtual std::string GetModuleFileName();
  // Version 3.10: low byte major, high byte minor.
  virtual std::uint32_t GetVersion();
  // The user's running processes.
  virtual int getnumtasks();
  virtual unsigned GetWinFlags();
  // 19 mouse present, 23 buttons swapped (1 or 0); 0 for other indexes.
  virtual int GetSystemMetrics(int index);
  // The toolkit's double-click interval for the program's own windows, in milliseconds.
  virtual int GetDoubleClickTime();
  virtual void SetDoubleClickTime(int ms);
  // Ends (1) or restarts (0x42) the windowing session: both ask the desktop session politely
  // to log out, which the user or any application may still refuse. Never forced, and
  // nothing happens when no session manager is there. Returns at once, before the desktop has
  // answered: 1 when the request went out, 0 when nothing was asked or it was refused at once.
  virtual int ExitWindows(std::uint32_t returnCode, int reserved);

  // The machine's values and the session; a test puts fakes in place (nullptr goes back to
  // the own machine, and to no session at all).
  SystemInfo& Info();
  void UseSystemInfo(SystemInfo* info) { info_ = info; }
  void UseSessionManager(SessionManager* session) { session_ = session; }

  // ---- the desktop (icon theme, image formats, date forms); nullptr: none
  void UseDesktop(Desktop* desktop) { desktop_ = desktop; }
  Desktop* GetDesktop() const { return desktop_; }
  // The system's short date and time forms.
  DateForms SystemDateForms();

  // ---- icons
  // Icon `index` of an icon file or a DOS/Windows executable (DOS path), nullptr when the file
  // has none (any other file, a damaged one, or one that cannot be read).
  virtual forms::PicturePtr ExtractIcon(int instance, std::string_view dosPath, int index);
  // The desktop's icon for the file's type, nullptr when it has none.
  virtual forms::PicturePtr TypeIcon(std::string_view dosPath);
  // Draws an icon with its top-left corner at (x, y) pixels of the picture box. 0 without an icon.
  int DrawIcon(forms::PictureBox& box, int x, int y, const forms::PicturePtr& icon);

  // ---- the disk-statistics library
  // Sets the modification time of a file from "mm/dd/yyyy" followed by a blank and the time in
  // the system's time form. Throws 13 "Type mismatch" for text that is no date, else the
  // disk's error (70 for a read-only file system or a file of someone else).
  virtual void SetFileTime(std::string_view dosPath, std::string_view dateTime);

  // ---- starting programs and media
  // The program starter (created on first use); a test may put a recording one in its place
  // (nullptr goes back to the own one).
  ProgramStarter& Starter();
  void UseStarter(ProgramStarter* starter) { starter_ = starter; }
  // Starts a command line in a window style (ShowStyle) and returns the instance's handle at
  // once; throws the starter's DosError.
  virtual int Shell(std::string_view commandLine, int showStyle);
  // The same for a program and the files it opens, each file one argument as it stands.
  virtual int Shell(const StartRequest& request);
  // Non-zero while the started instance runs.
  virtual int GetModuleUsage(int handle);
  // Plays a sound file (DOS path); flag 1 returns at once. 1 when it plays, else 0.
  virtual int sndPlaySound(std::string_view dosPath, int flags);
  // A media control string ("play <file>"); 0 or an MCI error number. No return text is kept.
  virtual int mciSendString(std::string_view command, std::string* returnText, int returnLength,
                            int callbackWindow);
  // The same, true when it succeeded; failures are silent.
  virtual bool mciExecute(std::string_view command);

 protected:
  forms::Application* app_;
  dosfs::Disk* disk_;

 private:
  Desktop* desktop_ = nullptr;
  std::unique_ptr<ProgramStarter> ownStarter_;
  ProgramStarter* starter_ = nullptr;
  SystemInfo ownInfo_;
  SystemInfo* info_ = nullptr;
  SessionManager* session_ = nullptr;
};

}  // namespace zx::sys
