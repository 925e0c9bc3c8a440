/*
 * Takes a form through loading, showing, closing and unloading, and tells the application when it
 * loads and unloads. The loaded_ and visible_ flags guard each step against running twice, and
 * handlers may unload the form midway, so loaded_ is tested again after events. Visible changes
 * reach the front end through Notify.
 */
#include "platform/forms/form.h"

#include <algorithm>

#include "platform/forms/application.h"
#include "platform/forms/controls.h"

namespace zx::forms {

Form::Form(Application& app, std::string name) : Widget(app, std::move(name)) { visible_ = false; }

Form::~Form() {
  if (loaded_) {
    loaded_ = false;
    App().FormUnloaded(*this);
  }
}

void Form::EnsureLoaded() {
  if (loaded_) return;
  // Set before Load is raised, so that a Load handler calling Show does not load the form again.
  loaded_ = true;
  App().FormLoaded(*this);
  Load.Raise();
}

void Form::Show(bool modal) {
  EnsureLoaded();
  if (!loaded_) return;  // the Load handler unloaded it
  // Modal is set before the window appears, so that it shows as modal at once.
  if (modal) modal_ = true;
  if (!visible_) {
    visible_ = true;
    Notify(Prop::kVisible);
  } else if (!modal) {
    Notify(Prop::kFront);
  }
  App().SetActiveForm(this);
  Activate.Raise();
  if (modal) {
    // modal_ stays set until RunModal returns.
    App().GetHost().RunModal(*this);
    modal_ = false;
  }
}

void Form::Hide() {
  if (!visible_) return;
  visible_ = false;
  Notify(Prop::kVisible);
}

// Returns true when the form ends up unloaded, false when a QueryUnload or UnloadEvent handler
// cancels; a cancelled close leaves the form loaded and visible as before.
bool Form::RequestClose(int mode) {
  if (!loaded_) return true;
  bool cancel = false;
  QueryUnload.Raise(cancel, mode);
  if (cancel) return false;
  UnloadEvent.Raise(cancel);
  if (cancel) return false;
  if (!loaded_) return true;  // a handler unloaded it already
  loaded_ = false;
  if (visible_) {
    visible_ = false;
    Notify(Prop::kVisible);
  }
  App().FormUnloaded(*this);
  return true;
}

void Form::SetWindowState(WindowState s) {
  if (windowState_ == s) return;
  windowState_ = s;
  Notify(Prop::kWindowState);
  Resize.Raise();
}

void Form::SetTopmost(bool on) {
  if (topmost_ == on) return;
  topmost_ = on;
  Notify(Prop::kTopmost);
}

void Form::CentreOnScreen() {
  const Screen& s = App().GetScreen();
  // A screen 12000 wide and a form 4000 wide give a left edge of 4000.
  Move((s.width - Width()) / 2, (s.height - Height()) / 2, Width(), Height());
}

void Form::Print(std::string_view text) {
  // An empty line is as high as a line of text.
  TextExtent e = App().GetHost().MeasureText(GetFont(), text.empty() ? std::string_view("Ag") : text);
  printed_.push_back({currentX_, currentY_, std::string(text)});
  // The next Print starts at the left edge, one text height lower.
  currentX_ = 0;
  currentY_ += e.height;
  Notify(Prop::kDrawing);
}

void Form::Cls() {
  printed_.clear();
  currentX_ = 0;
  currentY_ = 0;
  Notify(Prop::kDrawing);
}

Control* Form::FindControl(std::string_view name) const {
  for (Control* c : controls_)
    if (c->Name() == name) return c;
  return nullptr;
}

void Form::AddControl(Control* c) { controls_.push_back(c); }

void Form::RemoveControl(Control* c) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
}

}  // namespace zx::forms
