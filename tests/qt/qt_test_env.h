#pragma once
// The QApplication of the Qt tests (offscreen) and small helpers to drive it.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace zx::test {

// Lets Qt run until `done` holds or a generous deadline passes; returns whether it held.
// A wait, never a timing assertion.
inline bool WaitUntil(const std::function<bool()>& done, int deadlineMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > deadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace zx::test
