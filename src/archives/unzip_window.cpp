/*
 * Extracts the archives selected in the active pane into the other pane's directory. The
 * constructor lays out the controls and wires the clicks; UnzipClick reads the pane and the
 * controls afresh at each press and builds its command lines from them. Run takes one line at a
 * time and comes back when the extractor has ended or its failed start has been reported. Only
 * then is the receiving pane listed again.
 */
#include "archives/unzip_window.h"

#include "archives/archiver_command.h"
#include "desk/main_window.h"
#include "desk/pattern_chooser.h"
#include "desk/program.h"

namespace zx::archives {

using app::Side;
using dosfs::DosError;

Form11::Form11(app::Program& program)
    : app::ToolWindow(program, "Form11", "Unzip", 5895, 4740,
                      app::kSetsDialogFlag | app::kShowNormal | app::kCentred),
      Label1(*this, "Label1"),
      Check1(*this, "Check1"),
      Check2(*this, "Check2"),
      Check3(*this, "Check3"),
      Label2(*this, "Label2"),
      Option1(*this, "Option1"),
      Option2(*this, "Option2"),
      Option3(*this, "Option3"),
      Label3(*this, "Label3"),
      Check4(*this, "Check4"),
      Check5(*this, "Check5"),
      Check6(*this, "Check6"),
      Check7(*this, "Check7"),
      Check8(*this, "Check8"),
      Label4(*this, "Label4"),
      Text2(*this, "Text2"),
      Combo1(*this, "Combo1"),
      Command1(*this, "Command1"),
      Command2(*this, "Command2") {
  // Command2 starts at 4203 = 1080 + 4695 - 1572, so its right edge meets that of Text2 and
  // Combo1; a change to one of these widths has to be carried into it.
  Place({{Label1, 120, 60, 5655, 375, -1, "Unzip"},
         {Check1, 120, 540, 5655, 255, 0, "Restore Directory structure stored in .Zip file"},
         {Check2, 120, 795, 5655, 255, 1, "Extract only newer file(s)"},
         {Check3, 120, 1050, 5655, 255, 2, "Decrypt with password"},
         {Label2, 120, 1395, 2415, 255, -1, "Extract file(s) sort by :"},
         {Option1, 2640, 1380, 975, 255, 3, "Date"},
         {Option2, 3720, 1380, 975, 255, 4, "Name"},
         {Option3, 4800, 1380, 975, 255, 5, "Size"},
         {Label3, 120, 1740, 2295, 255, -1, "Advanced options:"},
         {Check4, 240, 1980, 5535, 255, 6, "Disable 32-bit instruction usage"},
         {Check5, 240, 2235, 5535, 255, 7, "Echo the command line"},
         {Check6, 240, 2490, 5535, 255, 8, "Disable expanded memory (EMS) usage"},
         {Check7, 240, 2745, 5535, 255, 9, "Disable UMS/HMA memory (XMS) usage"},
         {Check8, 240, 3000, 5535, 255, 10, "Disable 32-bit DMPI usage"},
         {Label4, 120, 3420, 855, 255, -1, "Restore"},
         {Text2, 1080, 3360, 4695, 315, 11, "*.*"},
         {Combo1, 1080, 3720, 4695, 315, 12},
         {Command1, 1080, 4200, 1572, 372, 13, "&Unzip"},
         {Command2, 4203, 4200, 1572, 372, 14, "&Quit"}});
  Label1.SetFont({"MS Sans Serif", 12, true, false});
  Label1.SetForeColor(forms::kRed);
  Label1.SetAlignment(forms::Alignment::kCentre);
  Combo1.SetSorted(true);
  app::FillPatternChooser(Combo1, app::AllFilesEntry::kProtect);
  Combo1.SetCaption("*.*   (All files)");

  // A choice replaces the mask, or extends it after a final ";" or blank: "a.*;" and a choice
  // beginning "*.txt" become "a.* *.txt".
  Combo1.Click = [this] {
    TakeMaskChoice(Text2, Combo1.Caption());
    try {
      Text2.SetFocus();
    } catch (const DosError&) {
      // not shown yet: nothing to focus
    }
  };
  Command1.Click = [this] { UnzipClick(); };
  Command2.Click = [this] { Unload(); };
}

void Form11::Open(app::Program& program) {
  app::Form1& main = program.MainWindow();
  if (!main.GuardsPass(app::kAllGuards)) return;
  program.Window<Form11>();
}

void Form11::Run(const std::string& commandLine) {
  // Catching here lets the loop in UnzipClick go on with the next archive; the error's own number
  // gives way to the one fixed message.
  try {
    RunAndWait(Prog(), commandLine);
  } catch (const DosError&) {
    Main().ReportError(dosfs::ErrorReport(kUnzipStartFailed));
  }
}

void Form11::UnzipClick() {
  app::Form1& main = Main();
  std::optional<Side> active = main.ActivePane();
  if (!active) return;
  Side other = app::Other(*active);
  app::Form1::Pane& pane = main.PaneOf(*active);

  std::vector<std::string> archives;
  // A selected entry counts only when pane.file lists the same text, so selected directories drop
  // out.
  for (int i = 0; i < pane.list.ListCount(); ++i) {
    if (!pane.list.Selected(i)) continue;
    std::string entry = pane.list.List(i);
    for (int f = 0; f < pane.file.ListCount(); ++f) {
      if (pane.file.List(f) != entry) continue;
      archives.push_back(JoinDos(pane.dir.Path(), entry));
      break;
    }
  }
  int order = Option1.Value() ? 1 : Option2.Value() ? 2 : Option3.Value() ? 3 : 0;
  std::vector<bool> checks;
  // UnzipSwitches reads the flags by position, so this order must stay; a value other than 1
  // counts as off.
  for (const forms::CheckBox* c : {&Check1, &Check2, &Check3, &Check4, &Check5, &Check6, &Check7, &Check8})
    checks.push_back(c->Value() == 1);
  std::string switches = UnzipSwitches(order, checks);
  if (Text2.Caption().empty()) Text2.SetCaption("*.*");
  std::string mask = Text2.Caption();
  std::string dest = main.PaneOf(other).dir.Path();

  // The left pane hands over its archives in one command line, the right pane one per run with a
  // relisting after each: two selected archives mean one run on the left and two on the right.
  if (*active == Side::kLeft) {
    Run(UnzipCommandLine(switches, archives, mask, dest));
    main.FillPaneList(other);
    return;
  }
  for (const std::string& a : archives) {
    Run(UnzipCommandLine(switches, {a}, mask, dest));
    main.FillPaneList(other);
  }
}

}  // namespace zx::archives
