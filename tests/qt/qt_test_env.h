#pragma once
// The QApplication of the Qt tests (offscreen) and small helpers to drive it.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace zx::test {

// Lets Qt run until `done` holds or a generous deadline passes; returns whether it held.
// A wait, never a timing assertion.
inline bool WaitUntil(const std::function<bool()>& done, int deadlineMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > deadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs `action` on the modal dialog (message box, input box, modal form) once it is up.
inline void OnDialog(std::function<void(QWidget&)> action) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    action(*dialog);
  });
  poll->start();
}

inline void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace zx::test
