/*
 * Keeps a Qt window and a model form in step, in both directions. Model changes arrive through
 * OnChanged and go to the Apply methods, while Qt's mouse, key, close, resize and state events are
 * turned into model calls and events inside the front end's Guard. The applying_ flag is shared by
 * both paths: it is up while the model's values are being set, so that the resize and state events
 * Qt sends in answer are not taken for user input. Handlers may unload the form at any moment, so
 * event code asks Model() for it and asks again after raising an event.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

#include "platform/qt/qt_convert.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_views.h"

namespace zx::qt {

namespace {

// Minimised is tested first because Qt can report it together with maximised, and such a window
// counts as minimised. Full screen counts as maximised, which matches what QtState does with a
// borderless form.
forms::WindowState ModelState(Qt::WindowStates s) {
  if (s & Qt::WindowMinimized) return forms::WindowState::kMinimized;
  if (s & (Qt::WindowMaximized | Qt::WindowFullScreen)) return forms::WindowState::kMaximized;
  return forms::WindowState::kNormal;
}

// A maximised window without a border covers the whole screen.
Qt::WindowStates QtState(const forms::Form& f) {
  switch (f.GetWindowState()) {
    case forms::WindowState::kMinimized: return Qt::WindowMinimized;
    case forms::WindowState::kMaximized:
      return f.GetBorderStyle() == forms::BorderStyle::kNone ? Qt::WindowFullScreen : Qt::WindowMaximized;
    default: return Qt::WindowNoState;
  }
}

}  // namespace

FormWindow::FormWindow(QtFrontEnd& frontEnd, forms::Form& form, QWidget* owner)
    : QWidget(owner, owner ? Qt::Dialog : Qt::Window),
      frontEnd_(&frontEnd),
      app_(&form.App()),
      form_(&form),
      handle_(form.Handle()) {
  setObjectName(ToQString(form.Name()));
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  form.SetObserver(this);
  for (forms::Control* c : form.Controls()) {
    if (!c) continue;
    std::unique_ptr<ControlView> view = MakeView(*this, *c);
    if (!view) continue;
    byControl_[c] = view.get();
    views_.push_back(std::move(view));
  }
  // A second pass, so that byControl_ is complete before the first view syncs and a lookup of
  // another control's view can succeed.
  for (auto& v : views_) v->SyncAll();
  // Labels and images are drawn on the form in the classic toolkit, beneath every windowed
  // control: a label that overlaps a drive selector is hidden by it.
  for (forms::Control* c : form.Controls()) {
    if (!c || (c->GetKind() != forms::Kind::kLabel && c->GetKind() != forms::Kind::kImage)) continue;
    if (QWidget* w = WidgetOf(*c)) w->lower();
  }
  ApplyTabOrder();
  SyncAll();
}

FormWindow::~FormWindow() {
  // Cuts the ties to the model first, so no notification reaches this window while its widgets go.
  Detach();
  // Child widgets go before their views, so no view filters a half-destroyed widget.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  views_.clear();
}

// Gives the form only while the application still maps the handle to the same pointer. The stored
// pointer is compared and not followed, so the question can be asked after the form has gone; the
// answer is then null, as it is after Detach.
forms::Form* FormWindow::Model() const {
  if (!form_) return nullptr;
  return app_->FromHandle(handle_) == form_ ? form_ : nullptr;
}

void FormWindow::Detach() {
  for (auto& v : views_) v->Detach();
  // Model() needs form_, so the observer is taken off before the pointer is cleared. An observer
  // that has since replaced this one is left in place, and a second Detach finds no model here.
  if (forms::Form* f = Model()) {
    if (f->GetObserver() == this) f->SetObserver(nullptr);
  }
  form_ = nullptr;
}

QWidget* FormWindow::WidgetOf(const forms::Control& c) const {
  ControlView* v = ViewOf(c);
  return v ? v->Widget() : nullptr;
}

ControlView* FormWindow::ViewOf(const forms::Control& c) const {
  auto it = byControl_.find(&c);
  return it == byControl_.end() ? nullptr : it->second;
}

void FormWindow::ApplyTabOrder() {
  if (!Model()) return;
  std::vector<std::pair<int, QWidget*>> order;
  for (forms::Control* c : form_->Controls()) {
    QWidget* w = WidgetOf(*c);
    if (w && (w->focusPolicy() & Qt::TabFocus)) order.emplace_back(c->TabIndex(), w);
  }
  // Qt takes the tab order as pairs, so the sorted list is linked neighbour to neighbour: indexes
  // 2, 0, 1 become the links 0 to 1 and 1 to 2. The stable sort keeps controls with the same index
  // in the order of Controls().
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1].second, order[i].second);
}

void FormWindow::OnChanged(forms::Widget& w, forms::Prop what) {
  if (!Model() || &w != form_) return;
  // The earlier value is put back at the end instead of false, because these calls nest: OnChanged
  // may run ApplyGeometry, which raises and restores the same flag.
  const bool was = applying_;
  applying_ = true;
  frontEnd_->Guard([&] {
    switch (what) {
      case forms::Prop::kCaption: setWindowTitle(ToQString(form_->Caption())); break;
      case forms::Prop::kGeometry: ApplyGeometry(); break;
      case forms::Prop::kVisible: ApplyVisible(); break;
      case forms::Prop::kEnabled: setEnabled(form_->Enabled()); break;
      case forms::Prop::kColors:
      case forms::Prop::kDrawing:
      case forms::Prop::kFont: update(); break;
      case forms::Prop::kWindowState: ApplyWindowState(); break;
      case forms::Prop::kFront:
        if (isVisible() && !isMinimized()) {
          if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
          activateWindow();
        }
        break;
      case forms::Prop::kTopmost:
      case forms::Prop::kOther:
        // The flags go first, since changing them can hide and show the window again; the size
        // limits and position are then set on the result. Owned windows follow last, when the
        // owner's own flags are done.
        ApplyFlags();
        ApplyGeometry();
        frontEnd_->OwnerTopmostChanged(this);
        break;
      default: break;
    }
  });
  applying_ = was;
}

void FormWindow::SyncAll() {
  const bool was = applying_;
  applying_ = true;
  // The order matters: new flags can hide a window, so they come first, and visibility comes last
  // so that the window appears with its title, size and state already set.
  ApplyFlags();
  setWindowTitle(ToQString(form_->Caption()));
  setEnabled(form_->Enabled());
  ApplyGeometry();
  setWindowState(QtState(*form_));
  ApplyVisible();
  applying_ = was;
}

QSize FormWindow::ClientSize() const {
  // 4800 twips give 320 pixels. A form of no width or height still gets one pixel, so the client
  // size is never empty.
  return {std::max(1, ToPixels(form_->Width())), std::max(1, ToPixels(form_->Height()))};
}

void FormWindow::ApplyGeometry() {
  const forms::Form& f = *form_;
  const QSize client = ClientSize();
  const bool was = applying_;
  applying_ = true;
  if (f.GetBorderStyle() == forms::BorderStyle::kSizable) {
    // Lifts the limits that setFixedSize leaves behind when the border was not sizable before;
    // without this the window could not be resized.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // A maximised or minimised window keeps the size the window system gave it.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
      resize(client);
    }
  } else {
    setFixedSize(client);
  }
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    move(ToPixels(f.Left()), ToPixels(f.Top()));
  }
  applying_ = was;
}

void FormWindow::ApplyFlags() {
  const forms::Form& f = *form_;
  // An owned window is of the dialog type: only for those does the window system learn whom
  // it belongs to (WM_TRANSIENT_FOR) and keep it above its owner.
  Qt::WindowFlags flags = parentWidget() ? Qt::Dialog : Qt::Window;
  if (f.GetBorderStyle() == forms::BorderStyle::kNone) {
    flags |= Qt::FramelessWindowHint;
  } else {
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // Without the control box the window keeps its title but asks for no system menu and no
    // buttons. With it, a sizable border brings both minimise and maximise, a fixed single border
    // only minimise, and the others just close.
    if (f.ControlBox()) {
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (f.GetBorderStyle() == forms::BorderStyle::kSizable) {
        flags |= Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
      } else if (f.GetBorderStyle() == forms::BorderStyle::kFixedSingle) {
        flags |= Qt::WindowMinimizeButtonHint;
      }
    }
  }
  if (f.Topmost() || OwnerTopmost()) flags |= Qt::WindowStaysOnTopHint;
  // Leaving here when nothing changed spares a visible window the hide and show that
  // setWindowFlags brings.
  if (flags == windowFlags()) return;
  const bool wasVisible = isVisible();
  // Only the topmost flag changed on a window on screen: tell the window system without
  // hiding and showing it again.
  if (wasVisible && windowHandle() && (flags ^ windowFlags()) == Qt::WindowStaysOnTopHint) {
    // The exclusive or leaves just the bits that differ, so a change of border or buttons takes
    // the longer way below. Here the widget only records the new flags, and the native window has
    // to be told separately.
    overrideWindowFlags(flags);
    windowHandle()->setFlags(flags);
    return;
  }
  const bool was = applying_;
  applying_ = true;
  setWindowFlags(flags);  // hides the window
  if (wasVisible) {
    // The state is set again before the window returns, so a maximised form comes back maximised.
    setWindowState(QtState(f));
    show();
  }
  applying_ = was;
}

bool FormWindow::OwnerTopmost() const {
  // A window without an owner, or with a parent of another type, gives null here and counts as not
  // topmost.
  const auto* owner = dynamic_cast<const FormWindow*>(parentWidget());
  const forms::Form* f = owner ? owner->Model() : nullptr;
  return f && f->Topmost();
}

void FormWindow::FollowOwner() {
  if (!Model()) return;
  const bool was = applying_;
  applying_ = true;
  frontEnd_->Guard([&] { ApplyFlags(); });
  applying_ = was;
}

// Clicks the first cancel button in the order of Controls() that is visible and enabled. True
// means that a button took the key, even if its handler failed, because Guard keeps the error from
// coming out here.
bool FormWindow::PressCancel() {
  forms::Form* f = Model();
  if (!f) return false;
  for (forms::Control* c : f->Controls()) {
    if (!c || c->GetKind() != forms::Kind::kCommandButton) continue;
    auto* button = static_cast<forms::CommandButton*>(c);
    if (!button->IsCancel() || !button->Visible() || !button->Enabled()) continue;
    frontEnd_->Guard([button] { button->UserClick(); });
    return true;
  }
  return false;
}

void FormWindow::ApplyVisible() {
  const forms::Form& f = *form_;
  const bool was = applying_;
  applying_ = true;
  if (f.Visible()) {
    // Qt changes a window's modality only while it is hidden.
    const Qt::WindowModality modality = f.Modal() ? Qt::ApplicationModal : Qt::NonModal;
    // Hiding makes the next test succeed, so a visible window whose modality changed is shown
    // again with the new one.
    if (isVisible() && windowModality() != modality) hide();
    if (!isVisible()) {
      setWindowModality(modality);
      setWindowState(QtState(f));
      show();
      if (f.GetWindowState() != forms::WindowState::kMinimized) {
        // The offscreen platform has no stacking order to raise in.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
        activateWindow();
      }
    }
  } else if (isVisible()) {
    hide();
    // A modal loop may be waiting for this window to go, so it is woken to look again.
    QtHost::WakeModalLoops();
  }
  applying_ = was;
}

void FormWindow::ApplyWindowState() {
  const forms::WindowState s = form_->GetWindowState();
  // Compared in the model's terms, so a full screen window already counts as maximised and is left
  // alone.
  if (ModelState(windowState()) == s) return;
  const bool was = applying_;
  applying_ = true;
  // Only the three size states are replaced; other bits, such as the active one, stay as they are.
  setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) |
                 QtState(*form_));
  // ApplyGeometry does not resize a maximised or minimised window, so a size set in the meantime
  // takes effect only now.
  if (s == forms::WindowState::kNormal) ApplyGeometry();
  applying_ = was;
}

// Several requests before the event loop runs again end in one Paint. The form and the window's
// visibility are checked when the call runs, not when it is queued, since either may have changed
// by then.
void FormWindow::QueuePaint() {
  if (paintQueued_) return;
  paintQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the event is raised, so a request made by the Paint handler queues a new
        // round instead of being lost.
        paintQueued_ = false;
        forms::Form* f = Model();
        if (f && isVisible() && !isMinimized()) frontEnd_->Guard([f] { f->Paint.Raise(); });
      },
      Qt::QueuedConnection);
}

bool FormWindow::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) {
    // Show already raised Activate for a form it made active; switching back raises it again.
    if (forms::Form* f = Model(); f && app_->ActiveForm() != f) {
      // Set before the event, so the Activate handler already finds this form active.
      app_->SetActiveForm(f);
      frontEnd_->Guard([f] { f->Activate.Raise(); });
    }
    // The window system gives the focus back to its own last widget; the model's wins.
    if (forms::Form* f = Model()) {
      if (forms::Control* focused = app_->Focused(); focused && &focused->Owner() == f) {
        if (ControlView* v = ViewOf(*focused)) v->ApplyFocus();
      }
    }
  }
  return QWidget::event(e);
}

void FormWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  forms::Form* f = Model();
  // WA_OpaquePaintEvent tells Qt not to clear the background, so the whole rectangle must be
  // filled even when the form has gone.
  p.fillRect(rect(), f ? ToQColor(f->BackColor()) : palette().color(QPalette::Window));
  if (!f) return;
  if (!f->Printed().empty()) {
    const QFont font = ToQFont(f->GetFont());
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(ToQColor(f->ForeColor()));
    // The line's y is its top edge while drawText wants the baseline, hence the ascent: y = 150
    // twips is 10 pixels plus the ascent.
    for (const forms::Form::PrintedLine& line : f->Printed())
      p.drawText(QPointF(line.x / kTwipsPerPixel, line.y / kTwipsPerPixel + fm.ascent()),
                 ToQString(line.text));
  }
  // Comes after the printed text, so what the views draw on the form lies over it.
  for (auto& v : views_) v->PaintOnForm(p);
}

// childAt gives the innermost widget, so the loop climbs to the form's direct child; whether that
// one is enabled decides.
bool FormWindow::OnBackground(QPoint pos) const {
  QWidget* child = childAt(pos);
  while (child && child->parentWidget() != this) child = child->parentWidget();
  // A disabled control hands its mouse events to the form.
  return !child || !child->isEnabled();
}

void FormWindow::FormMouse(QMouseEvent& e, QPoint pos, MouseKind kind) {
  forms::Form* f = Model();
  if (!f || !isEnabled() || !OnBackground(pos)) return;
  // Model events carry twips: a pointer at pixel (10, 20) is reported as 150, 300.
  const double x = ToTwips(pos.x()), y = ToTwips(pos.y());
  const int shift = ShiftOf(e.modifiers());
  frontEnd_->Guard([&] {
    switch (kind) {
      case kPress:
        if (e.button() == Qt::LeftButton) pressed_ = true;
        f->MouseDown.Raise(ButtonOf(e.button()), shift, x, y);
        break;
      case kRelease: {
        // A click needs a left press seen by the form and a release inside its rectangle. It is
        // worked out before MouseUp is raised, since that handler can change the window.
        const bool click = pressed_ && e.button() == Qt::LeftButton && rect().contains(pos);
        if (e.button() == Qt::LeftButton) pressed_ = false;
        f->MouseUp.Raise(ButtonOf(e.button()), shift, x, y);
        // The MouseUp handler may have unloaded the form, and then there is no Click.
        if (click && Model()) f->Click.Raise();
        break;
      }
      // Qt sends this in place of the second press, and pressed_ stays down. Press, release,
      // double click, release thus give one Click and one DblClick, and the last release raises
      // only MouseUp.
      case kDouble:
        if (e.button() == Qt::LeftButton) f->DblClick.Raise();
        break;
      // A move has no button of its own, so it reports the ones held down.
      case kMove: f->MouseMove.Raise(ButtonsOf(e.buttons()), shift, x, y); break;
    }
  });
}

void FormWindow::mousePressEvent(QMouseEvent* e) { FormMouse(*e, e->position().toPoint(), kPress); }
void FormWindow::mouseReleaseEvent(QMouseEvent* e) { FormMouse(*e, e->position().toPoint(), kRelease); }
void FormWindow::mouseDoubleClickEvent(QMouseEvent* e) { FormMouse(*e, e->position().toPoint(), kDouble); }
void FormWindow::mouseMoveEvent(QMouseEvent* e) { FormMouse(*e, e->position().toPoint(), kMove); }

void FormWindow::keyPressEvent(QKeyEvent* e) {
  forms::Form* f = Model();
  // Only keys for the form itself: a control that did not use a key does not pass it on.
  if (!f || (focusWidget() && focusWidget() != this)) return QWidget::keyPressEvent(e);
  // A cancel button that takes Escape uses up the key, and the form gets no KeyDown or KeyPress
  // for it.
  if (e->key() == Qt::Key_Escape && PressCancel()) return;
  const KeyInfo k = KeyOf(*e);
  frontEnd_->Guard([&] {
    int code = k.keyCode;
    if (code) f->KeyDown.Raise(code, k.shift);
    // KeyPress follows KeyDown only for a key with a character, and only if the KeyDown handler
    // left the form loaded.
    if (k.ascii && Model()) {
      int ascii = k.ascii;
      f->KeyPress.Raise(ascii);
    }
  });
}

void FormWindow::keyReleaseEvent(QKeyEvent* e) {
  forms::Form* f = Model();
  if (!f || (focusWidget() && focusWidget() != this)) return QWidget::keyReleaseEvent(e);
  const KeyInfo k = KeyOf(*e);
  int code = k.keyCode;
  if (code) frontEnd_->Guard([&] { f->KeyUp.Raise(code, k.shift); });
}

void FormWindow::closeEvent(QCloseEvent* e) {
  // The model decides: its QueryUnload may refuse, and an unload hides the window itself.
  e->ignore();
  if (forms::Form* f = Model()) frontEnd_->Guard([f] { f->RequestClose(forms::kFromControlMenu); });
}

void FormWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  const auto* sc = static_cast<QWindowStateChangeEvent*>(e);
  // Stands before the applying_ test, so a window coming back from minimised gets its Paint
  // whether the user or the model restored it.
  if (ModelState(sc->oldState()) == forms::WindowState::kMinimized &&
      ModelState(windowState()) != forms::WindowState::kMinimized) {
    QueuePaint();
  }
  forms::Form* f = Model();
  if (!f || applying_) return;
  const forms::WindowState s = ModelState(windowState());
  if (s == f->GetWindowState()) return;
  // The user minimised, maximised or restored the window.
  frontEnd_->Guard([&] {
    // Setting the model's state sends a notification back to this window; the flag keeps the
    // events that follow from being read as another user action.
    applying_ = true;
    f->SetWindowState(s);
    applying_ = false;
  });
  // An error inside Guard skips the reset above, and a flag left up would make the window ignore
  // the user from then on.
  applying_ = false;
}

void FormWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  forms::Form* f = Model();
  if (!f || applying_ || !isVisible() || f->GetBorderStyle() != forms::BorderStyle::kSizable) return;
  if (windowState() & Qt::WindowMinimized) return;
  // The user (or the window system, when maximising) resized the window: the model's size
  // follows, then Resize.
  if (ClientSize() == size()) return;
  // A window 320 pixels wide gives the model 4800 twips.
  const int width = static_cast<int>(ToTwips(size().width()));
  const int height = static_cast<int>(ToTwips(size().height()));
  frontEnd_->Guard([&] {
    applying_ = true;
    f->Move(f->Left(), f->Top(), width, height);
    applying_ = false;
    // The Move just made notifies others, so the form is looked up again before its event.
    if (Model()) f->Resize.Raise();
  });
  applying_ = false;
}

void FormWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Queued, so that Paint is raised after show() and the code around it have finished.
  QueuePaint();
}

}  // namespace zx::qt
