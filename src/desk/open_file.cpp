// Opening a file by the program that suits its extension.
#include <array>
#include <cctype>
#include <string_view>

#include "desk/main_window.h"
#include "desk/open_by_type.h"
#include "desk/program.h"
#include "platform/system/windows_api.h"

namespace zx::app {

using dosfs::DosError;

namespace {

// Files below this size go to the text editor, larger ones to the word processor.
constexpr std::uint64_t kEditorLimit = 61000;

enum class Action { kArchive, kText, kWrite, kVideo, kMusic, kSound, kPicture, kProgram, kHelp };

struct Row {
  std::string_view key;
  Action action;
};

// Searched top to bottom; the first row whose key matches decides.
constexpr std::array kTable{
    Row{"zip", Action::kArchive}, Row{"txt", Action::kText},    Row{"bat", Action::kText},
    Row{"sys", Action::kText},    Row{"doc", Action::kText},    Row{"diz", Action::kText},
    Row{"cfg", Action::kText},    Row{"1st", Action::kText},    Row{".me", Action::kText},
    Row{"log", Action::kText},    Row{"ion", Action::kText},    Row{"nfo", Action::kText},
    Row{"pas", Action::kText},    Row{"asm", Action::kText},    Row{"ini", Action::kText},
    Row{"now", Action::kText},    Row{"lst", Action::kText},    Row{"new", Action::kText},
    Row{"wri", Action::kWrite},   Row{"avi", Action::kVideo},   Row{"mid", Action::kMusic},
    Row{"wav", Action::kSound},   Row{"bmp", Action::kPicture}, Row{"wmf", Action::kPicture},
    Row{"rle", Action::kPicture}, Row{"ico", Action::kPicture}, Row{"dib", Action::kPicture},
    Row{"exe", Action::kProgram}, Row{"com", Action::kProgram}, Row{"pif", Action::kProgram},
    Row{"hlp", Action::kHelp},
};

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// After a start: the focused window is made topmost when the main window's Label18 is 1.
void ApplyTopmostRule(Program& program) {
  if (FlagValue(program.MainWindow().Label18.Caption()) != 1) return;
  sys::WindowsApi& windows = program.Windows();
  windows.SetWindowPos(windows.GetFocus(), sys::kHwndTopmost, 0, 0, 0, 0, sys::kSwpNoMove | sys::kSwpNoSize);
}

}  // namespace

// The last three characters of a text (all of it when shorter), never cutting a character.
std::string LastThree(std::string_view text) {
  std::size_t i = text.size(), chars = 0;
  while (i > 0 && chars < 3) {
    --i;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    ++chars;
  }
  return std::string(text.substr(i));
}

std::string EditorFor(std::uint64_t size) { return size < kEditorLimit ? "Notepad" : "Write"; }

int StartNamedProgram(Program& program, const std::string& name, const std::string& file, int showStyle,
                      const std::string& workingDir) {
  sys::StartRequest request;
  request.program = name;
  if (!file.empty()) request.files.push_back(file);
  request.showStyle = showStyle;
  request.workingDir = workingDir;
  return program.Windows().Shell(request);
}

void OpenByType(Program& program, const std::string& fullPath, const std::string& entry,
                const OpenVariant& variant) {
  std::string key = LastThree(entry);
  const Row* row = nullptr;
  for (const Row& r : kTable)
    if (SameLetters(r.key, key) && (variant.ionIsText || r.key != "ion")) {
      row = &r;
      break;
    }
  Form1& main = program.MainWindow();
  if (!row) {
    std::string message = "Error can't read or execute file";
    if (variant.unknownNamesPath) message += " " + fullPath;
    main.ReportError(message);
    return;
  }

  sys::WindowsApi& windows = program.Windows();
  bool topmost = true;
  try {
    switch (row->action) {
      case Action::kArchive:
        topmost = false;
        main.ShowArchive(fullPath, variant.searchArchiveMessages);
        break;
      case Action::kText:
        StartNamedProgram(program, EditorFor(program.Disk().Info(fullPath).size), fullPath,
                          sys::kNormalFocus);
        break;
      case Action::kWrite: StartNamedProgram(program, "Write", fullPath, sys::kNormalFocus); break;
      case Action::kVideo: windows.mciSendString("play " + fullPath, nullptr, 0, 0); break;
      case Action::kMusic: windows.mciExecute("Play " + fullPath); break;
      case Action::kSound: windows.sndPlaySound(fullPath, sys::kSndAsync); break;
      case Action::kPicture:
        topmost = false;
        main.ShowPicture(fullPath);
        break;
      // A file the user opens keeps its own path: it runs from where it lies.
      case Action::kProgram: StartNamedProgram(program, fullPath, "", sys::kNormalFocus); break;
      case Action::kHelp: StartNamedProgram(program, "WinHelp", fullPath, sys::kNormalFocus); break;
    }
  } catch (const sys::ProgramNotSet& e) {
    // Not a failure of this file: the user has to set the program, and is told where.
    main.ReportError(e);
    return;
  } catch (const DosError& e) {
    if (variant.reportFailures) {
      main.ReportError(dosfs::ErrorReport(e) + " " + fullPath);
      return;
    }
    // Otherwise ignored: a program that cannot be started simply does not appear.
  }
  if (topmost) ApplyTopmostRule(program);
}

void Form1::OpenFileEntry(Side, const std::string& fullPath, const std::string& entry) {
  OpenByType(Prog(), fullPath, entry);
}

}  // namespace zx::app
