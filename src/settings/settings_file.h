#pragma once
// The settings file "Config.cfg" in the Windows directory: record 1 holds the lasting settings.
// ReadSettingsAtStart applies it to the main window at start; the settings window reads the
// start directories and writes the record.
#include <string>
#include <string_view>

#include "settings/settings_record.h"

namespace zx::sys {
class WindowsApi;
}
namespace zx::app {
class Program;
class Form1;
}  // namespace zx::app

namespace zx::settings {

inline constexpr std::string_view kConfigFileName = "Config.cfg";
inline constexpr std::string_view kConfigErrorText = "Error in Config file";
inline constexpr std::string_view kConfigErrorTitle = "ZANDORIX";
inline constexpr std::string_view kWriteErrorText = "Can't access to write config file";

// The Windows directory with a trailing "\" ("C:\WINDOWS\"). Throws 76 when the platform
// reports none.
std::string WindowsDirectory(sys::WindowsApi& windows);
// The full DOS path of the settings file.
std::string SettingsFilePath(sys::WindowsApi& windows);

// The stored start directories for the settings window.
struct StartDirs {
  enum class Status {
    kRead,    // left and right hold the fields exactly as stored, trailing spaces included
    kNoFile,  // there is no settings file
    kFailed,  // the file could not be read; "Error in Config file" has been shown
  };
  Status status = Status::kNoFile;
  std::string left;
  std::string right;
};
StartDirs ReadStartDirsForDialog(app::Program& program);

// Writes `record` as record 1 (reserved as 0.0), creating the file when needed; bytes after the
// record stay as they are. A failure is shown in the error window.
void WriteSettings(app::Program& program, const SettingsRecord& record);

// Gives both parent-directory buttons `width`, the right one first; the left one keeps its right
// edge. Nothing changes when the left button already has that width. Throws 380 "Invalid
// property value", before changing anything, for a width of 0 or less (no button left to
// click) or one wider than the room left of the left button's right edge (it would reach past
// the window's left border).
void ResizeParentButtons(app::Form1& main, int width);

// Applies the settings file to the main window at start: the flags, the displays, the parent
// buttons' width and both panes' start directories. Without the file both panes start at "\"; a
// file that cannot be read says so and leaves what was applied.
void ReadSettingsAtStart(app::Form1& main);

}  // namespace zx::settings
