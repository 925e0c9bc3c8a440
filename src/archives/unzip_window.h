#pragma once
// The Unzip window: extracts the selected archives of the active pane into the other pane's
// directory through the extractor "Pkunzip", and stays open for further runs.
#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::archives {

inline constexpr std::string_view kUnzipStartFailed = "Can't find/use pkunzip.pif or pkunzip.exe";

class Form11 : public app::ToolWindow {
 public:
  explicit Form11(app::Program& program);

  forms::Label Label1;            // title "Unzip"
  forms::CheckBox Check1;         // restore the stored directories
  forms::CheckBox Check2;         // only newer files
  forms::CheckBox Check3;         // decrypt with a password
  forms::Label Label2;            // "Extract file(s) sort by :"
  forms::OptionButton Option1;    // "Date"
  forms::OptionButton Option2;    // "Name"
  forms::OptionButton Option3;    // "Size"
  forms::Label Label3;            // "Advanced options:"
  forms::CheckBox Check4;         // "Disable 32-bit instruction usage"
  forms::CheckBox Check5;         // "Echo the command line"
  forms::CheckBox Check6;         // "Disable expanded memory (EMS) usage"
  forms::CheckBox Check7;         // "Disable UMS/HMA memory (XMS) usage"
  forms::CheckBox Check8;         // "Disable 32-bit DMPI usage"
  forms::Label Label4;            // "Restore"
  forms::TextBox Text2;           // restore mask
  forms::ComboBox Combo1;         // mask chooser
  forms::CommandButton Command1;  // "&Unzip"
  forms::CommandButton Command2;  // "&Quit"

  // The main window's "&Unzip" button.
  static void Open(app::Program& program);
  void UnzipClick();

 private:
  // Runs one command line; a start that fails is reported and not waited for.
  void Run(const std::string& commandLine);
};

}  // namespace zx::archives
