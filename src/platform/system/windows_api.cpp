/*
 * Answers a set of Windows calls without Windows: window calls go to the toolkit's Application,
 * path and file calls to the DOS disk, and the rest to the system info, desktop, session manager
 * or program starter. The application and disk are borrowed pointers set by the constructor and
 * used without a null check. The other collaborators are optional and looked up on each call, so
 * replacing one takes effect at the next call. GetAvailDisk and the icon lookups turn disk errors
 * into 0 or null, while SetFileTime lets them reach the caller.
 */
#include "platform/system/windows_api.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/system/icons.h"

namespace zx::sys {

WindowsApi::WindowsApi(forms::Application& app, dosfs::Disk& disk) : app_(&app), disk_(&disk) {}

int WindowsApi::SetWindowPos(int hwnd, int insertAfter, int, int, int, int, int) {
  forms::Form* form = app_->FormOfHandle(hwnd);
  if (!form) return 0;
  // Any other insertAfter value changes nothing, yet the call still returns 1 because the handle
  // named a form.
  if (insertAfter == kHwndTopmost) form->SetTopmost(true);
  if (insertAfter == kHwndNoTopmost) form->SetTopmost(false);
  return 1;
}

int WindowsApi::ShowWindow(int hwnd, int command) {
  forms::Widget* w = app_->FromHandle(hwnd);
  if (!w) return 0;
  // Read before anything changes: the result is the earlier visibility, not success, so showing a
  // hidden window returns 0.
  bool wasVisible = w->Visible();
  if (!w->IsForm()) {
    w->SetVisible(command != kSwHide);
    return wasVisible;
  }
  auto* form = static_cast<forms::Form*>(w);
  switch (command) {
    case kSwHide: form->Hide(); break;
    case kSwShowMinimized:
      // The state is set before Show, so the form already has it when it becomes visible.
      form->SetWindowState(forms::WindowState::kMinimized);
      form->Show();
      break;
    case kSwShowMaximized:
      form->SetWindowState(forms::WindowState::kMaximized);
      form->Show();
      break;
    // Commands other than 0, 2 and 3 land here, so they also bring a minimized or maximized form
    // back to normal.
    default:
      form->SetWindowState(forms::WindowState::kNormal);
      form->Show();
      break;
  }
  return wasVisible;
}

int WindowsApi::GetFocus() { return app_->FocusHandle(); }

int WindowsApi::GetActiveWindow() {
  forms::Form* f = app_->ActiveForm();
  return f ? f->Handle() : 0;
}

int WindowsApi::GetWindowsDirectory(std::string& buffer, int size) {
  static const std::string kWindows = "C:\\WINDOWS";
  // Without room for even a terminator the buffer stays untouched and the full length, 10, is
  // returned.
  if (size <= 0) return static_cast<int>(kWindows.size());
  // One character of the size is kept for the terminator a C caller would need: size 5 gives
  // "C:\W" and returns 4, and 11 is the smallest size that holds it all.
  buffer = kWindows.substr(0, static_cast<std::size_t>(size - 1));
  return static_cast<int>(buffer.size());
}

std::uint64_t WindowsApi::GetFreeSpace(int) { return Info().FreeMemoryBytes(); }

std::uint64_t WindowsApi::GetAvailDisk(int) {
  try {
    return disk_->FreeBytes(disk_->CurrentDrive());
  } catch (const dosfs::DosError&) {
    return 0;
  }
}

std::uint64_t WindowsApi::GetCurrentTime() { return Info().MillisecondsSinceStart(); }

std::string WindowsApi::GetModuleFileName() {
  std::string target;
  if (disk_->Ops().ReadLink("/proc/self/exe", target) != 0) target = "zandorix";
  if (std::optional<std::string> dos = disk_->ToDos(target)) return *dos;
  // No drive reaches it (a drive table without Z:): the program is named as its own entry on
  // the program's disk, never left out.
  std::size_t slash = target.rfind('/');
  // "/opt/app/run" becomes "C:\run"; the fallback name has no slash and is used whole.
  return "C:\\" + (slash == std::string::npos ? target : target.substr(slash + 1));
}

DateForms WindowsApi::SystemDateForms() { return desktop_ ? desktop_->SystemDateForms() : DateForms{}; }

namespace {

// Lets the icon reader work on an open DOS file. The file is borrowed and must outlive the source,
// and its size is taken once, at construction.
class FileIconSource final : public IconSource {
 public:
  explicit FileIconSource(dosfs::BinaryFile& file) : file_(&file), size_(file.Size()) {}
  std::uint64_t Size() override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    return file_->ReadAt(offset, buf, n);
  }

 private:
  dosfs::BinaryFile* file_;
  std::uint64_t size_;
};

// A plain function with an untyped context, so that it can be passed as a function pointer;
// `desktop` must really point to a Desktop.
forms::PicturePtr DecodeThroughDesktop(std::span<const std::uint8_t> bytes, void* desktop) {
  return static_cast<Desktop*>(desktop)->DecodeImage(bytes);
}

}  // namespace

forms::PicturePtr WindowsApi::ExtractIcon(int, std::string_view dosPath, int index) {
  try {
    dosfs::BinaryFile file = disk_->OpenRead(dosPath);
    FileIconSource source(file);
    // The sys:: prefix selects the free function; the bare name would find this member instead.
    // Without a desktop both the decoder and its context are null.
    return sys::ExtractIcon(source, index, desktop_ ? DecodeThroughDesktop : nullptr, desktop_);
  } catch (const dosfs::DosError&) {
    return nullptr;
  }
}

forms::PicturePtr WindowsApi::TypeIcon(std::string_view dosPath) {
  if (!desktop_) return nullptr;
  try {
    return desktop_->TypeIcon(disk_->ToHost(dosPath), kIconSide);
  } catch (const dosfs::DosError&) {
    return nullptr;
  }
}

int WindowsApi::DrawIcon(forms::PictureBox& box, int x, int y, const forms::PicturePtr& icon) {
  if (!icon || icon->Empty()) return 0;
  // Pixels to the box's own scale.
  const forms::Screen& screen = app_->GetScreen();
  // At least 1, so a box with no width or height cannot cause a division by zero.
  const double w = std::max(1, box.Width()), h = std::max(1, box.Height());
  // Pixels become twips, then the box's own units. At 15 twips a pixel, in a box 3000 wide with a
  // ScaleWidth of 100, x = 20 is 300 twips and so 10 units right of ScaleLeft.
  box.DrawIcon(icon, box.ScaleLeft() + x * screen.twipsPerPixelX * box.ScaleWidth() / w,
               box.ScaleTop() + y * screen.twipsPerPixelY * box.ScaleHeight() / h);
  return 1;
}

void WindowsApi::SetFileTime(std::string_view dosPath, std::string_view dateTime) {
  const std::optional<DateTime> when = ParseMonthDayYear(SystemDateForms(), dateTime);
  // Thrown before the disk is asked for anything, so bad text leaves the file's time alone.
  if (!when) throw dosfs::DosError(dosfs::kTypeMismatch);
  disk_->SetFileTime(dosPath, FromLocal(*when));
}
std::uint32_t WindowsApi::GetVersion() { return 3u | 10u << 8; }

int WindowsApi::getnumtasks() { return Info().RunningTasks(); }

unsigned WindowsApi::GetWinFlags() { return Info().WinFlags(); }

int WindowsApi::GetSystemMetrics(int index) {
  switch (index) {
    case kSmMousePresent: return Info().MousePresent() ? 1 : 0;
    case kSmSwapButton: return Info().ButtonsSwapped() ? 1 : 0;
    default: return 0;
  }
}

int WindowsApi::GetDoubleClickTime() { return app_->GetHost().DoubleClickTime(); }

void WindowsApi::SetDoubleClickTime(int ms) { app_->GetHost().SetDoubleClickTime(ms); }

int WindowsApi::ExitWindows(std::uint32_t returnCode, int) {
  if (returnCode != kEwExitWindows && returnCode != kEwRestartWindows) return 0;
  // A desktop restarts by starting a new session, so both codes ask for the log-out.
  if (!session_) return 0;
  // The answer may come much later, from the desktop; it is not waited for.
  auto answer = std::make_shared<std::optional<SessionManager::Result>>();
  // The callback holds its own share of the answer, so a reply that arrives after this function
  // has returned still writes to live memory.
  session_->RequestLogout([answer](SessionManager::Result r) { *answer = r; });
  if (!answer->has_value()) return 1;  // sent, and the desktop asks the user itself
  return **answer == SessionManager::Result::kRequested ? 1 : 0;
}

SystemInfo& WindowsApi::Info() { return info_ ? *info_ : ownInfo_; }

ProgramStarter& WindowsApi::Starter() {
  if (starter_) return *starter_;
  // Built once and then kept, even while another starter is in use, so going back with nullptr
  // finds the same object.
  if (!ownStarter_) ownStarter_ = std::make_unique<ProgramStarter>(*disk_);
  return *ownStarter_;
}

int WindowsApi::Shell(std::string_view commandLine, int showStyle) {
  return Starter().Start(commandLine, showStyle);
}

int WindowsApi::Shell(const StartRequest& request) { return Starter().Start(request); }

int WindowsApi::GetModuleUsage(int handle) { return Starter().ModuleUsage(handle); }

int WindowsApi::sndPlaySound(std::string_view dosPath, int flags) {
  return Starter().PlaySound(dosPath, flags);
}

int WindowsApi::mciSendString(std::string_view command, std::string* returnText, int, int) {
  // Cleared so that the caller does not read old text as a reply; a null pointer is accepted.
  if (returnText) returnText->clear();
  return Starter().SendMediaString(command);
}

bool WindowsApi::mciExecute(std::string_view command) { return Starter().SendMediaString(command) == 0; }

}  // namespace zx::sys
