/*
 * Looks up the last three characters of a path in a fixed table and runs the action of the row
 * found: a program start, a multimedia call, the archive list or the picture viewer. Letter case
 * doesn't count. A path with no row ends in an error message, and a DosError thrown by the action
 * is reported with the path. Both ways out return before the topmost rule is applied, which the
 * archive and picture actions skip too.
 */
#include "search/open_result.h"

#include <array>
#include <cctype>
#include <string_view>

#include "app/main_window.h"
#include "app/program.h"
#include "archives/zip_list.h"
#include "platform/system/windows_api.h"
#include "systools/picture_viewer.h"

namespace zx::search {

using dosfs::DosError;

namespace {

enum class Action { kArchive, kText, kWrite, kVideo, kSound, kMusic, kPicture, kProgram, kHelp };

// The key is compared whole with the path's tail, so a dot counts as one of its characters:
// "READ.ME" matches ".me", while "README" ends in "DME" and finds no row.
struct Row {
  std::string_view key;
  Action action;
};

// Searched top to bottom; "ion" is left to the Enter key's table below.
constexpr std::array kTable{
    Row{"zip", Action::kArchive}, Row{"txt", Action::kText},    Row{"bat", Action::kText},
    Row{"sys", Action::kText},    Row{"doc", Action::kText},    Row{".me", Action::kText},
    Row{"cfg", Action::kText},    Row{"diz", Action::kText},    Row{"1st", Action::kText},
    Row{"ion", Action::kText},    Row{"nfo", Action::kText},    Row{"pas", Action::kText},
    Row{"asm", Action::kText},    Row{"ini", Action::kText},    Row{"now", Action::kText},
    Row{"lst", Action::kText},    Row{"new", Action::kText},    Row{"wri", Action::kWrite},
    Row{"avi", Action::kVideo},   Row{"wav", Action::kSound},   Row{"mid", Action::kMusic},
    Row{"bmp", Action::kPicture}, Row{"wmf", Action::kPicture}, Row{"rle", Action::kPicture},
    Row{"ico", Action::kPicture}, Row{"dib", Action::kPicture}, Row{"exe", Action::kProgram},
    Row{"com", Action::kProgram}, Row{"pif", Action::kProgram}, Row{"hlp", Action::kHelp},
};

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // std::tolower is defined only for unsigned char values and EOF; a plain char may be negative,
  // hence the casts.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The result points into the constant table, so it stays valid and nobody frees it; null means an
// unknown type.
const Row* RowFor(std::string_view key, bool enterKey) {
  for (const Row& r : kTable) {
    if (enterKey && r.key == "ion") continue;
    if (SameLetters(r.key, key)) return &r;
  }
  return nullptr;
}

}  // namespace

void OpenResultByType(app::Program& program, const std::string& fullPath, bool enterKey) {
  app::Form1& main = program.MainWindow();
  const Row* row = RowFor(app::LastThree(fullPath), enterKey);
  if (!row) {
    main.ReportError(enterKey ? std::string("Error can't read or execute file")
                              : "Error can't read or execute file " + fullPath);
    return;
  }
  sys::WindowsApi& windows = program.Windows();
  bool topmost = true;
  try {
    switch (row->action) {
      case Action::kArchive:
        topmost = false;
        archives::ShowArchiveContentsFromSearch(program, fullPath);
        break;
      case Action::kText:
        // The editor is chosen by file size, so the file is looked up first: if that throws, the
        // error is reported and no editor starts.
        main.StartProgram(app::EditorCommand(program.Disk().Info(fullPath).size) + fullPath,
                          sys::kNormalFocus);
        break;
      case Action::kWrite: main.StartProgram("Write " + fullPath, sys::kNormalFocus); break;
      case Action::kVideo: windows.mciSendString("play " + fullPath, nullptr, 0, 0); break;
      // With the asynchronous flag the call returns while the sound is still playing.
      case Action::kSound: windows.sndPlaySound(fullPath, sys::kSndAsync); break;
      case Action::kMusic: windows.mciExecute("Play " + fullPath); break;
      case Action::kPicture: {
        topmost = false;
        // Loaded before the viewer is touched, so a failed load leaves the picture it showed in
        // place.
        forms::PicturePtr picture = program.Host().LoadPicture(program.Disk().ToHost(fullPath));
        systools::Form8& viewer = program.Window<systools::Form8>();
        systools::ApplyStretchRule(main, viewer.Image1);
        viewer.Image1.SetPicture(picture);
        viewer.Open();
        break;
      }
      case Action::kProgram: main.StartProgram(fullPath, sys::kNormalFocus); break;
      case Action::kHelp: main.StartProgram("WinHelp " + fullPath, sys::kNormalFocus); break;
    }
  } catch (const DosError& e) {
    main.ReportError("Error ID: " + e.message() + " " + fullPath);
    return;
  }
  if (topmost) main.ApplyTopmostRule();
}

}  // namespace zx::search
