#pragma once
// The settings window Form4 and its start-directory chooser Form12. The window shows the main
// window's run-time settings, applies them on "&Use" and stores them on "&Save".
#include <memory>
#include <vector>

#include "desk/tool_window.h"
#include "platform/forms/controls.h"
#include "settings/settings_record.h"

namespace zx::app {
class Program;
}

namespace zx::settings {

class Form4 : public app::ToolWindow {
 public:
  explicit Form4(app::Program& program);

  forms::Label Label1;            // title
  forms::CommandButton Command5;  // "&Save"
  forms::CommandButton Command6;  // "&Use"
  forms::CommandButton Command7;  // "&Cancel"
  forms::Label Label3;            // "Listbox Columns :"
  forms::OptionButton Option2;    // "2 Columns"
  forms::OptionButton Option1;    // "&1 Column"
  forms::Label Label2;            // "Double click time :"
  forms::Label Label4;            // "Startup directory:"
  forms::Label Label5;            // "Listbox1:"
  forms::Label Label6;            // "Listbox2:"
  forms::TextBox Text2;           // start directory of the left pane
  forms::TextBox Text3;           // start directory of the right pane
  forms::CommandButton Command1;  // "&Path": the chooser for the selected field
  forms::CheckBox Check2;         // "Show system files"
  forms::CheckBox Check8;         // "Show information label"
  forms::CheckBox Check3;         // "Stretch pictures"
  forms::HScrollBar HScroll1;     // double-click time
  forms::CheckBox Check6;         // "Show hidden"
  forms::Label Label9;            // the double-click time as "<ms> ms"
  forms::CheckBox Check5;         // "Show Clock"
  forms::CheckBox Check7;         // "Show free memory"
  forms::CommandButton Command2;  // preview of a parent-directory button
  forms::HScrollBar HScroll2;     // parent-button width
  forms::Label Label7;            // "Resize parent button"
  forms::CheckBox Check9;         // "Ask before delete directory(s)"
  forms::CheckBox Check10;        // "Ask before delete file(s)"
  forms::CheckBox Check11;        // "Ask before move files(s)"
  forms::CheckBox Check12;        // "Ask before move directory(s)"
  forms::CheckBox Check1;         // "Use Topmost when load program"

  // "C&onfig": the stored start directories (or the panes' paths without a settings file);
  // modal when a settings file exists. A second request while it is open does nothing more.
  void Open();
  // The directory field that is selected (red), nullptr while neither is.
  forms::TextBox* SelectedField();
  void SelectField(forms::TextBox& field);
  // The chooser for the selected field; nothing while no field is selected.
  void OpenChooser();
  void Use();
  void Save();
  // The record "&Save" writes, filled from the controls.
  SettingsRecord Record() const;

 private:
  void OnLoad() override;
  void OnUnload(bool& cancel) override;
  void Prepare();
  void ShowTime();
  std::vector<std::unique_ptr<forms::LineControl>> lines_;  // the engraved frame lines
  bool opened_ = false;
  bool pressedSelected_ = false;  // the field last pressed was the selected one before the press
};

class Form12 : public app::ToolWindow {
 public:
  explicit Form12(app::Program& program);

  forms::DirListBox Dir1;
  forms::CommandButton Command2;  // "&Cancel"
  forms::CommandButton Command1;  // "&Ok"
  forms::DriveListBox Drive1;

  // Presets drive and tree to `dir` (failures ignored: the chooser keeps its own drive and
  // directory) and shows the chooser modally.
  void OpenFor(std::string_view dir);
  // The user picked another drive.
  void DriveChange();
  // "&Ok": the tree's directory into the settings window's selected field.
  void Ok();

 private:
  bool quiet_ = false;  // drive changes made by the chooser itself
};

}  // namespace zx::settings
