// Builds the platform with the Qt host and starts the program.
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/program.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_front_end.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_session.h"
#include "platform/system/share_mounter.h"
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

const char* const kUsage =
    "Usage: zandorix [--help | --version | --list-drives]\n"
    "A two-pane file manager with drive letters and DOS attributes.\n"
    "\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "  --list-drives  print the drive table (letter, host folder, kind, label) and exit\n"
    "\n"
    "State lives in $ZANDORIX_PREFIX, else $XDG_DATA_HOME/zandorix (~/.local/share/zandorix):\n"
    "the drive table 'drives', the program table 'programs' and drive C: with\n"
    "C:\\WINDOWS\\Config.cfg. See zandorix(1).\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zandorix %s\n", ZX_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--list-drives") == 0) {
      try {
        zx::dosfs::Disk disk(zx::dosfs::Disk::DefaultPrefix());
        disk.FollowMounts();
        std::fputs(zx::dosfs::DescribeDrives(disk.Drives()).c_str(), stdout);
        return 0;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "zandorix: %s\n", e.what());
        return 1;
      }
    }
    // Anything else is the window system's (-platform, -display, ...), for Qt to take.
  }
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
    zx::sys::ShareMounter mounter;
    zx::dosfs::Disk disk(zx::dosfs::Disk::DefaultPrefix());
    disk.Drives().UseMounter(&mounter);
    disk.FollowMounts();
    zx::qt::QtHost host;
    zx::forms::Application app(host);
    zx::qt::QtFrontEnd front(app);
    zx::sys::WindowsApi windows(app, disk);
    zx::qt::QtDesktop desktop;
    windows.UseDesktop(&desktop);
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
