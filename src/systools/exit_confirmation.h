#pragma once
// The exit confirmation: end the program, minimise the main window, or cancel.
#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::app {
class Program;
}

namespace zx::systools {

class Form19 : public app::ToolWindow {
 public:
  explicit Form19(app::Program& program);
  forms::CommandButton Command1;  // "&Exit"
  forms::CommandButton Command2;  // "&Iconize"
  forms::CommandButton Command3;  // "&Cancel"
  // Shows the window (it is created on first use).
  void Open();
};

}  // namespace zx::systools
