// What each control of the main window does when the user uses it.
#include "app/main_window.h"
#include "app/program.h"
#include "archives/unzip_window.h"
#include "archives/zip_window.h"
#include "attributes/file_info.h"
#include "attributes/protect_window.h"
#include "fileops/file_operations.h"
#include "search/search_window.h"
#include "settings/settings_window.h"
#include "systools/make_directory.h"
#include "systools/system_info_window.h"

namespace zx::app {

using dosfs::DosError;

// The three guards are combined as bits and tested in one call. The saved paths are put back
// before the window opens, and a refused guard leaves them as they are.
void Form1::MakeDirClick() {
  if (!GuardsPass(kDialogGuard | kBusyGuard | kPaneGuard)) return;
  RestoreSavedPaths();
  Prog().Window<systools::Form3>().Open();
}

// Both panes share one set of handlers, told apart by the side each closure carries. The closures
// keep a pointer to this form, so they must not run after it is destroyed.
void Form1::WireEvents() {
  for (Pane* pane : {&left_, &right_}) {
    // Copied out of the pane so that each closure holds its own value and not the loop variable.
    Side side = pane->side;
    pane->list.Click = [this, side] { ListClick(side); };
    pane->list.MouseDown = [this, side](int, int, double, double) { ListMouseDown(side); };
    pane->list.DblClick = [this, side] { OpenEntry(side); };
    // The key goes on by reference, so ListKeyPress can change it for the control. The KeyDown and
    // KeyUp handlers drop theirs and pass only the side.
    pane->list.KeyPress = [this, side](int& key) { ListKeyPress(side, key); };
    pane->list.KeyDown = [this, side](int&, int) { ListKeyDown(side); };
    pane->list.KeyUp = [this, side](int&, int) { ListKeyUp(side); };
    // Moving over the list changes the status only while Label1 is visible.
    pane->list.MouseMove = [this, side](int, int, double, double) {
      if (Label1.Visible()) ShowEntryStatus(side);
    };
    pane->parentButton.Click = [this, side] { ParentButtonClick(side); };
    pane->parentButton.MouseMove = [this](int, int, double, double) { ShowHint("Go one step backward "); };
    pane->drive.Change = [this, side] { DriveChange(side); };
    pane->pathBox.KeyPress = [this, side](int& key) { PathBoxKeyPress(side, key); };
    pane->pathBox.Click = [this, side] { PathBoxClick(side); };
    pane->pathBox.GotFocus = [this, side] { PathBoxGotFocus(side); };
    pane->freeBox.MouseDown = [this](int, int, double, double) { ShowHint("Bytes available"); };
  }
  Text1.Change = [this] { ShowFreeSpaceForNewFolder(); };
  // Besides its hint, this box runs the left pane's path-box focus handling, and does so first.
  Text1.MouseMove = [this](int, int, double, double) {
    PathBoxGotFocus(Side::kLeft);
    ShowHint("Change path ");
  };
  Text2.MouseMove = [this](int, int, double, double) { ShowHint("Change Path"); };
  Label6.Click = [this] { ShowHint("Bytes available"); };
  Label7.Click = [this] { ShowHint("Bytes available"); };
  // The form's own background clears the hint, so a text does not linger once the mouse has left a
  // control.
  MouseMove = [this](int, int, double, double) { ShowHint(""); };

  // Pairs a button with its hint, for buttons whose mouse movement does nothing but show a text.
  struct Hint {
    forms::CommandButton* button;
    const char* text;
  };
  const Hint hints[] = {
      {&ALL, "Select all file(s) and directory(s)"},
      {&Command6, "UnSelect all file(s) and directory(s)"},
      {&Command7, "Delete file(s) and firectory(s)"},
      {&Command15, "Move file(s) and firectory(s)"},
      {&Command9, "Create new directory"},
      {&Command8, "Show you Size of directory(s) and file(s) "},
      {&Command10, "Rename file(s) and directory(s)"},
      {&Command11, "Search after files in directory(s)"},
      {&Command12, "Protect file(s)"},
      {&Command16, "Info about your file(s)"},
      {&Command13, "Pkzip your file(s)"},
      {&Command14, "Pkunzip your file(s)"},
      {&Command17, "Edit"},
      {&Command5, "Open a dosshell window"},
      {&Command1, " Quit the program "},
  };
  for (const Hint& h : hints) {
    // Each closure takes its own copy of the text. Capturing h by reference would leave it
    // dangling, since the table is gone when this method returns.
    std::string text = h.text;
    h.button->MouseMove = [this, text](int, int, double, double) { ShowHint(text); };
  }
  // Kept out of the table because it also resets both path boxes to the folders of Dir1 and Dir2
  // before the hint.
  Command4.MouseMove = [this](int, int, double, double) {
    Text1.SetText(Dir1.Path());
    Text2.SetText(Dir2.Path());
    ShowHint("Copy file(s) and directory(s)");
  };

  ALL.Click = [this] { SelectAll(); };
  Command6.Click = [this] { UnselectAll(); };
  Command1.Click = [this] { ExitClick(); };
  Command9.Click = [this] { MakeDirClick(); };
  Command17.Click = [this] { EditClick(); };
  Command5.Click = [this] { DosShellClick(); };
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
  // Only the dialog guard is asked for, so a running operation does not by itself keep the
  // settings window from opening.
  Command18.Click = [this] {
    if (!GuardsPass(kDialogGuard)) return;
    RestoreSavedPaths();
    Prog().Window<settings::Form4>().Open();
  };
  // The returned window is not used: asking the program for it is the whole action.
  Command19.Click = [this] {
    if (GuardsPass(kDialogGuard)) Prog().Window<systools::Form13>();
  };
  Command20.Click = [this] {
    if (GuardsPass(kDialogGuard)) Prog().Window<systools::Form14>();
  };
  Timer1.TimerEvent = [this] { TimerTick(); };

  // Cancel is passed by reference, so QueryUnloadMain can refuse the closing by setting it.
  QueryUnload = [this](bool& cancel, int mode) { QueryUnloadMain(cancel, mode); };
  // Once the main window unloads, the program ends. Program's destructor clears this handler and
  // the one above before it unloads the windows, so neither runs then.
  UnloadEvent = [this](bool&) { Prog().End(); };
}

}  // namespace zx::app
