/*
 * Shows the files selected in the active pane with their attributes, size, date and icon, and lets
 * the user set a file's time. Label5 holds the directory that names are joined to, so it has to be
 * filled before a path is built. The description part runs on its own: CountDescriptions sets the
 * scroll bar's range and ShowDescription shows the line at the bar, whichever file is chosen in
 * List1. Label9 links the window to the date picker: FileClick fills it, the picker overwrites it,
 * and SaveDateClick parses it.
 */
#include "attributes/file_info.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "attributes/date_picker.h"
#include "attributes/descriptions.h"
#include "desk/main_window.h"
#include "desk/program.h"
#include "desk/status.h"
#include "platform/system/date_text.h"

namespace zx::attributes {

using dosfs::DosError;

Form7::Form7(app::Program& program)
    : app::ToolWindow(program, "Form7", "Fileinfo", 7155, 4470,
                      app::kSetsDialogFlag | app::kCentred | app::kShowNormal),
      List1(*this, "List1"),
      Label5(*this, "Label5"),
      Label1(*this, "Label1"),
      Label2(*this, "Label2"),
      Label3(*this, "Label3"),
      Label4(*this, "Label4"),
      Label6(*this, "Label6"),
      Label7(*this, "Label7"),
      Label8(*this, "Label8"),
      Label9(*this, "Label9"),
      Label14(*this, "Label14"),
      Picture1(*this, "Picture1"),
      Command1(*this, "Command1"),
      Command3(*this, "Command3"),
      Command4(*this, "Command4"),
      Command2(*this, "Command2"),
      Label11(*this, "Label11"),
      HScroll1(*this, "HScroll1"),
      Label12(*this, "Label12"),
      Label10(*this, "Label10"),
      Label13(*this, "Label13") {
  Place({{Label5, 120, 120, 6915, 255},
         {List1, 120, 420, 2535, 2565, 0},
         {Label1, 2820, 420, 1035, 255, -1, "File:"},
         {Label2, 3900, 420, 3135, 255},
         {Label3, 2820, 720, 1035, 255, -1, "Attributes:"},
         {Label4, 3900, 720, 3135, 255},
         {Label6, 2820, 1020, 1035, 255, -1, "Size:"},
         {Label7, 3900, 1020, 3135, 255},
         {Label8, 2820, 1320, 1035, 255, -1, "Date:"},
         {Label9, 3900, 1320, 3135, 255},
         {Label14, 2820, 1680, 1035, 255, -1, "Icon"},
         {Picture1, 3900, 1620, 540, 540},
         {Command1, 2820, 2610, 1035, 372, 1, "Set&date"},
         {Command3, 3900, 2610, 1035, 372, 2, "&Save date"},
         {Command4, 4980, 2610, 1035, 372, 3, "&Refresh"},
         {Command2, 6060, 2610, 975, 372, 4, "&Quit"},
         {Label11, 120, 3120, 2535, 255, -1, "file descripsion"},
         {HScroll1, 120, 3420, 6915, 255, 5},
         {Label12, 120, 3780, 1035, 255},
         {Label10, 1200, 3780, 5835, 255},
         {Label13, 120, 4080, 6915, 255}});
  Label5.SetBordered(true);
  Label5.SetBackColor(forms::kYellow);
  for (forms::Label* l : {&Label2, &Label4, &Label7, &Label9, &Label10, &Label13}) {
    l->SetBordered(true);
    l->SetBackColor(forms::kWhite);
    l->SetFont({"MS Sans Serif", 8.25, false, false});
  }
  Label11.SetForeColor(forms::kRed);
  Picture1.SetBackColor(forms::kWindowGrey);
  // The bar is set up before its handler is attached, so no description is looked for while Label5
  // is still empty.
  HScroll1.SetMin(1);
  HScroll1.SetMax(1);
  HScroll1.SetValue(1);

  List1.Click = [this] { FileClick(); };
  HScroll1.Change = [this] { ShowDescription(); };
  Command1.Click = [this] { SetDateClick(); };
  Command3.Click = [this] { SaveDateClick(); };
  Command4.Click = [this] { RefreshClick(); };
  Command2.Click = [this] { Unload(); };
}

void Form7::Report(const std::string& message) { Main().ReportError(message); }

// The base is Label5 and not the pane's current path, so the listed names still lead to their
// files after the pane has moved to another directory.
std::string Form7::PathOf(const std::string& name) const { return dosfs::Disk::Join(Label5.Caption(), name); }

// Label5 comes first because both CountDescriptions and FillFileList take the directory from it.
void Form7::OnLoad() {
  // The directory is the active pane's until the opener puts it into Label5 as well.
  if (std::optional<app::Side> side = Main().ActivePane()) Label5.SetCaption(Main().PaneOf(*side).dir.Path());
  CountDescriptions();
  FillFileList();
  try {
    List1.SetFocus();
  } catch (const DosError&) {
  }
}

void Form7::CountDescriptions() {
  std::optional<std::string> file = DescriptionFileOf(Prog().Disk(), Label5.Caption());
  if (!file) return;  // the scroll bar keeps its range
  try {
    const long lines = CountDescriptionLines(Prog().Disk(), *file);
    // Lines after number 32767 are counted but cannot be reached with the bar.
    HScroll1.SetMax(static_cast<int>(std::min<long>(lines, 32767)));
    try {
      // A large step is a fifth of the file: 12 lines give 2.4, rounded to 2. One or two lines
      // round to 0, which ends in the handler below.
      HScroll1.SetLargeChange(static_cast<int>(std::lround(static_cast<double>(lines) / 5)));
    } catch (const DosError&) {
      HScroll1.SetLargeChange(1);  // a step of 0 is refused
    }
    // The line at the scroll bar shows at once: a file of one line could not be shown at all
    // otherwise. A scroll bar past a shorter file's end goes back to its last line.
    const int value = std::clamp(HScroll1.Value(), 1, std::max(1, HScroll1.Max()));
    // A new value shows its line through the Change handler, so only an unchanged one needs the
    // direct call. With the bar at 9 and four lines in the file, value becomes 4.
    if (value != HScroll1.Value()) HScroll1.SetValue(value);
    else ShowDescription();
  } catch (const DosError& e) {
    Report(dosfs::ErrorReport(e));
  }
}

// Only appends to List1, so a caller that fills it again has to clear it first, as RefreshClick
// does. The names come from the pane but are looked up under Label5, so both must stand for the
// same directory at this point.
void Form7::FillFileList() {
  app::Form1& main = Main();
  std::optional<app::Side> side = main.ActivePane();
  if (!side) return;
  const forms::ListBox& list = main.PaneOf(*side).list;
  const dosfs::Disk& disk = Prog().Disk();
  for (int i = 0; i < list.ListCount(); ++i) {
    if (!list.Selected(i)) continue;
    // Directories and "Parent .." have no size to read: they stay out.
    if (disk.FindFile(PathOf(list.List(i)))) List1.AddItem(list.List(i));
  }
}

void Form7::FileClick() {
  const int index = List1.ListIndex();
  if (index < 0) return;
  const std::string name = List1.List(index);
  Label2.SetCaption(name);
  const std::string path = PathOf(name);
  dosfs::Disk& disk = Prog().Disk();
  app::Form1& main = Main();
  // Every step runs even when one before it failed; each failure is shown.
  auto step = [&](auto&& body) {
    try {
      body();
    } catch (const DosError& e) {
      Report(dosfs::ErrorReport(e));
      main.Dir1.Refresh();
      main.Dir2.Refresh();
    }
  };
  // When a read fails here or in the next step, its label is not reached and goes on showing the
  // previous text.
  step([&] { Label4.SetCaption(app::AttributeName(app::AttributeValueWithoutArchive(disk.GetAttr(path)))); });
  step([&] {
    const dosfs::FileInfo info = disk.Info(path);
    Label7.SetCaption(std::to_string(info.size) + " Bytes");
    const sys::DateForms forms = Prog().Windows().SystemDateForms();
    // The date is shown in local time and in the system's date forms, the same forms with which
    // the picker and SaveDateClick parse this caption again.
    Label9.SetCaption(sys::FormatGeneral(forms, sys::ToLocal(info.modified)));
  });
  step([&] {
    Picture1.Cls();
    Picture1.SetAutoRedraw(true);
    sys::WindowsApi& windows = Prog().Windows();
    forms::PicturePtr icon = windows.ExtractIcon(0, path, 0);
    // A file without an icon of its own shows its type's icon.
    if (!icon) icon = windows.TypeIcon(path);
    windows.DrawIcon(Picture1, 0, 0, icon);
  });
}

// Opens the description file anew on each call and reads from its start up to the line at the bar,
// so changes on the disk show at the next move.
void Form7::ShowDescription() {
  const dosfs::Disk& disk = Prog().Disk();
  std::optional<std::string> file = DescriptionFileOf(disk, Label5.Caption());
  if (!file) return;
  try {
    const DescriptionLookup lookup =
        FindDescriptionLine(disk, *file, HScroll1.Value(), Prog().Windows().Starter().TextCodePage());
    if (!lookup.last) return;
    bool exists = false;
    try {
      const std::string path = PathOf(lookup.last->name);
      exists = !lookup.last->name.empty() && (disk.FileExists(path) || disk.DirExists(path));
    } catch (const DosError&) {
      // A name that cannot be a path names nothing here.
    }
    Label12.SetCaption(exists ? "File:" : "Directory:");
    // If the file has become shorter than the bar's value, the lookup brings back its last line
    // instead; name and description then keep their earlier text.
    if (lookup.found) {
      Label10.SetCaption(lookup.last->name);
      Label13.SetCaption(lookup.last->description);
    }
  } catch (const DosError& e) {
    Report(dosfs::ErrorReport(e));
  }
}

void Form7::SetDateClick() {
  // Label2 is empty until FileClick has run, so the picker opens only once a file has been shown.
  if (Label2.Caption().empty()) return;
  OpenDatePicker(Prog());
}

void Form7::SaveDateClick() {
  const int index = List1.ListIndex();
  // The list entry names the file to change, and a filled Label2 tells that FileClick has shown a
  // file before.
  if (index < 0 || Label2.Caption().empty()) return;
  sys::WindowsApi& windows = Prog().Windows();
  const sys::DateForms forms = windows.SystemDateForms();
  try {
    const std::optional<sys::DateTime> when = sys::ParseGeneral(forms, Label9.Caption());
    if (!when) throw DosError(dosfs::kTypeMismatch);
    // The caption is not passed on as it stands: it is parsed in the system's forms, and the date
    // is then written again in a fixed month, day, year order.
    windows.SetFileTime(PathOf(List1.List(index)),
                        sys::FormatMonthDayYear(*when) + " " + sys::FormatTime(forms, *when));
  } catch (const DosError& e) {
    // A time stamp that could not be set is said so, not passed off as done.
    Report(dosfs::ErrorReport(e));
  }
}

void Form7::RefreshClick() {
  app::Form1& main = Main();
  std::optional<app::Side> side = main.ActivePane();
  if (!side) return;
  // The list and the description labels are emptied before the selection is checked. With no file
  // selected, the window therefore stays open with an empty list and its old directory in Label5.
  List1.Clear();
  Label10.SetCaption("");
  Label12.SetCaption("");
  Label13.SetCaption("");
  const app::Form1::Pane& pane = main.PaneOf(*side);
  const dosfs::Disk& disk = Prog().Disk();
  bool anyFile = false;
  // One selected file anywhere in the list is enough; selected directories are passed over, while
  // OpenFileInfo stops looking at the first of them.
  for (int i = 0; i < pane.list.ListCount() && !anyFile; ++i)
    anyFile = pane.list.Selected(i) && disk.FindFile(dosfs::Disk::Join(pane.dir.Path(), pane.list.List(i)));
  if (!anyFile) return;
  main.ResetPatterns();
  // The new directory has to be in place before the two calls below, which read it from Label5.
  Label5.SetCaption(pane.dir.Path());
  CountDescriptions();
  FillFileList();
  try {
    List1.SetFocus();
  } catch (const DosError&) {
  }
}

void OpenFileInfo(app::Form1& main) {
  if (!main.GuardsPass(app::kDialogGuard | app::kBusyGuard | app::kPaneGuard)) return;
  // Taken without a check of its own: this relies on the guards above passing only when a pane is
  // active.
  const app::Side side = *main.ActivePane();
  const app::Form1::Pane& pane = main.PaneOf(side);
  const dosfs::Disk& disk = main.Prog().Disk();
  // Selected entries in list order up to the first one that is not a file; directory entries
  // come first in a list, so any selected directory stops the command.
  bool anyFile = false;
  for (int i = 0; i < pane.list.ListCount(); ++i) {
    if (!pane.list.Selected(i)) continue;
    if (!disk.FindFile(dosfs::Disk::Join(pane.dir.Path(), pane.list.List(i)))) break;
    anyFile = true;
  }
  if (!anyFile) return;
  main.ResetPatterns();
  main.RestoreSavedPaths();
  Form7& window = main.Prog().Window<Form7>();
  // pane is a reference, so the path is read as it stands after ResetPatterns and
  // RestoreSavedPaths, not as it was when the selection was checked.
  window.Label5.SetCaption(pane.dir.Path());
}

}  // namespace zx::attributes
