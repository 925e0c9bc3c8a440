// The "&Edit" and "&Dos Shell" commands.
#include "app/main_window.h"
#include "app/program.h"
#include "platform/system/windows_api.h"

namespace zx::app {

using dosfs::DosError;

void Form1::EditClick() {
  if (!GuardsPass(kDialogGuard | kBusyGuard)) return;
  std::optional<Side> active = ActivePane();
  // The first failure ends the command; what was opened before it stays open.
  try {
    if (!active) {
      StartProgram("Notepad ", sys::kMinimizedFocus);
      return;
    }
    Pane& p = PaneOf(*active);
    std::string prefix = PrefixOf(*active);
    dosfs::Disk& disk = Prog().Disk();
    // Program information files first, to their own editor.
    for (int i = 0; i < p.list.ListCount(); ++i) {
      if (!p.list.Selected(i)) continue;
      std::string entry = p.list.List(i);
      if (LastThree(entry) == "pif" && disk.FileExists(prefix + entry))
        StartProgram("pifedit " + prefix + entry, sys::kNormalFocus);
    }
    // Then everything else, by size. A directory entry fails here: it has no size to read.
    for (int i = 0; i < p.list.ListCount(); ++i) {
      if (!p.list.Selected(i)) continue;
      std::string entry = p.list.List(i);
      if (LastThree(entry) == "pif") continue;
      std::string full = prefix + entry;
      StartProgram(EditorCommand(disk.Info(full).size) + full, sys::kNormalFocus);
    }
  } catch (const DosError& e) {
    ReportError("Error ID: " + e.message());
  }
}

void Form1::DosShellClick() {
  if (!GuardsPass(kBusyGuard)) return;
  sys::WindowsApi& windows = Prog().Windows();
  dosfs::Disk& disk = Prog().Disk();
  // The stand-ins for the shell must be there before they are looked for.
  windows.Starter().Install();
  std::optional<std::string> name = disk.FindFile("\\command.com");
  if (!name) name = disk.FindFile("C:\\command.com");
  if (!name) {
    std::string buffer;
    int length = windows.GetWindowsDirectory(buffer, 145);
    std::string dir = buffer.substr(0, static_cast<std::size_t>(std::max(length, 0)));
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    name = disk.FindFile(dir + "dosprmpt.pif");
  }
  if (!name) return;  // no shell at all: nothing happens
  // The shell opens in the folder the user is looking at: the active pane's, else the right
  // pane's, whose drive the free-space refresh left current.
  const std::string folder = PaneOf(ActivePane().value_or(Side::kRight)).dir.Path();
  try {
    disk.SetCurrentDrive(folder[0]);
    disk.ChDir(folder);
  } catch (const DosError&) {
    // A folder that has gone leaves the shell where the drive's current directory is.
  }
  try {
    StartProgram(*name, sys::kNormalFocus);
  } catch (const DosError& e) {
    Prog().Host().MsgBox("Error opening DOS window: " + e.message(), forms::kOkOnly | forms::kExclamationIcon,
                         "Zandorix");
  }
}

}  // namespace zx::app
