// The system information window and the Quit Windows window.
#include "systools/system_info_window.h"

#include <cmath>
#include <exception>

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/system/windows_api.h"

namespace zx::systools {

std::string GroupThousands(double value, const std::string& separator) {
  long long n = std::llround(value);
  bool negative = n < 0;
  std::string digits = std::to_string(negative ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in where the digits still to come are a multiple of three: of the five in
    // 12345, three remain at index 2, giving "12,345". The test for i > 0 keeps 123456 from
    // starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

// Asks the platform anew on each call, so the free memory and the running time are those of the
// moment. The blanks inside the texts line up the values and belong to the output.
std::vector<std::string> SystemReport(sys::WindowsApi& windows) {
  auto yesNo = [](int v) { return std::string(v != 0 ? "Yes" : "No"); };
  std::string program = windows.GetModuleFileName();
  for (char& c : program)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // The lowest byte holds the major number and the next one the minor: 0x0A03 prints as "3.10".
  std::uint32_t version = windows.GetVersion();
  std::string windowsDir;
  // The reported length decides how much of the buffer counts. It is capped at the string's own
  // size, so that resize never pads it, and a length of 0 or less leaves the directory empty.
  int length = windows.GetWindowsDirectory(windowsDir, 145);
  windowsDir.resize(length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length), windowsDir.size())
                               : 0);
  unsigned flags = windows.GetWinFlags();
  std::string processor;
  // Tested from the oldest up: the last flag that is set names the processor.
  for (auto [bit, name] :
       {std::pair{sys::kWfCpu086, "086"}, std::pair{sys::kWfCpu186, "186"}, std::pair{sys::kWfCpu286, "286"},
        std::pair{sys::kWfCpu386, "386"}, std::pair{sys::kWfCpu486, "486"}})
    if (flags & bit) processor = name;

  // The time comes in milliseconds and is shown in whole minutes: 90000 gives 1.5, printed as 2.
  std::vector<std::string> lines = {
      "",
      "",
      "Program Name: " + program,
      "",
      "",
      "WINDOWS INFORMATION ",
      "",
      "               Windows version: " + std::string(" ") + std::to_string(version & 0xFF) + "." +
          std::to_string((version >> 8) & 0xFF),
      "                 Windows Tasks:  " + std::to_string(windows.getnumtasks()),
      "              windows directory:  " + windowsDir,
      "Time since windows started:  " +
          GroupThousands(static_cast<double>(windows.GetCurrentTime()) / 60000.0,
                         windows.Info().ThousandsSeparator()) +
          " minutes",
      "",
      "HARDWARE INFORMATION",
      "",
      "             Memory bytes free:  " + std::to_string(windows.GetFreeSpace(0)),
      (flags & sys::kWf80x87) ? "                 Math processor:  Present"
                              : "                  Math processor:  Not present",
  };
  // The two mode flags are tested separately, so the report has two Mode lines when both are set
  // and none when neither is.
  if (flags & sys::kWfPMode) lines.push_back("                               Mode:  Protected mode");
  if (flags & sys::kWfStandard) lines.push_back("                               Mode:  Standard mode:");
  lines.push_back("               Mouse available:  " +
                  yesNo(windows.GetSystemMetrics(sys::kSmMousePresent)));
  lines.push_back("              Buttons swapped:  " + yesNo(windows.GetSystemMetrics(sys::kSmSwapButton)));
  lines.push_back("            Double-click msec:  " + std::to_string(windows.GetDoubleClickTime()));
  // With none of the processor flags set the name stays empty and the label stands alone.
  lines.push_back("                        processor:  " + processor);
  return lines;
}

// ------------------------------------------------------------------ Form13

Form13::Form13(app::Program& program)
    : app::ToolWindow(program, "Form13", "Zandorix Sysinfo v1.0", 5535, 5490,
                      app::kCentred | app::kShowNormal),
      Command1(*this, "Command1") {
  Place({{Command1, 240, 4680, 5055, 495, 0, "&Quit"}});
  Resize = [this] { PrintReport(); };
  Command1.Click = [this] { Unload(); };
}

// Print adds to what is already on the surface, so it is cleared first; otherwise each resize
// would put another report under the last.
void Form13::PrintReport() {
  Cls();
  for (const std::string& line : SystemReport(Prog().Windows())) Print(line);
}

// ------------------------------------------------------------------ Form14

Form14::Form14(app::Program& program)
    : app::ToolWindow(program, "Form14", "Zandorix V1.1", 4065, 2010, app::kCentred | app::kShowNormal),
      Label1(*this, "Label1"),
      Command2(*this, "Command2"),
      Command3(*this, "Command3"),
      Command1(*this, "Command1") {
  Place({{Label1, 240, 120, 3735, 615, 0, "Quit Windows"},
         {Command2, 240, 840, 1575, 495, 1, "&Exit Windows"},
         {Command3, 1200, 1440, 1695, 495, 2, "&Cancel"},
         {Command1, 2160, 840, 1575, 495, 3, "&Restart windows"}});
  Label1.SetFont({"MS Sans Serif", 24, true, false});
  Label1.SetAlignment(forms::Alignment::kCentre);
  // The desktop asks its own question; a refusal leaves this window as it is.
  auto exitWindows = [this](std::uint32_t code) {
    // An exception is stopped here so that it does not leave the click handler.
    try {
      Prog().Windows().ExitWindows(code, 0x42);
    } catch (const std::exception&) {
    }
  };
  // The handlers hold copies of exitWindows, because the local one is gone when the constructor
  // returns, long before a click.
  Command1.Click = [exitWindows] { exitWindows(sys::kEwRestartWindows); };
  Command2.Click = [exitWindows] { exitWindows(sys::kEwExitWindows); };
  Command3.Click = [this] { Unload(); };
}

}  // namespace zx::systools
