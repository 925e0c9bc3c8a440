#pragma once
// A window. Windows of the program derive from Form and hold their controls as members; each
// control registers itself with its form in declaration order.
#include <string>
#include <vector>

#include "platform/forms/widget.h"

namespace zx::forms {

class Control;

enum class BorderStyle { kNone = 0, kFixedSingle = 1, kSizable = 2, kFixedDouble = 3 };
enum class WindowState { kNormal = 0, kMinimized = 1, kMaximized = 2 };

// Why a form is asked to unload.
enum UnloadMode : int { kFromControlMenu = 0, kFromCode = 1, kFromWindowsSession = 2, kFromTaskManager = 3 };

class Form : public Widget {
 public:
  Form(Application& app, std::string name);
  ~Form() override;
  bool IsForm() const override { return true; }

  BorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(BorderStyle b) {
    borderStyle_ = b;
    Notify(Prop::kOther);
  }
  WindowState GetWindowState() const { return windowState_; }
  void SetWindowState(WindowState s);
  bool Topmost() const { return topmost_; }
  void SetTopmost(bool on);
  bool ControlBox() const { return controlBox_; }
  void SetControlBox(bool on) {
    controlBox_ = on;
    Notify(Prop::kOther);
  }

  // Makes the window visible (loading it first); modal shows run the host's nested loop and
  // return when the form is hidden or unloaded.
  void Show(bool modal = false);
  void Hide();
  bool Modal() const { return modal_; }
  // Asks the form to close as the window system would: QueryUnload, then Unload.
  // Returns false when a handler cancelled it.
  bool RequestClose(int mode = kFromControlMenu);
  // Unloads from code (QueryUnload and Unload may still cancel). Returns false if cancelled.
  bool Unload() { return RequestClose(kFromCode); }
  bool Loaded() const { return loaded_; }
  // Loads the form if it is not loaded: raises Load and lets the front end create its window.
  void EnsureLoaded();

  // Places the form in the middle of the screen.
  void CentreOnScreen();

  // The window's own surface: Print writes one line at CurrentX/CurrentY (twips) in the
  // form's font and ForeColor and moves down a line; Cls clears it and goes back to the top.
  struct PrintedLine {
    double x = 0, y = 0;
    std::string text;
  };
  void Print(std::string_view text);
  void Cls();
  double CurrentX() const { return currentX_; }
  double CurrentY() const { return currentY_; }
  void SetCurrentX(double x) { currentX_ = x; }
  void SetCurrentY(double y) { currentY_ = y; }
  const std::vector<PrintedLine>& Printed() const { return printed_; }

  const std::vector<Control*>& Controls() const { return controls_; }
  Control* FindControl(std::string_view name) const;

  Event<> Load;
  Event<> Activate;
  Event<> Paint;
  Event<> Resize;
  Event<bool&, int> QueryUnload;  // cancel, mode
  Event<bool&> UnloadEvent;       // cancel

  // Called by controls.
  void AddControl(Control* c);
  void RemoveControl(Control* c);

 private:
  BorderStyle borderStyle_ = BorderStyle::kFixedDouble;
  WindowState windowState_ = WindowState::kNormal;
  bool topmost_ = false;
  bool controlBox_ = true;
  bool loaded_ = false;
  bool modal_ = false;
  std::vector<Control*> controls_;
  std::vector<PrintedLine> printed_;
  double currentX_ = 0, currentY_ = 0;
};

}  // namespace zx::forms
