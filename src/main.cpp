// Chooses the face (the desktop's windows or the terminal's cells), builds the platform with its
// host and starts the program.
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <unistd.h>

#include <clocale>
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
#include "platform/system/windows_api.h"
#include "platform/tty/tty_front_end.h"
#include "platform/tty/tty_host.h"
#include "platform/tty/tty_screen.h"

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

const char* const kNoFace =
    "zandorix: no display found (set DISPLAY or WAYLAND_DISPLAY, or run under Xvfb) and no terminal "
    "to draw in (standard input and output are not a terminal)";
const char* const kNoTerminal = "zandorix: --tty needs a terminal on standard input and output";

const char* const kUsage =
    "Usage: zandorix [--tty | --gui] [--help | --version]\n"
    "A two-pane file manager with drive letters and DOS attributes.\n"
    "\n"
    "  --tty       draw the windows in the terminal (needs no display)\n"
    "  --gui       open the windows on the desktop\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Without --tty or --gui the windows go to the desktop when a display is reachable\n"
    "(DISPLAY or WAYLAND_DISPLAY), else to the terminal when standard input and output are one.\n"
    "\n"
    "State lives in $ZANDORIX_PREFIX, else $XDG_DATA_HOME/zandorix (~/.local/share/zandorix):\n"
    "the drive table 'drives', the program table 'programs' and drive C: with\n"
    "C:\\WINDOWS\\Config.cfg. See zandorix(1).\n";

bool DisplayReachable() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The terminal face: curses on standard input and output, no Qt display at all.
int RunInTerminal() {
  std::setlocale(LC_ALL, "");
  try {
    // The terminal first: a terminal it cannot use leaves nothing written.
    zx::tty::Screen screen(stdout, stdin);
    zx::dosfs::Disk disk(zx::dosfs::Disk::DefaultPrefix());
    zx::tty::TtyHost host;
    // Pictures are decoded by the desktop face's reader, which needs no display.
    zx::qt::QtHost pictures;
    host.SetPictureDecoder([&pictures](const std::string& path) { return pictures.LoadPicture(path); });
    zx::forms::Application app(host);
    zx::tty::TtyFrontEnd front(app, host, screen);
    zx::sys::WindowsApi windows(app, disk);
    // The editor, the shell and the companions run in this terminal.
    windows.Starter().UseTerminal(&host);
    windows.Starter().Install();
    zx::app::Program program(app, disk, windows);
    front.SetEndCheck([&program] { return program.Ended(); });
    program.Start();
    if (program.Ended()) return 0;
    host.Run();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zandorix: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  enum class Face { kChoose, kDesktop, kTerminal } face = Face::kChoose;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tty") == 0) {
      face = Face::kTerminal;
      continue;
    }
    if (std::strcmp(argv[i], "--gui") == 0) {
      face = Face::kDesktop;
      continue;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zandorix %s\n", ZX_VERSION);
      return 0;
    }
    // Anything else is the window system's (-platform, -display, ...), for Qt to take.
  }
  const bool terminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  if (face == Face::kChoose) {
    if (DisplayReachable()) {
      face = Face::kDesktop;
    } else if (terminal) {
      face = Face::kTerminal;
    } else {
      std::fprintf(stderr, "%s\n", kNoFace);
      return 1;
    }
  }
  if (face == Face::kTerminal) {
    if (!terminal) {
      std::fprintf(stderr, "%s\n", kNoTerminal);
      return 1;
    }
    return RunInTerminal();
  }
  if (!DisplayReachable()) {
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
