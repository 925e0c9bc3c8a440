#pragma once
// The program: owns the platform services and every window, and creates windows on demand the
// way the forms collection did: asking for a window that is not loaded loads a fresh one.
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/forms/form.h"
#include "platform/system/windows_api.h"

namespace zx::app {

class Form1;
class Program;

// Builds the main window: the top's own (app/NewMainWindow), so that this layer need not name
// the windows it opens.
using MainWindowFactory = std::unique_ptr<Form1> (*)(Program& program);

class Program {
 public:
  Program(forms::Application& app, dosfs::Disk& disk, sys::WindowsApi& windows,
          MainWindowFactory newMainWindow);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  forms::Application& App() const { return *app_; }
  forms::Host& Host() const { return app_->GetHost(); }
  dosfs::Disk& Disk() const { return *disk_; }
  sys::WindowsApi& Windows() const { return *windows_; }

  // Creates the main window and runs its start-up.
  void Start();

  Form1& MainWindow();
  // Any other window, by its class (constructed as W(Program&)): the loaded one, else a fresh
  // one, loaded.
  template <class W>
  W& Window();
  // The window if it is loaded now, else nullptr (nothing is loaded).
  template <class W>
  W* LoadedWindow() const;
  // Windows unloaded and not yet deleted (they go when no handler can still be running).
  std::size_t RetiredWindows() const { return retired_.size(); }

  // Unloads every window but the main window, ignoring failures.
  void UnloadToolWindows();
  // Called when the main window has unloaded: the program ends.
  void End();
  bool Ended() const { return ended_; }

 private:
  // An unloaded window may still have a handler running below the caller (it unloaded itself,
  // or waits in DoEvents): it is deleted once the host is idle.
  void Retire(std::unique_ptr<forms::Form> window);

  forms::Application* app_;
  dosfs::Disk* disk_;
  sys::WindowsApi* windows_;
  MainWindowFactory newMainWindow_;
  std::unique_ptr<Form1> form1_;
  std::unordered_map<std::type_index, std::unique_ptr<forms::Form>> windows_by_class_;
  std::vector<std::unique_ptr<forms::Form>> retired_;
  // Lets an idle task that outlives the program see that it has gone.
  std::shared_ptr<Program*> self_ = std::make_shared<Program*>(this);
  bool purgeAsked_ = false;
  bool ended_ = false;
};

template <class W>
W& Program::Window() {
  std::unique_ptr<forms::Form>& slot = windows_by_class_[std::type_index(typeid(W))];
  if (slot && !slot->Loaded()) Retire(std::move(slot));
  if (!slot) {
    slot = std::make_unique<W>(*this);
    slot->EnsureLoaded();
  }
  return static_cast<W&>(*slot);
}

template <class W>
W* Program::LoadedWindow() const {
  auto it = windows_by_class_.find(std::type_index(typeid(W)));
  if (it == windows_by_class_.end() || !it->second || !it->second->Loaded()) return nullptr;
  return static_cast<W*>(it->second.get());
}

}  // namespace zx::app
