#pragma once
// The size result window "Getsize".
#include <string_view>

#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::app {
class Program;
}

namespace zx::systools {

class Form2 : public app::ToolWindow {
 public:
  explicit Form2(app::Program& program);
  forms::Label Label1;            // the result text, set by the main window
  forms::CommandButton Command1;  // "&Exit"
  void Open();

 private:
  void Close();
};

}  // namespace zx::systools
