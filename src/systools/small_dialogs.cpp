// The error window, the exit confirmation, the Make Directory window and the size result window.
#include <algorithm>
#include <cmath>

#include "desk/main_window.h"
#include "desk/program.h"
#include "systools/error_window.h"
#include "systools/exit_confirmation.h"
#include "systools/make_directory.h"
#include "systools/size_result.h"

namespace zx::systools {

using dosfs::DosError;

// ------------------------------------------------------------------ Form18

Form18::Form18(app::Program& program)
    : app::ToolWindow(program, "Form18", "System Error", 3750, 1005, app::kCentred),
      Label1(*this, "Label1"),
      Command1(*this, "Command1") {
  Place({{Label1, 0, 0, 3735, 615, 0}, {Command1, 0, 600, 3735, 375, 1, "&Quit"}});
  Label1.SetFont({"MS Sans Serif", 9.75, true, false});
  Label1.SetAlignment(forms::Alignment::kCentre);
  Command1.Click = [this] { Unload(); };
}

void Form18::Report(std::string_view message) {
  Label1.SetCaption(message);
  FitMessage();
  KeepClearOfModalWindow();
  // Shown again while on screen, it comes in front of the window that raised the report.
  Show();
  app::MakeTopmost(Prog(), *this);
}

void Form18::KeepClearOfModalWindow() {
  // A modal window blocks this one until it closes; lying over it, the report would hide what
  // must be closed first. It goes below the modal window, else above it, wherever it fits.
  const forms::Form* modal = nullptr;
  for (const forms::Form* f : App().Forms())
    if (f != this && f->Loaded() && f->Visible() && f->Modal()) modal = f;
  if (!modal) return;
  const bool overlaps = Left() < modal->Left() + modal->Width() && modal->Left() < Left() + Width() &&
                        Top() < modal->Top() + modal->Height() && modal->Top() < Top() + Height();
  if (!overlaps) return;
  const forms::Screen& screen = App().GetScreen();
  // Room for the window frames the window system draws around both windows' areas.
  const int frame = 32 * screen.twipsPerPixelY;
  int top = modal->Top() + modal->Height() + frame;
  if (top + Height() > screen.height) top = std::max(0, modal->Top() - Height() - frame);
  Move(Left(), top, Width(), Height());
}

void Form18::FitMessage() {
  // The window grows downwards with a message that needs more lines than its design holds (a
  // line more than the measure gives, for what wrapping at words leaves at line ends), up to
  // most of the screen; a short message brings the design size back.
  const forms::TextExtent one = Prog().Host().MeasureText(Label1.GetFont(), Label1.Caption());
  double lines = one.width > kMessageWidth ? std::ceil(one.width / kMessageWidth) + 1 : 1;
  int height = std::max(kMessageHeight, static_cast<int>(std::ceil(lines * one.height)));
  height = std::min(height, std::max(kMessageHeight, App().GetScreen().height * 3 / 4));
  if (height == Label1.Height()) return;
  Label1.SetHeight(height);
  Command1.SetTop(height - 15);
  Move(Left(), Top(), Width(), height + 390);
  CentreOnScreen();
}

// ------------------------------------------------------------------ Form19

Form19::Form19(app::Program& program)
    : app::ToolWindow(program, "Form19", "Zandorix V1.1", 4935, 585, app::kCentred | app::kShowNormal),
      Command1(*this, "Command1"),
      Command2(*this, "Command2"),
      Command3(*this, "Command3") {
  Place({{Command1, 120, 120, 1335, 375, 0, "&Exit"},
         {Command2, 1800, 120, 1335, 375, 1, "&Iconize"},
         {Command3, 3480, 120, 1335, 375, 2, "&Cancel"}});
  Command3.SetCancel(true);  // Escape cancels
  Command1.Click = [this] {
    app::Form1& main = Main();
    main.Label17.SetCaption("1");
    // Closing the main window with the flag set closes every window and ends the program.
    main.Unload();
  };
  Command2.Click = [this] {
    app::Form1& main = Main();
    main.Label17.SetCaption("0");
    main.SetWindowState(forms::WindowState::kMinimized);
    Unload();
  };
  Command3.Click = [this] {
    Main().Label17.SetCaption("0");
    Unload();
  };
}

void Form19::Open() { Show(); }

// ------------------------------------------------------------------ Form3

Form3::Form3(app::Program& program)
    : app::ToolWindow(program, "Form3", "Make Directory", 4500, 1320,
                      app::kSetsDialogFlag | app::kCentred | app::kShowNormal),
      Text1(*this, "Text1"),
      Label1(*this, "Label1"),
      Command1(*this, "Command1"),
      Command2(*this, "Command2") {
  Place({{Text1, 1920, 360, 2412, 288, 0},
         {Label1, 0, 360, 1935, 255, 1, "Enter directory name:"},
         {Command1, 1080, 720, 1092, 492, 2, "&Ok"},
         {Command2, 2400, 720, 1092, 492, 3, "&Cancel"}});
  Text1.SetBackColor(forms::kWindowGrey);
  Text1.KeyPress = [this](int& key) {
    if (key != forms::kKeyReturn) return;
    key = 0;
    Ok();
  };
  Command1.Click = [this] { Ok(); };
  Command2.Click = [this] { Close(); };
}

void Form3::Open() { Show(); }

void Form3::Close() { Unload(); }

void Form3::Ok() {
  app::Form1& main = Main();
  std::optional<app::Side> active = main.ActivePane();
  if (!active) {
    main.ReportError(dosfs::ErrorReport("No directory choosen"));
    return;
  }
  app::Side side = *active;
  try {
    Prog().Disk().MkDir(main.PrefixOf(side) + Text1.Text());
  } catch (const DosError& e) {
    main.ReportError(e);
    return;  // the window stays open with its text
  }
  main.Dir1.Refresh();
  main.Dir2.Refresh();
  for (auto [file, dir] : {std::pair{&main.File1, &main.Dir1}, std::pair{&main.File2, &main.Dir2}}) {
    try {
      file->SetPath(dir->Path());
    } catch (const DosError&) {
    }
    file->Refresh();
  }
  main.Text1.SetText(main.Dir1.Path());
  main.Text2.SetText(main.Dir2.Path());
  if (main.Dir1.Path() == main.Dir2.Path()) main.FillPaneList(app::Other(side));
  main.FillPaneList(side);
  Close();
}

// ------------------------------------------------------------------ Form2

Form2::Form2(app::Program& program)
    : app::ToolWindow(program, "Form2", "Getsize", 4440, 1245,
                      app::kSetsDialogFlag | app::kCentred | app::kShowNormal),
      Label1(*this, "Label1"),
      Command1(*this, "Command1") {
  Place({{Label1, 240, 240, 3975, 255, 0}, {Command1, 1200, 720, 1932, 492, 1, "&Exit"}});
  Label1.SetAlignment(forms::Alignment::kCentre);
  Label1.SetForeColor(forms::kRed);
  Command1.Click = [this] { Close(); };
}

void Form2::Open() { Show(); }

void Form2::Close() { Unload(); }

}  // namespace zx::systools
