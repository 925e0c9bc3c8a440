// The "&Edit" and "&Dos Shell" commands.
#include "desk/main_window.h"
#include "desk/open_by_type.h"
#include "desk/program.h"
#include "platform/system/windows_api.h"

namespace zx::app {

using dosfs::DosError;

void Form1::EditClick() {
  if (!GuardsPass(kDialogGuard | kBusyGuard)) return;
  std::optional<Side> active = ActivePane();
  // The first failure ends the command; what was opened before it stays open.
  try {
    if (!active) {
      StartNamedProgram(Prog(), "Notepad", "", sys::kMinimizedFocus);
      return;
    }
    Pane& p = PaneOf(*active);
    std::string prefix = PrefixOf(*active);
    dosfs::Disk& disk = Prog().Disk();
    // Program information files first, to their own editor. Names are used exactly as listed.
    for (int i = 0; i < p.list.ListCount(); ++i) {
      if (!p.list.Selected(i)) continue;
      std::string entry = p.list.List(i);
      if (LastThree(entry) == "pif" && disk.FileExists(prefix + entry))
        StartNamedProgram(Prog(), "pifedit", prefix + entry, sys::kNormalFocus);
    }
    // Then everything else, by size. A directory entry fails here: it has no size to read.
    for (int i = 0; i < p.list.ListCount(); ++i) {
      if (!p.list.Selected(i)) continue;
      std::string entry = p.list.List(i);
      if (LastThree(entry) == "pif") continue;
      std::string full = prefix + entry;
      StartNamedProgram(Prog(), EditorFor(disk.Info(full).size), full, sys::kNormalFocus);
    }
  } catch (const DosError& e) {
    ReportError(e);
  }
}

void Form1::DosShellClick() {
  if (!GuardsPass(kBusyGuard)) return;
  sys::WindowsApi& windows = Prog().Windows();
  dosfs::Disk& disk = Prog().Disk();
  // The stand-ins for the shell must be there before they are looked for.
  windows.Starter().Install();
  // The shell is ours: taken from the program's own disk by its full path, never from the
  // drive or folder the user happens to be on, where a planted one could lie.
  std::optional<std::string> shell;
  if (std::optional<std::string> name = disk.FindFile("C:\\command.com")) shell = "C:\\" + *name;
  if (!shell) {
    std::string buffer;
    int length = windows.GetWindowsDirectory(buffer, 145);
    std::string dir = buffer.substr(0, static_cast<std::size_t>(std::max(length, 0)));
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    if (std::optional<std::string> name = disk.FindFile(dir + "dosprmpt.pif")) shell = dir + *name;
  }
  if (!shell) return;  // no shell at all: nothing happens
  // It opens in the folder the user is looking at (the active pane's, else the right pane's),
  // as its own working directory: the program's current directory stays where it is.
  const std::string folder = PaneOf(ActivePane().value_or(Side::kRight)).dir.Path();
  try {
    StartNamedProgram(Prog(), *shell, "", sys::kNormalFocus, folder);
  } catch (const DosError& e) {
    Prog().Host().MsgBox("Error opening DOS window: " + e.message(), forms::kOkOnly | forms::kExclamationIcon,
                         "Zandorix");
  }
}

}  // namespace zx::app
