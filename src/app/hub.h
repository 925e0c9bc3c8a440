#pragma once
// The main window as the top of the program, the one place that names every window: its command
// buttons open the subsystems' windows, and it gives the bodies of what the shared main window
// (desk/main_window.h) leaves to the top.
#include <memory>
#include <string>
#include <string_view>

#include "desk/main_window.h"

namespace zx::app {

class Hub final : public Form1 {
 public:
  explicit Hub(Program& program);

  void ShowError(std::string_view message) override;
  void ShowSizeResult(std::string_view text) override;
  void ShowArchive(const std::string& archiveDosPath, bool searchMessages) override;
  void ShowPicture(const std::string& fullDosPath) override;
  void ReadSettingsAtStart() override;

 private:
  void WireCommands();
  void ExitClick();
  void MakeDirClick();
  void QueryUnloadMain(bool& cancel, int mode);
};

// The program's main window (what Program is given to build it with).
std::unique_ptr<Form1> NewMainWindow(Program& program);

}  // namespace zx::app
