/*
 * Owns the windows of the loaded forms and keeps them in a map from form to window. Loading a form
 * makes a window; unloading detaches and hides it at once but deletes it only later, by way of
 * parked_ and closing_, because its handlers may still be running. The windows are held by
 * QPointer, since Qt can delete an owned window together with its owner.
 */
#include "platform/qt/qt_front_end.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "platform/dosfs/dos_error.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_views.h"

namespace zx::qt {

QtFrontEnd::QtFrontEnd(forms::Application& app) : app_(&app), errors_(app.GetHost(), true) {
  // Must come before SetFrontEnd, which already builds windows for loaded forms.
  ApplyPrimaryScreen(app);
  app.SetFrontEnd(this);  // renders the forms already loaded
}

QtFrontEnd::~QtFrontEnd() {
  if (app_->GetFrontEnd() == this) app_->SetFrontEnd(nullptr);
  for (auto& [form, window] : windows_) {
    // Deleting the main window takes the windows it owns with it; their pointers are then null and
    // are passed over.
    if (window) {
      window->Detach();
      delete window.data();
    }
  }
  for (auto* list : {&parked_, &closing_}) {
    for (auto& window : *list) {
      if (window) delete window.data();
    }
  }
  delete parkTimer_;
}

void QtFrontEnd::OnFormLoaded(forms::Form& form) {
  auto it = windows_.find(&form);
  if (it != windows_.end() && it->second) return;
  windows_[&form] = new FormWindow(*this, form, OwnerOf(form));
}

QWidget* QtFrontEnd::OwnerOf(const forms::Form& form) const {
  // Every window belongs to the program's first, its main window.
  const std::vector<forms::Form*>& forms = app_->Forms();
  // The first form gets no owner, so it cannot become its own parent.
  if (forms.empty() || forms.front() == &form) return nullptr;
  return WindowOf(*forms.front());
}

void QtFrontEnd::OwnerTopmostChanged(const QWidget* owner) {
  for (auto& [form, window] : windows_)
    if (window && window->parentWidget() == owner) window->FollowOwner();
}

void QtFrontEnd::OnFormUnloaded(forms::Form& form) {
  auto it = windows_.find(&form);
  if (it == windows_.end()) return;
  QPointer<FormWindow> window = it->second;
  // The entry goes first, so WindowOf no longer finds the window while it is being hidden.
  windows_.erase(it);
  if (!window) return;
  window->Detach();
  window->hide();
  QtHost::WakeModalLoops();
  parked_.push_back(window);
  DeleteClosedWindows();
  CheckEnded();
}

void QtFrontEnd::DeleteClosedWindows() {
  if (QtHost::NestedLoops() > 0) {
    // Deleted from inside a modal loop, a window whose handler opened that loop would be gone
    // when the handler goes on: wait for the loop to end.
    if (!parkTimer_) {
      parkTimer_ = new QTimer;
      parkTimer_->setInterval(200);
      QObject::connect(parkTimer_, &QTimer::timeout, [this] { DeleteClosedWindows(); });
    }
    parkTimer_->start();
    return;
  }
  if (parkTimer_) parkTimer_->stop();
  // The unload may run inside one of the window's own event handlers: delete it later.
  for (auto& window : parked_) {
    if (!window) continue;
    window->deleteLater();
    // Remembered until Qt really deletes it, so the destructor can delete windows whose turn had
    // not come.
    closing_.push_back(window);
  }
  parked_.clear();
  closing_.erase(std::remove_if(closing_.begin(), closing_.end(), [](const auto& w) { return !w; }),
                 closing_.end());
}

QWidget* QtFrontEnd::WindowOf(const forms::Form& form) const {
  auto it = windows_.find(&form);
  return it == windows_.end() ? nullptr : it->second.data();
}

QWidget* QtFrontEnd::WidgetOf(const forms::Control& control) const {
  FormWindow* window = static_cast<FormWindow*>(WindowOf(control.Owner()));
  return window ? window->WidgetOf(control) : nullptr;
}

void QtFrontEnd::ReportError(const std::exception& e) { errors_.Report(e); }

void QtFrontEnd::CheckEnded() {
  if (!ended_) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [ended = ended_] {
        if (ended()) QCoreApplication::quit();
      },
      Qt::QueuedConnection);
}

}  // namespace zx::qt
