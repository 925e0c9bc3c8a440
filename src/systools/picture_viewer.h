#pragma once
// The picture viewer "Show": one picture over the whole screen on black, stretched to the screen
// or in its own size; a tall picture scrolls with the arrow and page keys; a click closes it.
#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::app {
class Form1;
class Program;
}  // namespace zx::app

namespace zx::systools {

class Form8 : public app::ToolWindow {
 public:
  explicit Form8(app::Program& program);
  forms::Image Image1;
  // Takes the arrow and page keys for the picture; kept outside the screen, the only control
  // that can have the focus.
  forms::VScrollBar VScroll1;

  // The height of the picture that is taken as visible when scrolling.
  static constexpr int kVisibleHeight = 6855;

  // Shows the viewer maximised with the picture Image1 holds, the scroll bar taking the keys.
  void Open();
  // Lets go of the picture and closes the viewer.
  void ClosePicture();

 private:
  void OnLoad() override;
  // The window system gave the window the room it has (the screen less its own bars): a
  // stretched picture fills that room, and the scroll bar stays outside it.
  void Resized();
  void Scrolled();
};

// The stretch setting of the main window (Label8): 1 stretches pictures to the viewer, 0 shows
// them in their own size, any other value leaves the image as it is.
void ApplyStretchRule(const app::Form1& main, forms::Image& image);

}  // namespace zx::systools
