/*
 * Gives tool windows one load and unload sequence, which the constructor hooks to the form's Load
 * and UnloadEvent. Loading runs the derived window's OnLoad between raising the main window's flag
 * and making the window topmost. Unloading asks OnUnload first and lowers the flag if the close
 * goes on.
 */
#include "desk/tool_window.h"

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/system/windows_api.h"

namespace zx::app {

ToolWindow::ToolWindow(Program& program, std::string name, std::string_view caption, int width, int height,
                       unsigned flags)
    : forms::Form(program.App(), std::move(name)), program_(&program), flags_(flags) {
  SetCaption(caption);
  SetBorderStyle(forms::BorderStyle::kFixedDouble);
  SetBackColor(forms::kWindowGrey);
  Move(0, 0, width, height);
  Load = [this] { Loading(); };
  UnloadEvent = [this](bool& cancel) {
    OnUnload(cancel);
    if (!cancel && (flags_ & kSetsDialogFlag)) Main().Label17.SetCaption("0");
  };
}

Form1& ToolWindow::Main() const { return program_->MainWindow(); }

void ToolWindow::Loading() {
  // Raised before OnLoad: if OnLoad closes the window, the unload handler's "0" comes last and the
  // flag is not left at "1".
  if (flags_ & kSetsDialogFlag) Main().Label17.SetCaption("1");
  if (flags_ & kCentred) CentreOnScreen();
  OnLoad();
  if (!Loaded()) return;  // its own steps closed it again
  if (flags_ & kShowNormal) program_->Windows().ShowWindow(Handle(), sys::kSwShowNormal);
  MakeTopmost(*program_, *this);
}

void ToolWindow::Place(std::initializer_list<Placement> places) {
  for (const Placement& p : places) {
    p.control.Move(p.left, p.top, p.width, p.height);
    if (p.tabIndex >= 0) p.control.SetTabIndex(p.tabIndex);
    if (!p.caption.empty()) p.control.SetCaption(p.caption);
  }
}

void MakeTopmost(Program& program, forms::Form& form) {
  // The zero position and size are ignored because of the no-move and no-size flags.
  program.Windows().SetWindowPos(form.Handle(), sys::kHwndTopmost, 0, 0, 0, 0,
                                 sys::kSwpNoMove | sys::kSwpNoSize);
}

}  // namespace zx::app
