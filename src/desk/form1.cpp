// The main window: its controls, the active-pane rule, the guards and start-up.
#include <cstdlib>

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/dosfs/wildcard.h"

namespace zx::app {

using dosfs::DosError;
using forms::Rgb;

// Builds the main window and keeps the rules that its commands lean on. The constructor groups the
// controls into two Pane records, lays them out and wires their events; StartUp then reads the
// settings, fills both lists and shows the window. Part of the state lives in the controls
// themselves: a red path box marks the active pane, and label captions serve as flags. GuardsPass
// checks such state before a command runs. The text helpers at the top read a number from a
// caption and cut names by UTF-8 characters, not bytes.
long FlagValue(std::string_view caption) {
  std::size_t i = 0;
  while (i < caption.size() && (caption[i] == ' ' || caption[i] == '\t')) ++i;
  bool negative = false;
  if (i < caption.size() && (caption[i] == '-' || caption[i] == '+')) negative = caption[i++] == '-';
  long v = 0;
  while (i < caption.size() && caption[i] >= '0' && caption[i] <= '9') {
    // Past this limit digits are still consumed but dropped, so a long caption cannot overflow the
    // value: "1234567890123" gives 123456789012. Reading stops at the first other character, and a
    // caption without leading digits gives 0.
    if (v < 100000000000L) v = v * 10 + (caption[i] - '0');
    ++i;
  }
  return negative ? -v : v;
}

// The first `count` characters, where a character is one byte plus the continuation bytes
// (10xxxxxx) after it, so a multi-byte character is never split. With "aéb" and a count of 2 the
// result is the 3 bytes of "aé". A shorter text comes back whole.
std::string Utf8Left(std::string_view text, std::size_t count) {
  std::size_t i = 0, chars = 0;
  while (i < text.size() && chars < count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return std::string(text.substr(0, i));
}

// The marker is counted off, not compared, so the caller must already know that the entry is a
// directory. An entry no longer than the marker gives an empty name.
std::string DirNameOfEntry(std::string_view entry) {
  // Mid(entry, 7, 60): skip the six-character marker.
  std::size_t i = 0, chars = 0;
  while (i < entry.size() && chars < kDirMarker.size()) {
    ++i;
    while (i < entry.size() && (static_cast<unsigned char>(entry[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return Utf8Left(entry.substr(i), 60);
}

Form1::Form1(Program& program)
    : forms::Form(program.App(), "Form1"),
      Drive1(*this, "Drive1", program.Disk()),
      List1(*this, "List1"),
      Command2(*this, "Command2"),
      Text1(*this, "Text1"),
      Label4(*this, "Label4"),
      Label6(*this, "Label6"),
      Dir1(*this, "Dir1", program.Disk()),
      File1(*this, "File1", program.Disk()),
      Drive2(*this, "Drive2", program.Disk()),
      List2(*this, "List2"),
      Command3(*this, "Command3"),
      Text2(*this, "Text2"),
      Label5(*this, "Label5"),
      Label7(*this, "Label7"),
      Dir2(*this, "Dir2", program.Disk()),
      File2(*this, "File2", program.Disk()),
      ALL(*this, "ALL"),
      Command6(*this, "Command6"),
      Command4(*this, "Command4"),
      Command7(*this, "Command7"),
      Command15(*this, "Command15"),
      Command9(*this, "Command9"),
      Command8(*this, "Command8"),
      Command10(*this, "Command10"),
      Command11(*this, "Command11"),
      Command12(*this, "Command12"),
      Command16(*this, "Command16"),
      Command13(*this, "Command13"),
      Command14(*this, "Command14"),
      Command17(*this, "Command17"),
      Command5(*this, "Command5"),
      Command1(*this, "Command1"),
      Command18(*this, "Command18"),
      Command19(*this, "Command19"),
      Command20(*this, "Command20"),
      Picture1(*this, "Picture1"),
      Label1(*this, "Label1"),
      Label15(*this, "Label15"),
      Label14(*this, "Label14"),
      Timer1(*this, "Timer1"),
      Label2(*this, "Label2"),
      Label3(*this, "Label3"),
      Label12(*this, "Label12"),
      Label13(*this, "Label13"),
      Label17(*this, "Label17"),
      Label8(*this, "Label8"),
      Label9(*this, "Label9"),
      Label10(*this, "Label10"),
      Label11(*this, "Label11"),
      Label16(*this, "Label16"),
      Label18(*this, "Label18"),
      Line1(*this, "Line1"),
      Line2(*this, "Line2"),
      Line3(*this, "Line3"),
      Line4(*this, "Line4"),
      program_(&program),
      left_{Side::kLeft, Drive1, List1, Command2, Text1, Label4, Dir1, File1, savedLeftPath},
      right_{Side::kRight, Drive2, List2, Command3, Text2, Label5, Dir2, File2, savedRightPath} {
  // Layout comes before wiring, so no handler set in WireEvents can run on a half-built window.
  SetUpControls();
  WireEvents();
}

Form1::~Form1() = default;

void Form1::SetUpControls() {
  SetCaption("Zandorix V1.1");
  SetBorderStyle(forms::BorderStyle::kFixedDouble);
  SetBackColor(forms::kWindowGrey);
  Move(0, 0, 9495, 6810);

  int tab = 0;
  // Tab order follows the order of these calls: the left pane takes 0 to 3, the right 4 to 7, the
  // button column 8 to 23. Moving a call renumbers what follows; a plain Move leaves the tab index
  // alone.
  auto place = [&tab](forms::Control& c, int l, int t, int w, int h) {
    c.Move(l, t, w, h);
    c.SetTabIndex(tab++);
  };
  for (Pane* p : {&left_, &right_}) {
    bool isLeft = p->side == Side::kLeft;
    int x = isLeft ? 0 : 4800;  // the right pane's controls stand 4800 twips further right
    // The extra 120 brings the right drive box to 600 + 4800 + 120 = 5520, in line with its list
    // at 720 + 4800.
    place(p->drive, 600 + x + (isLeft ? 0 : 120), 0, 3372, 288);
    p->drive.SetBackColor(forms::kWindowGrey);
    place(p->list, 720 + x, 360, 3255, 4320);
    p->list.SetBackColor(forms::kWindowGrey);
    p->list.SetForeColor(forms::kBlack);
    p->list.SetMultiSelect(1);
    p->list.SetColumns(1);
    place(p->pathBox, 720 + x, 4680, 3252, 372);
    p->pathBox.SetBackColor(forms::kYellow);
    place(p->freeBox, 720 + x, 5040, 1215, 255);
    p->freeBox.SetAlignment(forms::Alignment::kRight);
    p->freeBox.SetBordered(true);
    p->freeBox.SetBackColor(Rgb(192, 192, 0));
    // Free bytes are 64-bit and shown in full: the regular face keeps a terabyte figure inside
    // the box.
    p->freeBox.SetFont({"MS Sans Serif", 8.25, false, false});
    p->dir.Move(0, 0, 15, 15);
    p->file.Move(0, 0, 15, 15);
    p->file.SetHidden(true);
    p->file.SetSystem(true);
  }
  // Exact design positions where the two panes are not simply shifted copies.
  Drive2.Move(5520, 0, 3372, 288);
  List2.Move(5520, 360, 3255, 4320);
  Text2.Move(5520, 4680, 3252, 372);
  Label5.Move(5520, 5040, 1215, 255);
  Command2.Move(600, 360, 135, 4935);
  Command3.Move(8760, 360, 135, 4935);
  Label6.Move(1920, 5040, 2055, 255);
  Label7.Move(6720, 5040, 2055, 255);
  for (forms::Label* l : {&Label6, &Label7}) {
    l->SetCaption("Bytes free");
    l->SetBordered(true);
    l->SetBackColor(Rgb(128, 128, 0));
  }

  struct ButtonDef {
    forms::CommandButton* button;
    const char* caption;
    int top, width, height;
  };
  const ButtonDef column[] = {
      {&ALL, "&All", 360, 1572, 372},
      {&Command6, "&None", 720, 1572, 372},
      {&Command4, "&Copy", 1080, 1572, 372},
      {&Command7, "De&lete", 1440, 1572, 372},
      {&Command15, "Mo&ve", 1800, 1575, 375},
      {&Command9, "&Make Dir", 2160, 1572, 252},
      {&Command8, "&GetSize", 2400, 1572, 252},
      {&Command10, "&Rename", 2640, 1572, 252},
      {&Command11, "&Search", 2880, 1572, 252},
      {&Command12, "&Protect", 3120, 1572, 252},
      {&Command16, "&File Info", 3360, 1572, 252},
      {&Command13, "&Zip", 3600, 1572, 252},
      {&Command14, "&Unzip", 3840, 1572, 252},
      {&Command17, "&Edit", 4080, 1572, 252},
      {&Command5, "&Dos Shell", 4320, 1575, 375},
      {&Command1, "&Exit", 4680, 1572, 372},
  };
  for (const ButtonDef& b : column) {
    place(*b.button, 3960, b.top, b.width, b.height);
    b.button->SetCaption(b.caption);
  }
  Command2.SetTabIndex(tab++);
  Command3.SetTabIndex(tab++);
  place(Command18, 8040, 5880, 855, 255);
  Command18.SetCaption("C&onfig");
  place(Command19, 8040, 6120, 855, 255);
  Command19.SetCaption("Sys&info");
  place(Command20, 8040, 6360, 855, 255);
  Command20.SetCaption("Exit &win");

  place(Picture1, 3000, 5400, 3495, 375);
  Picture1.SetBackColor(forms::kWindowGrey);
  Label1.Move(2640, 6000, 4455, 255);
  Label15.Move(2520, 6480, 4695, 255);
  Label14.Move(0, 120, 495, 255);
  for (forms::Label* l : {&Label1, &Label15, &Label14}) l->SetAlignment(forms::Alignment::kCentre);
  Timer1.SetInterval(100);
  // Stays off until StartUp enables it, so no tick arrives while the window is being built.
  Timer1.SetEnabled(false);

  // Flag labels: Label2 is a tiny visible label, the others are hidden.
  Label2.Move(2880, 120, 132, 132);
  Label2.SetCaption("Label2");
  for (forms::Label* l :
       {&Label3, &Label12, &Label13, &Label17, &Label8, &Label9, &Label10, &Label11, &Label16, &Label18}) {
    l->SetVisible(false);
    l->Move(0, 0, 15, 15);
  }
  for (forms::Label* l : {&Label9, &Label10, &Label11, &Label16}) l->SetCaption("0");
  Label18.SetCaption("1");

  // The 3-D frame of the status strip.
  Line1.SetPoints(120, 5340, 9240, 5340);
  Line1.SetBorderColor(Rgb(128, 128, 128));
  Line2.SetPoints(120, 5340, 120, 6780);
  Line2.SetBorderColor(Rgb(128, 128, 128));
  Line3.SetPoints(120, 6780, 9240, 6780);
  Line3.SetBorderColor(forms::kWhite);
  Line4.SetPoints(9240, 5340, 9240, 6780);
  Line4.SetBorderColor(forms::kWhite);
}

// The path box colours are the only record of the active pane, so recolouring one changes which
// pane commands act on. Both start yellow, which means no active pane; callers must handle
// nullopt.
std::optional<Side> Form1::ActivePane() const {
  if (Text1.BackColor() == forms::kRed) return Side::kLeft;
  if (Text2.BackColor() == forms::kRed) return Side::kRight;
  return std::nullopt;
}

// Sets both boxes together, so that one pane at most is red.
void Form1::MakeActive(Side side) {
  PaneOf(side).pathBox.SetBackColor(forms::kRed);
  PaneOf(Other(side)).pathBox.SetBackColor(forms::kYellow);
}

// Tests just the guards whose bits are set, and refuses without a message. The selection guard
// also demands an active pane, even when kPaneGuard is not asked for. EditClick leaves both out
// because it has its own answer to a missing pane.
bool Form1::GuardsPass(unsigned guards) const {
  if ((guards & kDialogGuard) && DialogOpen()) return false;
  if ((guards & kBusyGuard) && Busy()) return false;
  std::optional<Side> active = ActivePane();
  if ((guards & kPaneGuard) && !active) return false;
  if (guards & kSelectionGuard) {
    if (!active) return false;
    const forms::ListBox& list = *active == Side::kLeft ? List1 : List2;
    if (list.SelCount() == 0) return false;
  }
  return true;
}

// A path of three characters is a root such as "C:\" and already ends in a backslash; "C:\DOS"
// becomes "C:\DOS\". An entry name can then be appended directly.
std::string Form1::PrefixOf(Side side) const {
  const forms::DirListBox& dir = side == Side::kLeft ? Dir1 : Dir2;
  const std::string& path = dir.Path();
  return path.size() == 3 ? path : path + "\\";
}

// Form6 narrows a pane's pattern while it works, and calls this on loading and quitting so that
// its criteria does not linger in either pane.
void Form1::ResetPatterns() {
  File1.SetPattern("*.*");
  File2.SetPattern("*.*");
}

// Each side has its own try block, so a failure on the left does not keep the right pane from
// going back.
void Form1::RestoreSavedPaths() {
  try {
    Dir1.SetPath(savedLeftPath);
  } catch (const DosError&) {
    // A removed directory leaves the pane where it was.
  }
  try {
    Dir2.SetPath(savedRightPath);
  } catch (const DosError&) {
  }
}

// ------------------------------------------------------------------ start-up

void Form1::StartUp() {
  Timer1.SetEnabled(true);
  // Outside the try blocks, so an exception from here leaves StartUp before the window is shown.
  ReadSettingsAtStart();
  // From here on failures are ignored: a pane that cannot be listed shows what was read.
  dosfs::Disk& disk = Prog().Disk();
  try {
    std::string own = Prog().Windows().GetModuleFileName();
    std::size_t cut = own.rfind('\\');
    if (cut != std::string::npos) {
      // A file in the root keeps its backslash: "C:\A.EXE" has cut 2 and gives "C:\", since "C:"
      // alone would mean that drive's current directory. "C:\ZX\A.EXE" has cut 5 and gives
      // "C:\ZX".
      std::string dir = own.substr(0, cut == 2 ? 3 : cut);
      disk.SetCurrentDrive(dir[0]);
      disk.ChDir(dir);
    }
  } catch (const DosError&) {
  }
  for (forms::Control* c : {static_cast<forms::Control*>(&Dir1), static_cast<forms::Control*>(&Dir2),
                            static_cast<forms::Control*>(&File1), static_cast<forms::Control*>(&File2)})
    c->SetVisible(false);
  List1.Clear();
  // Directories go in before files on both sides. Form6::Phases depends on this order: it ends its
  // directory phase at the first selected file.
  AddDirEntries(Side::kLeft);
  AddDirEntries(Side::kRight);
  AddFileEntries(Side::kRight);
  AddFileEntries(Side::kLeft);
  Text2.SetText(Dir2.Path());
  Text1.SetText(Dir1.Path());
  try {
    Drive1.SetDrive(Dir1.Path());
  } catch (const DosError&) {
  }
  try {
    Drive2.SetDrive(Dir2.Path());
  } catch (const DosError&) {
  }
  // Read from the drive boxes, so this must follow the SetDrive calls above. If one of those
  // failed, the figure belongs to the drive its box still shows.
  Label4.SetCaption(std::to_string(DriveFreeBytes(Drive1.Drive()[0])));
  Label5.SetCaption(std::to_string(DriveFreeBytes(Drive2.Drive()[0])));
  for (Side side : {Side::kLeft, Side::kRight}) {
    AwaitedShare& awaited = AwaitedOf(side);
    // An awaited share with a letter but no origin takes the drive letter its pane stands on now,
    // such as "C" for "C:\DOS".
    if (awaited.letter && awaited.from.empty()) awaited.from = PaneOf(side).dir.Path().substr(0, 1);
  }
  // Taken once start-up has settled both directories; RestoreSavedPaths returns the panes to the
  // saved paths.
  savedLeftPath = Dir1.Path();
  savedRightPath = Dir2.Path();
  CentreOnScreen();
  SetWindowState(forms::WindowState::kNormal);
  Show();
}

}  // namespace zx::app
