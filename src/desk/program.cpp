#include "desk/program.h"

#include "desk/main_window.h"

namespace zx::app {

Program::Program(forms::Application& app, dosfs::Disk& disk, sys::WindowsApi& windows,
                 MainWindowFactory newMainWindow)
    : app_(&app), disk_(&disk), windows_(&windows), newMainWindow_(newMainWindow) {}

Program::~Program() {
  // Unload while every control still exists, so that the front end lets go of them first.
  std::vector<forms::Form*> loaded = app_->Forms();
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
    (*it)->QueryUnload = nullptr;
    (*it)->UnloadEvent = nullptr;
    (*it)->Unload();
  }
  *self_ = nullptr;
}

void Program::Start() {
  Form1& main = MainWindow();
  main.StartUp();
}

Form1& Program::MainWindow() {
  if (!form1_) {
    form1_ = newMainWindow_(*this);
    form1_->EnsureLoaded();
  }
  return *form1_;
}

void Program::Retire(std::unique_ptr<forms::Form> window) {
  retired_.push_back(std::move(window));
  if (purgeAsked_) return;
  purgeAsked_ = true;
  Host().WhenIdle([self = std::weak_ptr<Program*>(self_)] {
    std::shared_ptr<Program*> alive = self.lock();
    if (!alive || !*alive) return;
    Program& program = **alive;
    program.purgeAsked_ = false;
    // A window may have been loaded again from its retired object's handler: keep those.
    std::erase_if(program.retired_, [](const std::unique_ptr<forms::Form>& f) { return !f->Loaded(); });
  });
}

void Program::UnloadToolWindows() {
  std::vector<forms::Form*> loaded = app_->Forms();
  for (forms::Form* f : loaded) {
    if (f == form1_.get() || !f->Loaded()) continue;
    try {
      f->Unload();
    } catch (...) {
      // Ending goes on whatever a window does while it closes.
    }
  }
}

void Program::End() {
  if (ended_) return;
  ended_ = true;
  app_->GetHost().Quit();
}

}  // namespace zx::app
