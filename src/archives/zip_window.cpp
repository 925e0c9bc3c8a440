/*
 * Packs the directories selected in the active pane into an archive in the other pane's directory.
 * The constructor sets the defaults and wires the controls; ZipClick collects the names, turns the
 * controls into switches, target and sources, and hands the joined line to RunAndWait. The panes
 * differ while collecting: a file ends the collection on the left and cancels the whole click on
 * the right. The other pane is listed again after the run, even when the start failed.
 */
#include "archives/zip_window.h"

#include "archives/archiver_command.h"
#include "desk/main_window.h"
#include "desk/pattern_chooser.h"
#include "desk/program.h"

namespace zx::archives {

using app::Side;
using dosfs::DosError;

Form9::Form9(app::Program& program)
    : app::ToolWindow(program, "Form9", "Zip", 5880, 3840,
                      app::kSetsDialogFlag | app::kShowNormal | app::kCentred),
      Label1(*this, "Label1"),
      Label2(*this, "Label2"),
      Text1(*this, "Text1"),
      Label3(*this, "Label3"),
      Option1(*this, "Option1"),
      Option2(*this, "Option2"),
      Option3(*this, "Option3"),
      Option4(*this, "Option4"),
      Option5(*this, "Option5"),
      Check1(*this, "Check1"),
      Check2(*this, "Check2"),
      Check3(*this, "Check3"),
      Check6(*this, "Check6"),
      Label4(*this, "Label4"),
      Text2(*this, "Text2"),
      Combo1(*this, "Combo1"),
      Command1(*this, "Command1"),
      Command2(*this, "Command2") {
  Place({{Label1, 120, 60, 5640, 375, -1, "Zip"},
         {Label2, 120, 540, 1035, 255, -1, "&Target:"},
         {Text1, 1200, 480, 4560, 315, 0},
         {Label3, 120, 900, 1455, 255, -1, "Compression:"},
         {Option1, 240, 1140, 2175, 255, 1, "E&xtra"},
         {Option2, 240, 1395, 2175, 255, 2, "&Normal"},
         {Option3, 240, 1650, 2175, 255, 3, "&Fast"},
         {Option4, 240, 1905, 2175, 255, 4, "Super &Fast"},
         {Option5, 240, 2160, 2175, 255, 5, "No &Compresson"},
         {Check1, 2520, 1140, 3240, 255, 6, "&Sub Directory Structure"},
         {Check2, 2520, 1395, 3240, 255, 7, "Su&b Directory Files"},
         {Check3, 2520, 1650, 3240, 255, 8, "&Update or Add Files Only"},
         {Check6, 2520, 1905, 3240, 255, 9, "&Password"},
         {Label4, 120, 2580, 1335, 255, -1, "&Source Files:"},
         {Text2, 1560, 2520, 4200, 315, 10, "*.*"},
         {Combo1, 1560, 2880, 4200, 315, 11},
         {Command1, 1560, 3300, 1572, 372, 12, "&Zip"},
         {Command2, 4188, 3300, 1572, 372, 13, "&Quit"}});
  Label1.SetFont({"MS Sans Serif", 12, true, false});
  Label1.SetForeColor(forms::kRed);
  Label1.SetAlignment(forms::Alignment::kCentre);
  Option2.SetValue(true);
  Check1.SetValue(1);
  Check2.SetValue(1);
  Combo1.SetSorted(true);
  app::FillPatternChooser(Combo1, app::AllFilesEntry::kProtect);
  Combo1.SetCaption("*.*   (All files)");

  Combo1.Click = [this] { TakeMaskChoice(Text2, Combo1.Caption()); };
  // Enter in the target box moves on to the Zip button without starting it; setting key to 0
  // swallows the character.
  Text1.KeyPress = [this](int& key) {
    if (key != 13) return;
    key = 0;
    Command1.SetFocus();
  };
  Command1.Click = [this] { ZipClick(); };
  Command2.Click = [this] { Unload(); };
}

void Form9::Open(app::Program& program) {
  app::Form1& main = program.MainWindow();
  if (!main.GuardsPass(app::kAllGuards)) return;
  program.Window<Form9>();
}

// The result is the position in the array plus one, so the array must keep the order ZipSwitches
// expects; the preset Option2 gives 2.
int Form9::Compression() const {
  const forms::OptionButton* options[] = {&Option1, &Option2, &Option3, &Option4, &Option5};
  for (int i = 0; i < 5; ++i)
    if (options[i]->Value()) return i + 1;
  return 0;
}

void Form9::ZipClick() {
  app::Form1& main = Main();
  std::optional<Side> active = main.ActivePane();
  if (!active) return;
  Side other = app::Other(*active);
  app::Form1::Pane& pane = main.PaneOf(*active);
  const std::string dir = pane.dir.Path();

  std::vector<std::string> dirs;
  for (int i = 0; i < pane.list.ListCount(); ++i) {
    if (!pane.list.Selected(i)) continue;
    std::string entry = pane.list.List(i);
    if (*active == Side::kLeft) {
      // The first file entry ends the collection (directories are listed before files).
      std::string path = JoinDos(dir, entry);
      // The probe uses the entry as listed, not the name DirNameOfEntry takes from it. A DosError
      // leaves `exists` false, so the entry is then collected as a directory.
      bool exists = false;
      try {
        exists = Prog().Disk().FileExists(path) || Prog().Disk().DirExists(path);
      } catch (const DosError&) {
      }
      // Directories gathered before this entry are kept and still packed.
      if (exists) break;
    } else {
      for (int f = 0; f < pane.file.ListCount(); ++f)
        if (pane.file.List(f) == entry) return;  // a file among the selection: nothing at all
    }
    // "Parent .." stands for ".." (cut at the marker's length it would read " ..").
    dirs.push_back(entry == app::kParentEntry ? std::string("..") : app::DirNameOfEntry(entry));
  }

  // The four flags are all bool, so a swapped pair would compile unnoticed; the order is
  // structure, subdirectory files, update, password.
  std::string switches = ZipSwitches(Compression(), Check1.Value() == 1, Check2.Value() == 1,
                                     Check3.Value() == 1, Check6.Value() == 1);
  std::string target;
  if (*active == Side::kLeft || !dirs.empty())
    target = ZipTarget(main.PaneOf(other).dir.Path(), Text1.Caption());
  // Each source brings its own leading blank, so plain appending keeps them apart: A and B under
  // C:\WORK with the mask *.* give " C:\WORK\A\*.* C:\WORK\B\*.*".
  std::string sources;
  for (const std::string& d : dirs) sources += ZipSource(dir, d, Text2.Caption());
  app::Program& program = Prog();
  try {
    RunAndWait(program, ZipCommandLine(switches, target, sources));
  } catch (const DosError& e) {
    main.ReportError(e);
  }
  // RunAndWait comes back only after the started program has ended, so a newly written archive can
  // already appear in this listing.
  main.FillPaneList(other);
}

}  // namespace zx::archives
