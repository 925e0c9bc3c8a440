#pragma once
// The Make Directory window: creates a directory in the active pane's directory.
#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::app {
class Program;
}

namespace zx::systools {

class Form3 : public app::ToolWindow {
 public:
  explicit Form3(app::Program& program);
  forms::TextBox Text1;           // the new directory's name
  forms::Label Label1;            // "Enter directory name:"
  forms::CommandButton Command1;  // "&Ok"
  forms::CommandButton Command2;  // "&Cancel"
  void Open();
  void Ok();

 private:
  void Close();
};

}  // namespace zx::systools
