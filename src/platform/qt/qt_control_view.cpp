/*
 * Keeps a Qt widget and a control of the model in step. Changes in the model arrive through
 * OnChanged and are applied to the widget; mouse, key and focus events arrive through the event
 * filter and are passed to the control. A handler run on the way may destroy the control, so Model
 * is asked again after such calls before the control is touched. Flags mark changes that come from
 * the model, so that they can be told from the user's own. MakeView picks the view that fits a
 * control's kind.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_views.h"

namespace zx::qt {

ControlView::ControlView(FormWindow& window, forms::Control& control)
    : window_(&window), app_(&control.App()), control_(&control), handle_(control.Handle()) {
  control.SetObserver(this);
}

ControlView::~ControlView() { Detach(); }

// Looks the handle up and compares pointers without dereferencing control_, so it can tell that
// the control is gone even when the stored pointer dangles. Callers treat null as "stop here".
forms::Control* ControlView::Model() const {
  if (!control_) return nullptr;
  return app_->FromHandle(handle_) == control_ ? control_ : nullptr;
}

QtFrontEnd& ControlView::FrontEnd() const { return window_->FrontEnd(); }

// Cuts both directions. The observer is cleared only if it is still this view, so a view attached
// in the meantime stays attached. A second call finds nothing left to do.
void ControlView::Detach() {
  if (forms::Control* c = Model()) {
    if (c->GetObserver() == this) c->SetObserver(nullptr);
  }
  control_ = nullptr;
  // Widgets send events while they are destroyed; a detached view hears none of them.
  for (const QPointer<QWidget>& w : watched_) {
    // The QPointer is null if Qt has already destroyed the widget.
    if (w) w->removeEventFilter(this);
  }
  watched_.clear();
}

void ControlView::OnChanged(forms::Widget& w, forms::Prop what) {
  // The control telling us is alive, and its handle goes only with it: no lookup needed here,
  // where a search's list tells of every entry it takes.
  if (!control_ || &w != control_) return;
  // Saved and restored, not simply cleared: applying one change can set off another, and the outer
  // one must still find the flag set when the inner one returns.
  const bool was = applying_;
  applying_ = true;
  Guard([&] { Apply(what); });
  applying_ = was;
}

// Brings the widget to the control's present state, for changes made before there was a view to
// hear of them. Visibility comes last, so the widget appears with its place, colours and font
// already set.
void ControlView::SyncAll() {
  if (!Model() || !widget_) return;
  const bool was = applying_;
  applying_ = true;
  ApplyGeometry();
  ApplyPalette();
  ApplyFont();
  widget_->setEnabled(control_->Enabled());
  widget_->setVisible(control_->Visible());
  applying_ = was;
}

// Handles what widgets have in common; other changes, such as kCaption or kValue, do nothing here.
void ControlView::Apply(forms::Prop what) {
  if (!widget_) return;
  switch (what) {
    case forms::Prop::kGeometry: ApplyGeometry(); break;
    case forms::Prop::kVisible: widget_->setVisible(control_->Visible()); break;
    case forms::Prop::kEnabled: widget_->setEnabled(control_->Enabled()); break;
    case forms::Prop::kColors: ApplyPalette(); break;
    case forms::Prop::kFont: ApplyFont(); break;
    case forms::Prop::kFocus: ApplyFocus(); break;
    default: break;
  }
}

void ControlView::SetWidget(QWidget* w) {
  widget_ = w;
  w->setObjectName(ToQString(control_->Name()));
  // Qt would otherwise offer an unhandled mouse event to the parent widget as well, and the form
  // would see a press meant for the control.
  w->setAttribute(Qt::WA_NoMousePropagation, true);
  // Without tracking, Qt reports moves only while a button is held, and MouseMove would miss the
  // rest.
  w->setMouseTracking(true);
  w->installEventFilter(this);
  watched_.emplace_back(w);
  // A tab stop takes the focus by Tab or click, another focusable control only by click. The
  // policy is read once here, when the widget is set.
  if (!control_->CanTakeFocus()) {
    w->setFocusPolicy(Qt::NoFocus);
  } else {
    w->setFocusPolicy(control_->TabStop() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

// For a widget inside the main one that receives events itself; FilterMouse maps its positions to
// the main widget.
void ControlView::Watch(QWidget* child) {
  child->setMouseTracking(true);
  child->installEventFilter(this);
  watched_.emplace_back(child);
}

void ControlView::ApplyPalette() {
  QPalette pal = widget_->palette();
  const QColor back = ToQColor(control_->BackColor());
  const QColor fore = ToQColor(control_->ForeColor());
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(g, QPalette::Window, back);
    pal.setColor(g, QPalette::Base, back);
    pal.setColor(g, QPalette::WindowText, fore);
    pal.setColor(g, QPalette::Text, fore);
    pal.setColor(g, QPalette::Button, back);
    pal.setColor(g, QPalette::ButtonText, fore);
  }
  // The disabled group gets the background only, so that its text keeps the greyed colour of the
  // palette.
  pal.setColor(QPalette::Disabled, QPalette::Window, back);
  pal.setColor(QPalette::Disabled, QPalette::Base, back);
  pal.setColor(QPalette::Disabled, QPalette::Button, back);
  widget_->setPalette(pal);
}

void ControlView::ApplyFont() { widget_->setFont(ToQFont(control_->GetFont())); }

// The model counts in twips, Qt in pixels. A negative width or height becomes 0.
void ControlView::ApplyGeometry() {
  widget_->setGeometry(ToPixels(control_->Left()), ToPixels(control_->Top()),
                       std::max(0, ToPixels(control_->Width())), std::max(0, ToPixels(control_->Height())));
}

void ControlView::ApplyFocus() {
  // The focus may have moved on by the time the notice is applied, so the model is asked whether
  // this control still has it.
  if (!widget_ || !Model() || !control_->HasFocus()) return;
  if (widget_->focusPolicy() == Qt::NoFocus || widget_->hasFocus()) return;
  // setFocus sends FocusIn straight away; the flag keeps eventFilter from reporting the model's
  // own move back as the user's.
  focusFromModel_ = true;
  widget_->setFocus(Qt::OtherFocusReason);
  focusFromModel_ = false;
  // Focus moved to another of our windows: that window becomes the active one, unless a
  // modal dialog holds the input.
  QWidget* top = widget_->window();
  QWidget* active = QApplication::activeWindow();
  if (active && active != top && top->isVisible() && !QApplication::activeModalWidget()) {
    top->activateWindow();
  }
}

void ControlView::ToEventUnits(QPoint pos, double& x, double& y) const {
  x = ToTwips(pos.x());
  y = ToTwips(pos.y());
}

namespace {

bool IsMouse(QEvent::Type t) {
  return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
         t == QEvent::MouseButtonDblClick || t == QEvent::MouseMove;
}

FormWindow::MouseKind KindOf(QEvent::Type t) {
  switch (t) {
    case QEvent::MouseButtonPress: return FormWindow::kPress;
    case QEvent::MouseButtonRelease: return FormWindow::kRelease;
    case QEvent::MouseButtonDblClick: return FormWindow::kDouble;
    // Only reached for moves, because IsMouse has let no other type through.
    default: return FormWindow::kMove;
  }
}

}  // namespace

// Returns true to keep the event from the Qt widget. The model's handler runs first, then the
// view's own hook; if the handler destroyed the control, the hook is skipped and the event ends
// here.
bool ControlView::FilterMouse(QWidget* source, QMouseEvent& me) {
  forms::Control* c = control_;
  const QPoint local = me.position().toPoint();
  // A disabled control hands its mouse events to the form, as in the classic toolkit.
  if (!widget_->isEnabled()) {
    window_->FormMouse(me, source->mapTo(window_, local), KindOf(me.type()));
    return false;
  }
  // Events of a watched child are in the child's coordinates; handlers expect them relative to the
  // whole control.
  const QPoint pos = source == widget_ ? local : source->mapTo(widget_, local);
  double x, y;
  ToEventUnits(pos, x, y);
  const int shift = ShiftOf(me.modifiers());
  const bool left = me.button() == Qt::LeftButton;
  switch (me.type()) {
    case QEvent::MouseButtonPress:
      if (left) pressed_ = true;
      Guard([&] { c->UserMouseDown(ButtonOf(me.button()), shift, x, y); });
      return !Model() || OnPress(me, pos);
    case QEvent::MouseButtonRelease: {
      Guard([&] { c->UserMouseUp(ButtonOf(me.button()), shift, x, y); });
      if (!Model()) return true;
      const bool inside = widget_->rect().contains(pos);
      const bool consumed = OnRelease(me, pos, inside);
      if (left) {
        // A click needs a left press and a release inside the widget, so dragging off before
        // letting go cancels it. MouseUp comes before Click.
        const bool click = pressed_ && inside && ClickOnRelease();
        pressed_ = false;
        if (click && Model()) Guard([&] { c->UserClick(); });
      }
      return consumed || !Model();
    }
    // Qt sends press, release, double click, release. pressed_ is not set here, so the last
    // release does not count as another click by itself.
    case QEvent::MouseButtonDblClick:
      if (left && DoubleClickRaisesDblClick()) {
        Guard([&] { c->UserDblClick(); });
        if (!Model()) return true;
      }
      return OnDoubleClick(me, pos);
    default:
      // A move has no button of its own, so the buttons held are passed, combined as bits.
      Guard([&] { c->UserMouseMove(ButtonsOf(me.buttons()), shift, x, y); });
      return !Model() || OnMove(me, pos);
  }
}

bool ControlView::eventFilter(QObject* watched, QEvent* event) {
  forms::Control* c = Model();
  if (!c || !widget_) return false;
  if (IsMouse(event->type())) {
    return FilterMouse(static_cast<QWidget*>(watched), static_cast<QMouseEvent&>(*event));
  }
  switch (event->type()) {
    case QEvent::FocusIn: {
      // Only a focus change from the user's side is passed on; returning false lets Qt finish its
      // own handling.
      if (!focusFromModel_ && !c->HasFocus()) Guard([&] { c->UserFocus(); });
      return false;
    }
    case QEvent::KeyPress: {
      auto& ke = static_cast<QKeyEvent&>(*event);
      // Tab moves the focus; Qt walks the tab order that follows the model's TabIndex.
      if (ke.key() == Qt::Key_Tab || ke.key() == Qt::Key_Backtab) return false;
      // Escape belongs to the form's cancel button, wherever the focus is.
      if (ke.key() == Qt::Key_Escape && window_->PressCancel()) return true;
      const KeyInfo k = KeyOf(ke);
      // Keys with neither a code nor a character are left to Qt.
      if (k.keyCode == 0 && k.ascii == 0) return false;
      if (!BeforeKey(ke)) return true;
      // Stays true if the call ends in an error, so a failing handler does not swallow the key.
      bool pass = true;
      Guard([&] { pass = c->UserKey(k.keyCode, k.shift, k.ascii); });
      if (!Model()) return true;
      if (!pass) return true;  // a handler swallowed it
      // If the model has dealt with the key, the Qt widget must not act on it a second time.
      if (ModelOwnsKey(k.keyCode, k.ascii, k.shift)) {
        AfterKey(ke);
        return true;
      }
      return false;
    }
    case QEvent::KeyRelease: {
      auto& ke = static_cast<QKeyEvent&>(*event);
      if (ke.key() == Qt::Key_Tab || ke.key() == Qt::Key_Backtab) return false;
      const KeyInfo k = KeyOf(ke);
      if (k.keyCode == 0) return false;
      // KeyUp takes the code by reference, so it needs a variable; what the handler writes there
      // is not read back.
      int code = k.keyCode;
      Guard([&] { c->KeyUp.Raise(code, k.shift); });
      return !Model();
    }
    default: return false;
  }
}

}  // namespace zx::qt

#include "platform/qt/qt_view_kinds.h"

namespace zx::qt {

// The casts rely on each Kind belonging to exactly the class named beside it. A new Kind needs its
// own case; without one the result is null. Leaving out a default label lets the compiler warn
// about a missing case.
std::unique_ptr<ControlView> MakeView(FormWindow& window, forms::Control& c) {
  using forms::Kind;
  switch (c.GetKind()) {
    case Kind::kLabel: return MakeLabelView(window, static_cast<forms::Label&>(c));
    case Kind::kCommandButton: return MakeButtonView(window, static_cast<forms::CommandButton&>(c));
    case Kind::kTextBox: return MakeTextBoxView(window, static_cast<forms::TextBox&>(c));
    case Kind::kCheckBox: return MakeCheckBoxView(window, static_cast<forms::CheckBox&>(c));
    case Kind::kOptionButton: return MakeOptionView(window, static_cast<forms::OptionButton&>(c));
    case Kind::kComboBox: return MakeComboBoxView(window, static_cast<forms::ComboBox&>(c));
    case Kind::kListBox: return MakeListBoxView(window, static_cast<forms::ListBox&>(c));
    case Kind::kHScrollBar:
    case Kind::kVScrollBar: return MakeScrollBarView(window, static_cast<forms::ScrollBar&>(c));
    case Kind::kPictureBox: return MakePictureBoxView(window, static_cast<forms::PictureBox&>(c));
    case Kind::kImage: return MakeImageView(window, static_cast<forms::Image&>(c));
    case Kind::kTimer: return MakeTimerView(window, static_cast<forms::Timer&>(c));
    case Kind::kDriveListBox: return MakeDriveView(window, static_cast<forms::DriveListBox&>(c));
    case Kind::kDirListBox: return MakeDirView(window, static_cast<forms::DirListBox&>(c));
    case Kind::kFileListBox: return MakeFileView(window, static_cast<forms::FileListBox&>(c));
    case Kind::kLine: return MakeLineView(window, static_cast<forms::LineControl&>(c));
  }
  return nullptr;
}

}  // namespace zx::qt
