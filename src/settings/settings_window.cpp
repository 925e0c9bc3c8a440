// The settings window and the start-directory chooser.
#include "settings/settings_window.h"

#include <exception>
#include <functional>

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/system/windows_api.h"
#include "settings/settings_file.h"

namespace zx::settings {

using dosfs::DosError;

namespace {

// Steps whose failure the window skips silently.
void Quietly(const std::function<void()>& step) {
  // The step ends at the statement that throws, and what it did before that stays done. Calls that
  // must not depend on each other therefore need a Quietly of their own. Only exceptions derived
  // from std::exception are swallowed.
  try {
    step();
  } catch (const std::exception&) {
  }
}

// The main window keeps its flags as caption text, hence strings here and numbers in YesNo. A box
// value other than 1 counts as off in both.
const char* Flag(const forms::CheckBox& box) { return box.Value() == 1 ? "1" : "0"; }
std::int16_t YesNo(const forms::CheckBox& box) { return box.Value() == 1 ? 1 : 0; }
double OptionValue(const forms::OptionButton& o) { return o.Value() ? kOptionSelected : kOptionNotSelected; }

}  // namespace

// ------------------------------------------------------------------ Form4

Form4::Form4(app::Program& program)
    : app::ToolWindow(program, "Form4", "Zandorix config v1.0e", 6900, 5625,
                      app::kCentred | app::kShowNormal),
      Label1(*this, "Label1"),
      Command5(*this, "Command5"),
      Command6(*this, "Command6"),
      Command7(*this, "Command7"),
      Label3(*this, "Label3"),
      Option2(*this, "Option2"),
      Option1(*this, "Option1"),
      Label2(*this, "Label2"),
      Label4(*this, "Label4"),
      Label5(*this, "Label5"),
      Label6(*this, "Label6"),
      Text2(*this, "Text2"),
      Text3(*this, "Text3"),
      Command1(*this, "Command1"),
      Check2(*this, "Check2"),
      Check8(*this, "Check8"),
      Check3(*this, "Check3"),
      HScroll1(*this, "HScroll1"),
      Check6(*this, "Check6"),
      Label9(*this, "Label9"),
      Check5(*this, "Check5"),
      Check7(*this, "Check7"),
      Command2(*this, "Command2"),
      HScroll2(*this, "HScroll2"),
      Label7(*this, "Label7"),
      Check9(*this, "Check9"),
      Check10(*this, "Check10"),
      Check11(*this, "Check11"),
      Check12(*this, "Check12"),
      Check1(*this, "Check1") {
  Place({{Label1, 840, 120, 5295, 735, 0, "Ridovaraz config v1.0"},
         {Command5, 120, 5160, 1812, 372, 1, "&Save"},
         {Command6, 2400, 5160, 1812, 372, 2, "&Use"},
         {Command7, 4680, 5160, 1812, 372, 3, "&Cancel"},
         {Label3, 240, 1320, 1455, 255, 4, "Listbox Columns :"},
         {Option2, 1800, 1440, 1215, 195, 5, "2 Columns"},
         {Option1, 1800, 1200, 1092, 192, 6, "&1 Column"},
         {Label2, 240, 1920, 1575, 255, 7, "Double click time :"},
         {Label4, 240, 2520, 1575, 255, 8, "Startup directory:"},
         {Label5, 240, 2880, 735, 255, 9, "Listbox1:"},
         {Label6, 240, 3240, 735, 255, 10, "Listbox2:"},
         {Text2, 960, 2880, 2532, 288, 11},
         {Text3, 960, 3240, 2532, 288, 12},
         {Command1, 1920, 2520, 1452, 252, 13, "&Path"},
         {Check2, 3840, 2520, 1935, 195, 14, "Show system files"},
         {Check8, 3840, 3240, 2655, 255, 15, "Show information label"},
         {Check3, 3600, 4560, 1695, 195, 16, "Stretch pictures"},
         {HScroll1, 1800, 1920, 1575, 255, 17},
         {Check6, 3840, 2760, 1815, 195, 18, "Show hidden"},
         {Label9, 3480, 1920, 855, 255, 19},
         {Check5, 3480, 1200, 1815, 195, 20, "Show Clock"},
         {Check7, 3480, 1440, 2055, 195, 21, "Show free memory"},
         {Command2, 6240, 3840, 90, 375, 22},
         {HScroll2, 4920, 3840, 1215, 375, 23},
         {Label7, 3600, 3840, 1215, 375, 24, "Resize parent button"},
         {Check9, 360, 3840, 2895, 195, 25, "Ask before delete directory(s)"},
         {Check10, 360, 4080, 2895, 195, 26, "Ask before delete file(s)"},
         {Check11, 360, 4320, 2895, 195, 27, "Ask before move files(s)"},
         {Check12, 360, 4560, 2895, 195, 28, "Ask before move directory(s)"},
         {Check1, 3600, 4800, 3135, 195, 29, "Use Topmost when load program"}});
  Label1.SetFont({"MS Sans Serif", 18, true, false});
  Label1.SetAlignment(forms::Alignment::kCentre);
  Label9.SetAlignment(forms::Alignment::kCentre);
  Text2.SetBackColor(forms::kWindowGrey);
  Text3.SetBackColor(forms::kWindowGrey);
  // The range is set before the value. The handlers are attached further down, so these start
  // values run neither ShowTime nor the preview resize.
  HScroll1.SetMin(150);
  HScroll1.SetMax(1250);
  HScroll1.SetSmallChange(5);
  HScroll1.SetLargeChange(50);
  HScroll1.SetValue(250);
  HScroll2.SetMin(90);
  HScroll2.SetMax(435);
  HScroll2.SetSmallChange(5);
  HScroll2.SetLargeChange(25);
  HScroll2.SetValue(135);

  // Engraved lines (a dark line with a white one below it) between the groups.
  int n = 0;
  for (int y : {1080, 1800, 2400, 3660, 5040}) {
    for (auto [offset, colour] : {std::pair{0, forms::Rgb(128, 128, 128)}, std::pair{15, forms::kWhite}}) {
      auto line = std::make_unique<forms::LineControl>(*this, "Line" + std::to_string(++n));
      line->SetPoints(120, y + offset, 6720, y + offset);
      line->SetBorderColor(colour);
      lines_.push_back(std::move(line));
    }
  }

  HScroll1.Change = [this] { ShowTime(); };
  HScroll1.Scroll = [this] { ShowTime(); };
  HScroll2.Change = [this] { Command2.SetWidth(HScroll2.Value()); };
  HScroll2.Scroll = [this] { Command2.SetWidth(HScroll2.Value()); };
  // The handlers capture `field` by value, because the loop variable is gone by the time they run.
  for (forms::TextBox* field : {&Text2, &Text3}) {
    // pressedSelected_ has to be taken before SelectField turns the field red. Double-clicking an
    // unselected field thus only selects it: the press found it not red, so DblClick does nothing.
    // The next double-click finds it red at the press and opens the chooser.
    field->MouseDown = [this, field](int, int, double, double) {
      // The press that begins a double-click selects the field too; the chooser opens only for
      // a field that was selected before it.
      pressedSelected_ = SelectedField() == field;
      Quietly([field] { field->SetFocus(); });
      SelectField(*field);
    };
    field->KeyPress = [this](int& key) {
      // Enter moves the focus to "&Save" without saving. `key` is a reference, so the 0 goes back
      // to the caller in place of the Enter.
      if (key != forms::kKeyReturn) return;
      key = 0;
      Quietly([this] { Command5.SetFocus(); });
    };
    field->DblClick = [this, field] {
      if (pressedSelected_ && SelectedField() == field) OpenChooser();
    };
  }
  Command1.Click = [this] { OpenChooser(); };
  Command5.Click = [this] { Save(); };
  Command6.Click = [this] { Use(); };
  Command7.Click = [this] { Unload(); };
}

void Form4::OnLoad() { Prepare(); }

// Fills the controls from the main window's present state, not from the settings file; Open adds
// the start directories later. The steps ahead of the first Quietly are unguarded, so an exception
// there reaches the caller.
void Form4::Prepare() {
  app::Form1& main = Main();
  Check2.SetValue(main.File1.System() ? 1 : 0);
  Check6.SetValue(main.File1.Hidden() ? 1 : 0);
  // With a column count other than 1 or 2, neither option is set here.
  if (main.List1.Columns() == 1) Option1.SetValue(true);
  if (main.List1.Columns() == 2) Option2.SetValue(true);
  // From here a step that fails is skipped: a value out of a scroll bar's range leaves it at
  // its start value.
  Quietly([&] { HScroll1.SetValue(Prog().Windows().GetDoubleClickTime()); });
  // The preview is sized directly as well, so it gets the main button's width even if setting the
  // scroll bar raises no Change event. If the scroll bar refuses the width, the preview is left
  // alone too.
  Quietly([&] {
    HScroll2.SetValue(main.Command2.Width());
    Command2.SetWidth(main.Command2.Width());
  });
  Quietly([&] {
    auto on = [](const forms::Label& flag) { return app::FlagValue(flag.Caption()) == 1 ? 1 : 0; };
    Check3.SetValue(on(main.Label8));
    // The numbers cross over: Check10 (files) belongs to the main window's Label9 and Check9
    // (directories) to its Label10. Use writes them back with the same pairing, so the two places
    // must change together.
    Check10.SetValue(on(main.Label9));
    Check9.SetValue(on(main.Label10));
    Check11.SetValue(on(main.Label11));
    Check12.SetValue(on(main.Label16));
    Check1.SetValue(on(main.Label18));
  });
  Quietly([&] {
    Check5.SetValue(main.Label14.Visible() ? 1 : 0);
    Check7.SetValue(main.Label15.Visible() ? 1 : 0);
    Check8.SetValue(main.Label1.Visible() ? 1 : 0);
  });
}

void Form4::Open() {
  if (opened_) return;
  // Set before the read, which can show a message box, so that a repeated request made meanwhile
  // returns at once. The window may also be gone after the read, which is why Loaded() is tested
  // before any control is touched.
  opened_ = true;
  StartDirs dirs = ReadStartDirsForDialog(Prog());
  if (!Loaded()) return;
  switch (dirs.status) {
    case StartDirs::Status::kRead:
      // Makes sure one option is selected when Prepare found neither 1 nor 2 columns. Of the
      // stored record only the two directories are used here; the other controls keep showing the
      // main window's state.
      if (!Option1.Value()) Option2.SetValue(true);
      Text2.SetText(dirs.left);
      Text3.SetText(dirs.right);
      // The main window waits until the settings window closes.
      Show(true);
      break;
    case StartDirs::Status::kNoFile:
      Text2.SetText(Main().Text1.Text());
      Text3.SetText(Main().Text2.Text());
      break;
    case StartDirs::Status::kFailed:
      // "Error in Config file" was shown; the window stays as prepared, not modal.
      break;
  }
}

void Form4::ShowTime() { Label9.SetCaption(std::to_string(HScroll1.Value()) + " ms"); }

// The background colour is the only record of the selection, so recolouring a field changes what
// the chooser and its "&Ok" act on. Both fields start grey, which means none is selected.
forms::TextBox* Form4::SelectedField() {
  if (Text2.BackColor() == forms::kRed) return &Text2;
  if (Text3.BackColor() == forms::kRed) return &Text3;
  return nullptr;
}

// Turning the other field yellow keeps at most one field red, which SelectedField relies on.
void Form4::SelectField(forms::TextBox& field) {
  field.SetBackColor(forms::kRed);
  (&field == &Text2 ? Text3 : Text2).SetBackColor(forms::kYellow);
}

void Form4::OpenChooser() {
  forms::TextBox* field = SelectedField();
  if (!field) return;
  std::string dir = field->Text();
  // The chosen directory does not come back from this call: Form12::Ok looks up the selected field
  // again and writes into it.
  Prog().Window<Form12>().OpenFor(dir);
}

// Applies the controls to the running program and closes the window. It does not write the
// settings file, and the start directories in Text2 and Text3 are not applied to the panes.
void Form4::Use() {
  app::Form1& main = Main();
  if (Option1.Value()) {
    main.List1.SetColumns(1);
    main.List2.SetColumns(1);
  }
  if (Option2.Value()) {
    main.List1.SetColumns(2);
    main.List2.SetColumns(2);
  }
  main.File1.SetSystem(Check2.Value() == 1);
  main.File1.SetHidden(Check6.Value() == 1);
  main.Label10.SetCaption(Flag(Check9));
  main.Label9.SetCaption(Flag(Check10));
  main.Label11.SetCaption(Flag(Check11));
  main.Label16.SetCaption(Flag(Check12));
  main.Label18.SetCaption(Flag(Check1));
  // Every width the scroll bar offers fits left of the button's right edge.
  if (HScroll2.Value() != main.Command2.Width())
    Quietly([&] { ResizeParentButtons(main, HScroll2.Value()); });
  Prog().Windows().SetDoubleClickTime(HScroll1.Value());
  main.Label8.SetCaption(Flag(Check3));
  main.Label14.SetVisible(Check5.Value() == 1);
  main.Label15.SetVisible(Check7.Value() == 1);
  main.Label1.SetVisible(Check8.Value() == 1);
  // Comes last because every step above still reads this window's controls.
  Unload();
}

// Check1, Check2, Check6 and HScroll1 have no field in the record, so "&Save" does not store them;
// only Use passes them on. `reserved` keeps its default of 0.0.
SettingsRecord Form4::Record() const {
  SettingsRecord r;
  // With "&1 Column" selected the pair is -1.0 and 0.0. ReadSettingsAtStart looks only at
  // twoColumns.
  r.oneColumn = OptionValue(Option1);
  r.twoColumns = OptionValue(Option2);
  r.leftStartDir = Text2.Text();
  r.rightStartDir = Text3.Text();
  r.stretchPictures = YesNo(Check3);
  r.showClock = YesNo(Check5);
  r.showFreeMemory = YesNo(Check7);
  r.showInfoLabel = YesNo(Check8);
  // The scroll bar's range of 90 to 435 fits a 16-bit integer, so the cast loses nothing.
  r.parentButtonWidth = static_cast<std::int16_t>(HScroll2.Value());
  r.askDeleteDirs = YesNo(Check9);
  r.askDeleteFiles = YesNo(Check10);
  r.askMoveFiles = YesNo(Check11);
  r.askMoveDirs = YesNo(Check12);
  return r;
}

// Leaves the window open and the main window's settings as they are. WriteSettings reports a
// failed write itself, so no result is checked here.
void Form4::Save() { WriteSettings(Prog(), Record()); }

// The chooser delivers its result into this window, so it is closed along with it. The cancel
// argument stays untouched.
void Form4::OnUnload(bool&) {
  if (Form12* chooser = Prog().LoadedWindow<Form12>()) chooser->Unload();
}

// ------------------------------------------------------------------ Form12

Form12::Form12(app::Program& program)
    : app::ToolWindow(program, "Form12", "Startup Dir", 2310, 3570, app::kCentred),
      Dir1(*this, "Dir1", program.Disk()),
      Command2(*this, "Command2"),
      Command1(*this, "Command1"),
      Drive1(*this, "Drive1", program.Disk()) {
  Place({{Dir1, 120, 480, 2055, 2505, 0},
         {Command2, 1320, 3120, 855, 375, 1, "&Cancel"},
         {Command1, 120, 3120, 855, 375, 2, "&Ok"},
         {Drive1, 120, 120, 2055, 315, 3}});
  Drive1.Change = [this] { DriveChange(); };
  Command1.Click = [this] { Ok(); };
  Command2.Click = [this] { Unload(); };
}

void Form12::OpenFor(std::string_view dir) {
  // A stored field keeps its trailing blanks; no DOS path ends in one.
  std::string path = StoredDir(dir);
  // Setting the drive can raise Drive1.Change; while quiet_ is set DriveChange returns at once, so
  // a preset that fails shows no error and starts no rollback.
  quiet_ = true;
  Quietly([&] {
    Drive1.SetDrive(path);
    Dir1.SetPath(Drive1.Drive());
  });
  // A separate step, so that it is tried even when the drive could not be set. If only the
  // directory is refused, the tree stays on the drive chosen above; if both are refused, it stays
  // where it was and the drive box follows it below.
  Quietly([&] { Dir1.SetPath(path); });
  // Whatever failed, drive and tree show the same drive.
  Quietly([&] { Drive1.SetDrive(Dir1.Path()); });
  // Has to be cleared before the modal Show, or the user's own drive changes would be ignored.
  quiet_ = false;
  Show(true);
}

void Form12::DriveChange() {
  if (quiet_) return;
  // Taken before the change, as the place to return to. If drive A: cannot be read while the tree
  // shows C:\DOS, the error is reported and both controls are set back to C:\DOS.
  std::string remembered = Dir1.Path();
  try {
    Dir1.SetPath(Drive1.Drive());
  } catch (const DosError& e) {
    Main().ReportError(e);
    // Resetting the drive would otherwise run this handler again. The two restores are guarded
    // separately, so one failing does not prevent the other.
    quiet_ = true;
    Quietly([&] { Dir1.SetPath(remembered); });
    Quietly([&] { Drive1.SetDrive(remembered); });
    quiet_ = false;
  }
}

void Form12::Ok() {
  // The settings window and its selection are looked up at this moment; if either is missing, the
  // choice is dropped and the chooser just closes. Only the text field changes here; the file is
  // written by "&Save".
  if (Form4* settings = Prog().LoadedWindow<Form4>()) {
    if (forms::TextBox* field = settings->SelectedField()) field->SetText(Dir1.Path());
  }
  Unload();
}

}  // namespace zx::settings
