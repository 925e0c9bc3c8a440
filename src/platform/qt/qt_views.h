#pragma once
// The views of the front end: one window per form, one view per control. Views keep the
// model's Widget pointer together with its handle and touch the model only while the handle
// still names it, so a form or control destroyed by a handler is never reached again.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/qt/qt_front_end.h"

class QKeyEvent;
class QMouseEvent;

namespace zx::qt {

class FormWindow;

class ControlView : public QObject, public forms::Observer {
 public:
  ControlView(FormWindow& window, forms::Control& control);
  ~ControlView() override;

  // The model control, or nullptr once detached or destroyed.
  forms::Control* Model() const;
  QWidget* Widget() const { return widget_; }
  FormWindow& Window() const { return *window_; }
  QtFrontEnd& FrontEnd() const;
  // Stops observing; the view never calls the model again.
  void Detach();
  // Applies every property (at creation).
  virtual void SyncAll();
  void OnChanged(forms::Widget& w, forms::Prop what) override;

  // Lines are drawn by the window, timers have no widget.
  virtual void PaintOnForm(QPainter& p) {}
  // Moves the Qt focus to the widget when the model gave the control the focus.
  void ApplyFocus();

 protected:
  // Applies one kind of change; the base handles geometry, visibility, enabling, colours,
  // font and focus.
  virtual void Apply(forms::Prop what);
  // Called once the widget exists: installs the event filter and the common flags.
  void SetWidget(QWidget* w);
  // Also routes the events of a child (a list's viewport, a combo box's editor).
  void Watch(QWidget* child);

  // Whether the model handles this key itself (the widget then never sees it).
  virtual bool ModelOwnsKey(int keyCode, int ascii, int shift) const { return false; }
  // Mouse hooks after the model's MouseDown/MouseUp; return true to keep the event from Qt.
  virtual bool OnPress(QMouseEvent& e, QPoint pos) { return false; }
  virtual bool OnRelease(QMouseEvent& e, QPoint pos, bool inside) { return false; }
  virtual bool OnDoubleClick(QMouseEvent& e, QPoint pos) { return false; }
  virtual bool OnMove(QMouseEvent& e, QPoint pos) { return false; }
  // Raises Click on release inside the control (labels, pictures, text boxes).
  virtual bool ClickOnRelease() const { return false; }
  virtual bool DoubleClickRaisesDblClick() const { return false; }
  // Mouse position in the units the control's events report (twips; user scale for pictures).
  virtual void ToEventUnits(QPoint pos, double& x, double& y) const;
  // Before the model sees a key (false drops it), and after the model handled one it owns.
  virtual bool BeforeKey(QKeyEvent& e) { return true; }
  virtual void AfterKey(QKeyEvent& e) {}

  bool eventFilter(QObject* watched, QEvent* event) override;
  bool FilterMouse(QWidget* source, QMouseEvent& e);

  // BackColor and ForeColor reach the widget through its palette.
  void ApplyPalette();
  void ApplyFont();
  void ApplyGeometry();

  template <typename F>
  void Guard(F&& f) {
    FrontEnd().Guard(std::forward<F>(f));
  }
  // Not detached: the control it was made for still tells it of its changes.
  bool Attached() const { return control_ != nullptr; }

  FormWindow* window_;
  forms::Application* app_;
  forms::Control* control_;
  int handle_;
  QPointer<QWidget> widget_;
  std::vector<QPointer<QWidget>> watched_;  // widgets whose events this view filters
  bool applying_ = false;                   // a model change is being applied: Qt signals are not user input
  bool focusFromModel_ = false;
  bool pressed_ = false;
};

class FormWindow : public QWidget, public forms::Observer {
 public:
  // A window with an owner is transient for it (kept above it by the window system) and topmost
  // whenever the owner is, so that no tool window falls behind the main window it serves.
  FormWindow(QtFrontEnd& frontEnd, forms::Form& form, QWidget* owner = nullptr);
  ~FormWindow() override;

  forms::Form* Model() const;
  QtFrontEnd& FrontEnd() const { return *frontEnd_; }
  forms::Application& App() const { return *app_; }
  // The form was unloaded: detach every view and never touch the model again.
  void Detach();
  void OnChanged(forms::Widget& w, forms::Prop what) override;
  QWidget* WidgetOf(const forms::Control& c) const;
  ControlView* ViewOf(const forms::Control& c) const;
  // The owner's topmost flag changed.
  void FollowOwner();
  // Escape presses the form's visible, enabled cancel button; false when it has none.
  bool PressCancel();
  // Makes the control widgets follow the model's tab order.
  void ApplyTabOrder();
  enum MouseKind { kPress, kRelease, kDouble, kMove };
  // A mouse event on the form at `pos` (window coordinates); events over a disabled control
  // come here too, as the classic toolkit hands them to the form.
  void FormMouse(QMouseEvent& e, QPoint pos, MouseKind kind);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void SyncAll();
  void ApplyGeometry();
  void ApplyFlags();
  void ApplyVisible();
  void ApplyWindowState();
  // The client area of the window: the form's size. The sizes the windows are laid out with
  // hold their controls only without a frame taken off (the exit confirmation is 585 twips
  // high with buttons down to 495), so the window system's frame goes around them.
  QSize ClientSize() const;
  // Whether a mouse event at `pos` belongs to the form itself and not to a control on it.
  bool OnBackground(QPoint pos) const;
  bool OwnerTopmost() const;
  void QueuePaint();

  QtFrontEnd* frontEnd_;
  forms::Application* app_;
  forms::Form* form_;
  int handle_;
  std::vector<std::unique_ptr<ControlView>> views_;
  std::unordered_map<const forms::Control*, ControlView*> byControl_;
  bool applying_ = false;
  bool paintQueued_ = false;
  bool pressed_ = false;
};

// Creates the view for one control (its widget a child of `window`).
std::unique_ptr<ControlView> MakeView(FormWindow& window, forms::Control& control);

}  // namespace zx::qt
