#pragma once
// The Zip window: packs the selected directories of the active pane into an archive in the other
// pane's directory through the archiver "Pkzip", and stays open for further runs.
#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::archives {

class Form9 : public app::ToolWindow {
 public:
  explicit Form9(app::Program& program);

  forms::Label Label1;            // title "Zip"
  forms::Label Label2;            // "&Target:"
  forms::TextBox Text1;           // archive name
  forms::Label Label3;            // "Compression:"
  forms::OptionButton Option1;    // "E&xtra"
  forms::OptionButton Option2;    // "&Normal"
  forms::OptionButton Option3;    // "&Fast"
  forms::OptionButton Option4;    // "Super &Fast"
  forms::OptionButton Option5;    // "No &Compresson"
  forms::CheckBox Check1;         // "&Sub Directory Structure"
  forms::CheckBox Check2;         // "Su&b Directory Files"
  forms::CheckBox Check3;         // "&Update or Add Files Only"
  forms::CheckBox Check6;         // "&Password"
  forms::Label Label4;            // "&Source Files:"
  forms::TextBox Text2;           // source masks, separated by blanks
  forms::ComboBox Combo1;         // mask chooser
  forms::CommandButton Command1;  // "&Zip"
  forms::CommandButton Command2;  // "&Quit"

  // The main window's "&Zip" button.
  static void Open(app::Program& program);
  void ZipClick();

 private:
  int Compression() const;
};

}  // namespace zx::archives
