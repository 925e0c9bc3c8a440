#pragma once
// The system information window Form13: a report about the program, the windowing system and
// the machine, printed on the window's surface; and Form14, for leaving or restarting Windows.
#include <string>
#include <vector>

#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::sys {
class WindowsApi;
}

namespace zx::systools {

// The report's lines, in order, from the platform's values.
std::vector<std::string> SystemReport(sys::WindowsApi& windows);
// "#,##0": the number rounded, its thousands separated by `separator`.
std::string GroupThousands(double value, const std::string& separator);

class Form13 : public app::ToolWindow {
 public:
  explicit Form13(app::Program& program);
  forms::CommandButton Command1;  // "&Quit"
  // Clears the surface and prints the report (on every resize, the first showing included).
  void PrintReport();

 private:
  void OnLoad() override { PrintReport(); }
};

class Form14 : public app::ToolWindow {
 public:
  explicit Form14(app::Program& program);
  forms::Label Label1;            // "Quit Windows"
  forms::CommandButton Command2;  // "&Exit Windows"
  forms::CommandButton Command3;  // "&Cancel"
  forms::CommandButton Command1;  // "&Restart windows"
};

}  // namespace zx::systools
