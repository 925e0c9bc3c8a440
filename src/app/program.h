#pragma once
// The program: owns the platform services and every window, and creates windows on demand the
// way the forms collection did: asking for a window that is not loaded loads a fresh one.
#include <memory>
#include <vector>

#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/system/windows_api.h"

namespace zx::systools {
class Form2;
class Form3;
class Form8;
class Form18;
class Form19;
}  // namespace zx::systools

namespace zx::archives {
class Form10;
}

namespace zx::app {

class Form1;

class Program {
 public:
  Program(forms::Application& app, dosfs::Disk& disk, sys::WindowsApi& windows);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  forms::Application& App() const { return *app_; }
  forms::Host& Host() const { return app_->GetHost(); }
  dosfs::Disk& Disk() const { return *disk_; }
  sys::WindowsApi& Windows() const { return *windows_; }

  // Creates the main window and runs its start-up.
  void Start();

  // The windows, loaded on first use.
  Form1& MainWindow();
  systools::Form2& SizeResultWindow();
  systools::Form3& MakeDirWindow();
  systools::Form8& PictureViewer();
  systools::Form18& ErrorWindow();
  systools::Form19& ExitConfirmation();
  archives::Form10& ZipListWindow();
  // Whether a window is loaded now (without loading it).
  bool IsLoaded(const forms::Form* form) const { return form && form->Loaded(); }
  systools::Form18* ErrorWindowIfLoaded() const { return form18_.get(); }

  // Unloads every window but the main window, ignoring failures.
  void UnloadToolWindows();
  // Called when the main window has unloaded: the program ends.
  void End();
  bool Ended() const { return ended_; }

 private:
  template <class F>
  F& Load(std::unique_ptr<F>& slot);

  forms::Application* app_;
  dosfs::Disk* disk_;
  sys::WindowsApi* windows_;
  std::unique_ptr<Form1> form1_;
  std::unique_ptr<systools::Form2> form2_;
  std::unique_ptr<systools::Form3> form3_;
  std::unique_ptr<systools::Form8> form8_;
  std::unique_ptr<systools::Form18> form18_;
  std::unique_ptr<systools::Form19> form19_;
  std::unique_ptr<archives::Form10> form10_;
  // Unloaded windows are kept until the program ends: a handler of the window may still be
  // running when it unloads itself.
  std::vector<std::unique_ptr<forms::Form>> unloaded_;
  bool ended_ = false;
};

}  // namespace zx::app
