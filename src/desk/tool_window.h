#pragma once
// The kit of the program's tool windows: what each of them repeats (caption, size, fixed double
// border, grey face, centring, showing normally and staying on top, the main window's dialog
// flag) and the placing of controls from a table.
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace zx::app {

class Form1;
class Program;

// One control's place: position and size in twips, tab index (-1 keeps it) and caption (empty
// keeps it).
struct Placement {
  forms::Control& control;
  int left, top, width, height;
  int tabIndex = -1;
  std::string_view caption = {};
};

enum ToolWindowFlags : unsigned {
  kSetsDialogFlag = 1,  // Label17 of the main window reads "1" while the window is loaded
  kShowNormal = 2,      // shown normally when loaded (else the window shows itself when ready)
  kCentred = 4,         // placed in the middle of the screen when loaded
};

class ToolWindow : public forms::Form {
 public:
  ToolWindow(Program& program, std::string name, std::string_view caption, int width, int height,
             unsigned flags);

  Program& Prog() const { return *program_; }
  Form1& Main() const;

 protected:
  void Place(std::initializer_list<Placement> places);
  // The window's own steps when it loads: after the dialog flag and the centring, before it is
  // shown and made topmost.
  virtual void OnLoad() {}
  // The window's own steps on every way of closing; cancelling keeps it (and the flag) as is.
  virtual void OnUnload(bool& cancel) {}

 private:
  void Loading();
  Program* program_;
  unsigned flags_;
};

// Makes a window topmost without moving or sizing it.
void MakeTopmost(Program& program, forms::Form& form);

}  // namespace zx::app
