#pragma once
// The toolkit's runtime: the host, the screen, the loaded forms, window handles and the focus.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/forms/host.h"

namespace zx::forms {

class Control;
class Form;
class Widget;

struct Screen {
  int width = 9600;   // twips
  int height = 7200;  // twips
  int twipsPerPixelX = 15;
  int twipsPerPixelY = 15;
};

// The front end learns about forms coming and going through this.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual void OnFormLoaded(Form& form) = 0;
  virtual void OnFormUnloaded(Form& form) = 0;
};

class Application {
 public:
  explicit Application(Host& host);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application();

  Host& GetHost() const { return *host_; }
  void SetHost(Host& host) { host_ = &host; }
  Screen& GetScreen() { return screen_; }
  const Screen& GetScreen() const { return screen_; }

  void SetFrontEnd(FrontEnd* frontEnd);
  FrontEnd* GetFrontEnd() const { return frontEnd_; }

  // Loaded forms in the order they were loaded.
  const std::vector<Form*>& Forms() const { return forms_; }
  Form* FindForm(std::string_view name) const;

  // Window handles: every form and control has one.
  int NewHandle(Widget* w);
  void ReleaseHandle(int handle);
  Widget* FromHandle(int handle) const;
  // The form a handle belongs to (the form itself or the form of a control).
  Form* FormOfHandle(int handle) const;

  // The control with the keyboard focus (nullptr when none).
  Control* Focused() const { return focused_; }
  // Moves the focus, raising LostFocus and GotFocus; `fromUser` when the front end reports it.
  void SetFocus(Control* control, bool fromUser = false);
  // Handle of the focused window: the focused control, else the active form, else 0.
  int FocusHandle() const;
  Form* ActiveForm() const { return activeForm_; }
  void SetActiveForm(Form* form) { activeForm_ = form; }

  void DoEvents() { host_->DoEvents(); }

  // Called by forms.
  void FormLoaded(Form& form);
  void FormUnloaded(Form& form);
  void ControlGone(Control& control);

 private:
  Host* host_;
  Screen screen_;
  FrontEnd* frontEnd_ = nullptr;
  std::vector<Form*> forms_;
  std::unordered_map<int, Widget*> handles_;
  int nextHandle_ = 0x100;
  Control* focused_ = nullptr;
  Form* activeForm_ = nullptr;
};

}  // namespace zx::forms
