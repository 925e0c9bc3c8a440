// The picture viewer window.
#include "systools/picture_viewer.h"

#include <cmath>

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/system/windows_api.h"

namespace zx::systools {

namespace {
// A scroll step from the range: rounded to the nearest whole number (a half to the even one);
// 0 or a value that cannot be had becomes 1.
int Step(double v) {
  if (!std::isfinite(v)) return 1;
  double r = std::nearbyint(v);
  if (r < 1 || r > 2147483647.0) return 1;
  return static_cast<int>(r);
}
}  // namespace

Form8::Form8(app::Program& program)
    : app::ToolWindow(program, "Form8", "Show", 9615, 7320, app::kShowNormal),
      Image1(*this, "Image1"),
      VScroll1(*this, "VScroll1") {
  SetBorderStyle(forms::BorderStyle::kSizable);
  SetBackColor(forms::kBlack);
  Place({{Image1, -240, -1080, 9615, 7320}, {VScroll1, 9360, 0, 255, 6975, 0}});
  VScroll1.SetMin(0);
  VScroll1.SetMax(kVisibleHeight);
  VScroll1.SetSmallChange(25);
  VScroll1.SetLargeChange(100);

  VScroll1.Change = [this] { Scrolled(); };
  Image1.Click = [this] { ClosePicture(); };
  // The scroll bar has the focus: Escape there closes the viewer as a click does.
  VScroll1.KeyDown = [this](int& key, int) {
    if (key != forms::kKeyEscape) return;
    key = 0;
    ClosePicture();
  };
  Click = [this] { ClosePicture(); };
  Resize = [this] { Resized(); };
}

void ApplyStretchRule(const app::Form1& main, forms::Image& image) {
  long stretch = app::FlagValue(main.Label8.Caption());
  if (stretch == 1) image.SetStretch(true);
  if (stretch == 0) image.SetStretch(false);
}

void Form8::OnLoad() {
  ApplyStretchRule(Main(), Image1);
  const forms::Screen& screen = App().GetScreen();
  Move(Left(), Top(), screen.width, screen.height);
  Image1.Move(Image1.Left(), Image1.Top(), screen.width, screen.height);
  Move((screen.width - Width()) / 2, (screen.height - Height()) / 2, Width(), Height());
  Image1.Move((screen.width - Image1.Width()) / 2, (screen.height - Image1.Height()) / 2, Image1.Width(),
              Image1.Height());
  VScroll1.Move(screen.width, screen.height, VScroll1.Width(), VScroll1.Height());
}

void Form8::Open() {
  // Shown normally by the kit, at the screen's size: under a window manager its title bar would
  // push the picture's bottom rows off the screen. Maximised, the window gets the room there is.
  SetWindowState(forms::WindowState::kMaximized);
  Show();
  try {
    VScroll1.SetFocus();
  } catch (const dosfs::DosError&) {
    // Without the focus the picture only cannot be scrolled.
  }
}

void Form8::Resized() {
  if (GetWindowState() == forms::WindowState::kMinimized) return;
  if (Image1.Stretch()) Image1.Move(0, Image1.Top(), Width(), Height());
  VScroll1.Move(Width(), Height(), VScroll1.Width(), VScroll1.Height());
}

void Form8::Scrolled() {
  Image1.SetTop(0 - VScroll1.Value());
  int max = Image1.Height() - kVisibleHeight;
  if (max < 0) max = 0;
  VScroll1.SetMax(max);
  VScroll1.SetLargeChange(Step(max / 4.0));
  VScroll1.SetSmallChange(Step(max / 16.0));
  // A range that shrank below the value brings the value (and the picture) back inside it.
  if (VScroll1.Value() > max) VScroll1.SetValue(max);
}

void Form8::ClosePicture() {
  Image1.SetPicture(nullptr);
  Unload();
}

}  // namespace zx::systools
