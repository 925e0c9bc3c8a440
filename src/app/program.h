#pragma once
// The program: owns every window and creates them on demand, the way the forms collection did.
#include <memory>
#include <vector>

#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/system/windows_api.h"

namespace zx::app {

class Form1;

class Program {
 public:
  Program(forms::Application& app, dosfs::Disk& disk, sys::WindowsApi& windows);
  ~Program();

  forms::Application& App() const { return *app_; }
  dosfs::Disk& Disk() const { return *disk_; }
  sys::WindowsApi& Windows() const { return *windows_; }

  // Creates the main window and runs its start-up.
  void Start();
  Form1& MainWindow();
  // True once every window has been unloaded and the program should end.
  bool Ended() const { return ended_; }
  void End();

 private:
  forms::Application* app_;
  dosfs::Disk* disk_;
  sys::WindowsApi* windows_;
  std::unique_ptr<Form1> form1_;
  bool ended_ = false;
};

}  // namespace zx::app
