/*
 * Keeps track of which forms are loaded, which widget each window handle stands for and which
 * control has the focus. It holds plain pointers and deletes none of them, so forms and controls
 * have to report their going: FormUnloaded and ControlGone clear what would otherwise dangle.
 * SetFocus is where focus events are raised; those two drop the focus silently.
 */
#include "platform/forms/application.h"

#include <algorithm>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace zx::forms {

Application::Application(Host& host) : host_(&host) {}

Application::~Application() = default;

void Application::SetFrontEnd(FrontEnd* frontEnd) {
  frontEnd_ = frontEnd;
  if (!frontEnd_) return;
  // Forms loaded before the front end was attached are announced to it now.
  for (Form* f : forms_) frontEnd_->OnFormLoaded(*f);
}

Form* Application::FindForm(std::string_view name) const {
  for (Form* f : forms_)
    if (f->Name() == name) return f;
  return nullptr;
}

int Application::NewHandle(Widget* w) {
  // Handles run 0x100, 0x102 and so on, and a released one is not given out again. FocusHandle can
  // therefore use 0 for no window.
  int h = nextHandle_;
  nextHandle_ += 2;
  handles_[h] = w;
  return h;
}

void Application::ReleaseHandle(int handle) { handles_.erase(handle); }

Widget* Application::FromHandle(int handle) const {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second;
}

Form* Application::FormOfHandle(int handle) const {
  Widget* w = FromHandle(handle);
  if (!w) return nullptr;
  if (w->IsForm()) return static_cast<Form*>(w);
  return &static_cast<Control*>(w)->Owner();
}

// The new focus is stored before any event is raised, so a LostFocus handler already sees it in
// Focused(). Passing null clears the focus but keeps the active form.
void Application::SetFocus(Control* control, bool fromUser) {
  if (control == focused_) return;
  Control* old = focused_;
  focused_ = control;
  if (control) activeForm_ = &control->Owner();
  if (old) {
    old->LostFocus.Raise();
    if (!fromUser) old->Notify(Prop::kFocus);
  }
  // A LostFocus handler may have moved the focus on already.
  if (focused_ != control) return;
  if (control) {
    if (!fromUser) control->Notify(Prop::kFocus);
    control->GotFocus.Raise();
  }
}

int Application::FocusHandle() const {
  if (focused_) return focused_->Handle();
  if (activeForm_) return activeForm_->Handle();
  return 0;
}

void Application::FormLoaded(Form& form) {
  // Loading a form again does not list it twice, though the front end is told each time.
  if (std::find(forms_.begin(), forms_.end(), &form) == forms_.end()) forms_.push_back(&form);
  if (frontEnd_) frontEnd_->OnFormLoaded(form);
}

void Application::FormUnloaded(Form& form) {
  if (focused_ && &focused_->Owner() == &form) focused_ = nullptr;
  if (activeForm_ == &form) activeForm_ = nullptr;
  forms_.erase(std::remove(forms_.begin(), forms_.end(), &form), forms_.end());
  if (frontEnd_) frontEnd_->OnFormUnloaded(form);
}

void Application::ControlGone(Control& control) {
  if (focused_ == &control) focused_ = nullptr;
}

}  // namespace zx::forms
