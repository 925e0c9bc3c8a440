// Builds the platform with the Qt host and starts the program.
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/program.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/qt/qt_front_end.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_session.h"
#include "platform/system/windows_api.h"

namespace {

const char* const kNoDisplay =
    "zandorix: no display found (set DISPLAY or WAYLAND_DISPLAY, or run under Xvfb)";

// While the window system is being reached, Qt's own complaints stay quiet; if it gives up
// for good, one clear line is printed instead of its report and abort.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", kNoDisplay);
    std::_Exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "%s\n", kNoDisplay);
    return 1;
  }

  QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
  QApplication qapp(argc, argv);
  qInstallMessageHandler(previous);
  QApplication::setApplicationName(QStringLiteral("zandorix"));
  // The program ends when it says so, not when its last window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  // One look on every desktop, so that the program's colours read as they should.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) {
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
  }

  try {
    zx::dosfs::Disk disk(zx::dosfs::Disk::DefaultPrefix());
    zx::qt::QtHost host;
    zx::forms::Application app(host);
    zx::qt::QtFrontEnd front(app);
    zx::sys::WindowsApi windows(app, disk);
    zx::qt::QtSystemInfo machine;
    zx::qt::QtSessionManager session;
    windows.UseSystemInfo(&machine);
    windows.UseSessionManager(&session);
    // The stub files and the program table are in place before anything can be opened.
    windows.Starter().Install();
    zx::app::Program program(app, disk, windows);
    front.SetEndCheck([&program] { return program.Ended(); });
    program.Start();
    if (program.Ended()) return 0;
    QApplication::exec();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zandorix: %s\n", e.what());
    return 1;
  }
}
