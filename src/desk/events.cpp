// What each control of the main window does when the user uses it, but for the commands that
// open the subsystems' windows: the top wires those (app/hub.cpp).
#include "desk/main_window.h"
#include "desk/program.h"

namespace zx::app {

// Connects the main window's controls to the Form1 methods that do their work, by storing a lambda
// in each control's event slot. One loop wires both panes, so a handler added there serves left
// and right alike and passes on the side it belongs to. Outside the panes, many handlers just send
// a text to ShowHint, and moving over the bare form clears it. The constructor calls this after
// the controls are laid out.
void Form1::WireEvents() {
  for (Pane* pane : {&left_, &right_}) {
    // Copied into the lambdas by value: the loop variable `pane` is gone by the time an event
    // arrives.
    Side side = pane->side;
    pane->list.Click = [this, side] { ListClick(side); };
    pane->list.MouseDown = [this, side](int, int, double, double) { ListMouseDown(side); };
    pane->list.DblClick = [this, side] { OpenEntry(side); };
    pane->list.KeyPress = [this, side](int& key) { ListKeyPress(side, key); };
    pane->list.KeyDown = [this, side](int&, int) { ListKeyDown(side); };
    pane->list.KeyUp = [this, side](int&, int) { ListKeyUp(side); };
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
  Text1.MouseMove = [this](int, int, double, double) {
    PathBoxGotFocus(Side::kLeft);
    ShowHint("Change path ");
  };
  Text2.MouseMove = [this](int, int, double, double) { ShowHint("Change Path"); };
  Label6.Click = [this] { ShowHint("Bytes available"); };
  Label7.Click = [this] { ShowHint("Bytes available"); };
  MouseMove = [this](int, int, double, double) { ShowHint(""); };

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
    // The handler keeps its own copy of the text, as the `hints` table is local and ends with this
    // method.
    std::string text = h.text;
    h.button->MouseMove = [this, text](int, int, double, double) { ShowHint(text); };
  }
  // Kept out of the table because it does more than hint: both path boxes get their pane's
  // directory back, replacing whatever was typed there.
  Command4.MouseMove = [this](int, int, double, double) {
    Text1.SetText(Dir1.Path());
    Text2.SetText(Dir2.Path());
    ShowHint("Copy file(s) and directory(s)");
  };

  ALL.Click = [this] { SelectAll(); };
  Command6.Click = [this] { UnselectAll(); };
  Command17.Click = [this] { EditClick(); };
  Command5.Click = [this] { DosShellClick(); };
  Timer1.TimerEvent = [this] { TimerTick(); };

  // Closing this window ends the whole program. The cancel argument is left alone, so this handler
  // never holds the closing back.
  UnloadEvent = [this](bool&) { Prog().End(); };
}

}  // namespace zx::app
