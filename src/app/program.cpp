/*
 * Creates the program's windows on demand and owns them until it is destroyed. Tool windows go
 * through Load, which replaces an unloaded window with a new object, while the main window is
 * built once. At shut-down UnloadToolWindows closes everything but the main window, and End tells
 * the host to quit, once only.
 */
#include "app/program.h"

#include "app/main_window.h"
#include "archives/zip_list.h"
#include "systools/error_window.h"
#include "systools/exit_confirmation.h"
#include "systools/make_directory.h"
#include "systools/picture_viewer.h"
#include "systools/size_result.h"

namespace zx::app {

Program::Program(forms::Application& app, dosfs::Disk& disk, sys::WindowsApi& windows)
    : app_(&app), disk_(&disk), windows_(&windows) {}

Program::~Program() {
  // Unload while every control still exists, so that the front end lets go of them first.
  std::vector<forms::Form*> loaded = app_->Forms();
  // Goes through the list backwards. The handlers are cleared first, so none can cancel the
  // unloading or call End from here.
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
    (*it)->QueryUnload = nullptr;
    (*it)->UnloadEvent = nullptr;
    (*it)->Unload();
  }
}

template <class F>
F& Program::Load(std::unique_ptr<F>& slot) {
  // Moving the old window out leaves the slot null, so the next test builds a new one.
  if (slot && !slot->Loaded()) unloaded_.push_back(std::move(slot));
  if (!slot) {
    slot = std::make_unique<F>(*this);
    slot->EnsureLoaded();
  }
  return *slot;
}

void Program::Start() {
  Form1& main = MainWindow();
  main.StartUp();
}

Form1& Program::MainWindow() {
  if (!form1_) {
    form1_ = std::make_unique<Form1>(*this);
    form1_->EnsureLoaded();
  }
  return *form1_;
}

systools::Form2& Program::SizeResultWindow() { return Load(form2_); }
systools::Form3& Program::MakeDirWindow() { return Load(form3_); }
systools::Form8& Program::PictureViewer() { return Load(form8_); }
systools::Form18& Program::ErrorWindow() { return Load(form18_); }
systools::Form19& Program::ExitConfirmation() { return Load(form19_); }
archives::Form10& Program::ZipListWindow() { return Load(form10_); }

void Program::UnloadToolWindows() {
  std::vector<forms::Form*> loaded = app_->Forms();
  // Works on a copy of the list, as unloading may change the original.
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
