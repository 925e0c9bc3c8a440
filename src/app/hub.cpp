// The commands of the main window that open the subsystems' windows, shut-down, and the windows
// the shared procedures show.
#include "app/hub.h"

#include "archives/unzip_window.h"
#include "archives/zip_list.h"
#include "archives/zip_window.h"
#include "attributes/file_info.h"
#include "attributes/protect_window.h"
#include "desk/program.h"
#include "fileops/file_operations.h"
#include "search/search_window.h"
#include "settings/settings_file.h"
#include "settings/settings_window.h"
#include "systools/error_window.h"
#include "systools/exit_confirmation.h"
#include "systools/make_directory.h"
#include "systools/picture_viewer.h"
#include "systools/size_result.h"
#include "systools/system_info_window.h"

namespace zx::app {

Hub::Hub(Program& program) : Form1(program) { WireCommands(); }

std::unique_ptr<Form1> NewMainWindow(Program& program) { return std::make_unique<Hub>(program); }

void Hub::WireCommands() {
  Command1.Click = [this] { ExitClick(); };
  Command9.Click = [this] { MakeDirClick(); };
  Command4.Click = [this] { fileops::Copy(*this); };
  Command15.Click = [this] { fileops::Move(*this); };
  Command7.Click = [this] { fileops::Delete(*this); };
  Command11.Click = [this] { search::OpenSearchWindow(*this); };
  Command12.Click = [this] { attributes::OpenProtectWindow(*this); };
  Command13.Click = [this] { archives::Form9::Open(Prog()); };
  Command14.Click = [this] { archives::Form11::Open(Prog()); };
  Command16.Click = [this] { attributes::OpenFileInfo(*this); };
  Command10.Click = [this] { fileops::Rename(*this); };
  Command8.Click = [this] { fileops::GetSize(*this); };
  Command18.Click = [this] {
    if (!GuardsPass(kDialogGuard)) return;
    RestoreSavedPaths();
    Prog().Window<settings::Form4>().Open();
  };
  Command19.Click = [this] {
    if (GuardsPass(kDialogGuard)) Prog().Window<systools::Form13>();
  };
  Command20.Click = [this] {
    if (GuardsPass(kDialogGuard)) Prog().Window<systools::Form14>();
  };
  QueryUnload = [this](bool& cancel, int mode) { QueryUnloadMain(cancel, mode); };
}

void Hub::MakeDirClick() {
  if (!GuardsPass(kDialogGuard | kBusyGuard | kPaneGuard)) return;
  RestoreSavedPaths();
  Prog().Window<systools::Form3>().Open();
}

// ------------------------------------------------------------------ what Form1 leaves to the top

void Hub::ShowError(std::string_view message) { Prog().Window<systools::Form18>().Report(message); }

void Hub::ShowSizeResult(std::string_view text) {
  systools::Form2& window = Prog().Window<systools::Form2>();
  window.Label1.SetCaption(text);
  window.Open();
}

void Hub::ShowArchive(const std::string& archiveDosPath, bool searchMessages) {
  if (searchMessages) archives::ShowArchiveContentsFromSearch(Prog(), archiveDosPath);
  else archives::ShowArchiveContents(Prog(), archiveDosPath);
}

void Hub::ReadSettingsAtStart() { settings::ReadSettingsAtStart(*this); }

void Hub::ShowPicture(const std::string& fullDosPath) {
  // Decoded before the viewer is touched: creating it shows it, and a file that does not
  // decode shows nothing at all.
  Program& program = Prog();
  forms::PicturePtr picture = program.Host().LoadPicture(program.Disk().ToHost(fullDosPath));
  systools::Form8& viewer = program.Window<systools::Form8>();
  systools::ApplyStretchRule(*this, viewer.Image1);
  viewer.Image1.SetPicture(picture);
  viewer.Open();
}

// ------------------------------------------------------------------ shut-down

void Hub::ExitClick() {
  if (Busy()) Label13.SetCaption("0");
  if (DialogOpen()) return;
  if (Command1.Caption() == kExitCaption) Prog().Window<systools::Form19>().Open();
}

void Hub::QueryUnloadMain(bool& cancel, int mode) {
  if (!DialogOpen()) {
    // Closing asks first; the confirmation's end choice sets the dialog flag and closes again.
    cancel = true;
    Prog().Window<systools::Form19>().Open();
    return;
  }
  // An operation still running stops at its next abort test.
  Label13.SetCaption("0");
  Prog().UnloadToolWindows();
}

}  // namespace zx::app
