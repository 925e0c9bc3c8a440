#pragma once
// The Qt front end: every loaded form becomes a top-level window, every control a widget at its
// position. It reads the model through change notifications and feeds user input back only
// through the model's User* calls and events.
#include <QPointer>
#include <exception>
#include <functional>
#include <map>

#include "platform/forms/application.h"
#include "platform/forms/controls.h"
#include "platform/forms/unhandled_errors.h"

class QTimer;
class QWidget;

namespace zx::qt {

class FormWindow;

class QtFrontEnd : public forms::FrontEnd {
 public:
  // Attaches to `app` (and renders the forms already loaded); fills in the screen size.
  explicit QtFrontEnd(forms::Application& app);
  QtFrontEnd(const QtFrontEnd&) = delete;
  QtFrontEnd& operator=(const QtFrontEnd&) = delete;
  ~QtFrontEnd() override;

  void OnFormLoaded(forms::Form& form) override;
  void OnFormUnloaded(forms::Form& form) override;

  forms::Application& App() const { return *app_; }

  // The window of a loaded form and the widget of one of its controls (nullptr when there is
  // none, as for timers and lines).
  QWidget* WindowOf(const forms::Form& form) const;
  QWidget* WidgetOf(const forms::Control& control) const;

  // A handler that fails with an error it does not handle ends up here. The default shows the
  // runtime's message box and goes on; tests replace it.
  using ErrorHandler = forms::UnhandledErrors::Handler;
  void SetErrorHandler(ErrorHandler handler) { errors_.SetHandler(std::move(handler)); }
  void ReportError(const std::exception& e);
  // Runs a call into the model from a Qt event; errors go to ReportError, never into Qt.
  template <typename F>
  void Guard(F&& f) {
    errors_.Guard([&] { f(); });
  }

  // The window a form's window belongs to (the main window's, for every other form), and the
  // owner's topmost flag, which the windows it owns follow.
  QWidget* OwnerOf(const forms::Form& form) const;
  void OwnerTopmostChanged(const QWidget* owner);

  // Called when the last window went and `ended` says the program is over.
  void SetEndCheck(std::function<bool()> ended) { ended_ = std::move(ended); }

 private:
  void CheckEnded();

  forms::Application* app_;
  forms::UnhandledErrors errors_;
  std::map<const forms::Form*, QPointer<FormWindow>> windows_;
  // Unloaded windows: parked while a nested loop of the host runs (their handlers may wait
  // below it), then deleted once their events are done.
  void DeleteClosedWindows();
  std::vector<QPointer<FormWindow>> parked_;
  std::vector<QPointer<FormWindow>> closing_;
  QTimer* parkTimer_ = nullptr;
  std::function<bool()> ended_;
};

}  // namespace zx::qt
