#pragma once
// The error window: where failures are shown, without blocking; a later report replaces an
// earlier one.
#include <string_view>

#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::app {
class Program;
}

namespace zx::systools {

class Form18 : public app::ToolWindow {
 public:
  explicit Form18(app::Program& program);
  forms::Label Label1;            // the message
  forms::CommandButton Command1;  // "&Quit"
  // Puts the message in and shows the window in front of the others, clear of a modal window
  // that is open; the caller goes on at once.
  void Report(std::string_view message);

 private:
  // Design size of the message; a longer message makes the window taller.
  static constexpr int kMessageWidth = 3735;
  static constexpr int kMessageHeight = 615;
  void FitMessage();
  void KeepClearOfModalWindow();
};

}  // namespace zx::systools
