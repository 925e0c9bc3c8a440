/*
 * Keeps the state that widgets share and tells one observer of changes. A setter returns early
 * when nothing changes; otherwise it stores the value before it notifies, so the observer can read
 * the new state from the widget.
 */
#include "platform/forms/widget.h"

#include "platform/forms/application.h"

namespace zx::forms {

Widget::Widget(Application& app, std::string name) : app_(&app), name_(std::move(name)) {
  handle_ = app.NewHandle(this);
}

// Uses the application, which must therefore outlive its widgets.
Widget::~Widget() { app_->ReleaseHandle(handle_); }

void Widget::Notify(Prop what) {
  // Without an observer the change is only stored; one attached later must read the current state
  // itself.
  if (observer_) observer_->OnChanged(*this, what);
}

void Widget::Move(int left, int top, int width, int height) {
  // One comparison and one notice serve all four values, also for SetLeft and its siblings.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Notify(Prop::kGeometry);
}

void Widget::SetCaption(std::string_view text) {
  if (caption_ == text) return;
  caption_ = std::string(text);
  Notify(Prop::kCaption);
}

void Widget::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Notify(Prop::kVisible);
}

void Widget::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Notify(Prop::kEnabled);
}

void Widget::SetBackColor(Color c) {
  if (backColor_ == c) return;
  backColor_ = c;
  Notify(Prop::kColors);
}

void Widget::SetForeColor(Color c) {
  if (foreColor_ == c) return;
  foreColor_ = c;
  Notify(Prop::kColors);
}

void Widget::SetFont(const Font& f) {
  if (font_ == f) return;
  font_ = f;
  Notify(Prop::kFont);
}

}  // namespace zx::forms
