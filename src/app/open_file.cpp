// Opening a file entry with the program that suits its extension.
#include <array>
#include <cctype>
#include <string_view>

#include "app/main_window.h"
#include "app/program.h"
#include "archives/zip_list.h"
#include "platform/system/windows_api.h"
#include "systools/picture_viewer.h"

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

std::string EditorCommand(std::uint64_t size) { return size < kEditorLimit ? "Notepad " : "Write "; }

int Form1::StartProgram(const std::string& commandLine, int showStyle) {
  return Prog().Windows().Shell(commandLine, showStyle);
}

void Form1::ApplyTopmostRule() {
  if (FlagValue(Label18.Caption()) != 1) return;
  sys::WindowsApi& windows = Prog().Windows();
  windows.SetWindowPos(windows.GetFocus(), sys::kHwndTopmost, 0, 0, 0, 0, sys::kSwpNoMove | sys::kSwpNoSize);
}

void Form1::OpenFileEntry(Side, const std::string& fullPath, const std::string& entry) {
  std::string key = LastThree(entry);
  const Row* row = nullptr;
  for (const Row& r : kTable)
    if (SameLetters(r.key, key)) {
      row = &r;
      break;
    }
  if (!row) {
    ReportError("Error can't read or execute file " + fullPath);
    return;
  }

  sys::WindowsApi& windows = Prog().Windows();
  bool topmost = true;
  // Failures while acting are ignored: a program that cannot be started simply does not appear.
  try {
    switch (row->action) {
      case Action::kArchive:
        topmost = false;
        archives::ShowArchiveContents(Prog(), fullPath);
        break;
      case Action::kText:
        StartProgram(EditorCommand(Prog().Disk().Info(fullPath).size) + fullPath, sys::kNormalFocus);
        break;
      case Action::kWrite: StartProgram("Write " + fullPath, sys::kNormalFocus); break;
      case Action::kVideo: windows.mciSendString("play " + fullPath, nullptr, 0, 0); break;
      case Action::kMusic: windows.mciExecute("Play " + fullPath); break;
      case Action::kSound: windows.sndPlaySound(fullPath, sys::kSndAsync); break;
      case Action::kPicture: {
        topmost = false;
        // Decoded before the viewer is touched: creating it shows it, and a file that does not
        // decode shows nothing at all.
        forms::PicturePtr picture = Prog().Host().LoadPicture(Prog().Disk().ToHost(fullPath));
        systools::Form8& viewer = Prog().Window<systools::Form8>();
        systools::ApplyStretchRule(*this, viewer.Image1);
        viewer.Image1.SetPicture(picture);
        viewer.Open();
        break;
      }
      case Action::kProgram: StartProgram(fullPath, sys::kNormalFocus); break;
      case Action::kHelp: StartProgram("WinHelp " + fullPath, sys::kNormalFocus); break;
    }
  } catch (const DosError&) {
  }
  if (topmost) ApplyTopmostRule();
}

}  // namespace zx::app
