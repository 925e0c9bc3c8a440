#pragma once
// The QApplication of the Qt tests (offscreen) and small helpers to drive it.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWidget>
#include <QWindow>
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

// Where the style puts a part of the bar (an arrow, the thumb, a page area) for its state now.
inline QRect PartOf(const QScrollBar& bar, QStyle::SubControl part) {
  QStyleOptionSlider opt;
  opt.initFrom(&bar);
  opt.subControls = QStyle::SC_All;
  opt.orientation = bar.orientation();
  if (bar.orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
  opt.minimum = bar.minimum();
  opt.maximum = bar.maximum();
  opt.sliderPosition = bar.sliderPosition();
  opt.sliderValue = bar.value();
  opt.singleStep = bar.singleStep();
  opt.pageStep = bar.pageStep();
  return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, &bar);
}

// What the window last put on the screen where `w` is equals what `w` draws for its state now:
// nothing of it was left stale. The offscreen screen grabs the window's backing store.
inline bool ShownAsDrawn(QWidget& w) {
  const auto same = [&] {
    QWidget* top = w.window();
    const QRect at(w.mapTo(top, QPoint(0, 0)), w.size());
    const QImage shown = top->windowHandle()
                             ->screen()
                             ->grabWindow(top->winId())
                             .toImage()
                             .copy(at)
                             .convertToFormat(QImage::Format_RGB32);
    return shown == w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  // Painting comes when the loop gets to it.
  return WaitUntil(same, 2000);
}

}  // namespace zx::test
