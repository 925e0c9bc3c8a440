// The scroll bars.
#include <algorithm>
#include <utility>

#include "platform/forms/controls.h"

namespace zx::forms {

using dosfs::DosError;

// ---------------------------------------------------------------- ScrollBar

ScrollBar::ScrollBar(Form& owner, std::string name, bool vertical)
    : Control(owner, std::move(name), vertical ? Kind::kVScrollBar : Kind::kHScrollBar),
      vertical_(vertical) {}

void ScrollBar::SetMin(int v) {
  min_ = v;
  Notify(Prop::kRange);
}

void ScrollBar::SetMax(int v) {
  max_ = v;
  Notify(Prop::kRange);
}

void ScrollBar::SetValue(int v) {
  // Min may be greater than max for a bar that runs backwards, so the bounds are sorted before the
  // check.
  int lo = std::min(min_, max_), hi = std::max(min_, max_);
  if (v < lo || v > hi) throw DosError(dosfs::kInvalidPropertyValue);
  // An unchanged value raises nothing, which ends the round trip when the front end or a Change
  // handler sets the same value again.
  if (v == value_) return;
  value_ = v;
  // The observer hears first, so the front end has been told by the time the Change handler runs.
  Notify(Prop::kValue);
  Change.Raise();
}

void ScrollBar::SetSmallChange(int v) {
  if (v < 1) throw DosError(dosfs::kInvalidPropertyValue);
  smallChange_ = v;
  Notify(Prop::kRange);
}

void ScrollBar::SetLargeChange(int v) {
  if (v < 1) throw DosError(dosfs::kInvalidPropertyValue);
  largeChange_ = v;
  Notify(Prop::kRange);
}

// Clamps first, so that a step past the end stops there instead of raising the error SetValue
// gives to code.
void ScrollBar::UserSetValue(int v) {
  int lo = std::min(min_, max_), hi = std::max(min_, max_);
  SetValue(std::clamp(v, lo, hi));
}

void ScrollBar::DefaultKey(int keyCode, int, int) {
  // Steps lead towards max_ in either direction: with min 100 and max 0, Down from 50 with a small
  // change of 1 gives 49.
  int dir = max_ >= min_ ? 1 : -1;
  switch (keyCode) {
    case kKeyUp:
    case kKeyLeft: UserSetValue(value_ - dir * smallChange_); break;
    case kKeyDown:
    case kKeyRight: UserSetValue(value_ + dir * smallChange_); break;
    case kKeyPageUp: UserSetValue(value_ - dir * largeChange_); break;
    case kKeyPageDown: UserSetValue(value_ + dir * largeChange_); break;
    case kKeyHome: UserSetValue(min_); break;
    case kKeyEnd: UserSetValue(max_); break;
    default: break;
  }
}

}  // namespace zx::forms
