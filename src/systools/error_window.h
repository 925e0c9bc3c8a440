#pragma once
// The error window: where failures are shown, without blocking; a later report replaces an
// earlier one.
#include <string_view>

#include "platform/forms/controls.h"

namespace zx::app {
class Program;
}

namespace zx::systools {

class Form18 : public forms::Form {
 public:
  explicit Form18(app::Program& program);
  forms::Label Label1;           // the message
  forms::CommandButton Command1;  // "&Quit"
  // Puts the message in and shows the window; the caller goes on at once.
  void Report(std::string_view message);

 private:
  app::Program* program_;
};

// Centres a tool window and makes it topmost without moving or sizing it.
void PlaceToolWindow(app::Program& program, forms::Form& form, bool show);

}  // namespace zx::systools
