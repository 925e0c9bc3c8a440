// Chooses the face (the desktop's windows or the terminal's cells), builds the platform with its
// host and starts the program.
#include <unistd.h>

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "app/hub.h"
#include "desk/program.h"
#include "platform/dosfs/disk.h"
#include "platform/forms/application.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/qt_front_end.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_session.h"
#include "platform/system/share_mounter.h"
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

const char* const kUsageLine = "Usage: zandorix [--tty | --gui] [-h | --help | --version | --list-drives]\n";

const char* const kAbout =
    "A two-pane file manager with drive letters and DOS attributes.\n"
    "\n"
    "%s\n"
    "Without --tty or --gui the windows go to the desktop when a display is reachable\n"
    "(DISPLAY or WAYLAND_DISPLAY), else to the terminal when standard input and output are one.\n"
    "\n"
    "State lives in $ZANDORIX_PREFIX, else $XDG_DATA_HOME/zandorix (~/.local/share/zandorix):\n"
    "the drive table 'drives', the program table 'programs' and drive C: with\n"
    "C:\\WINDOWS\\Config.cfg. See zandorix(1).\n";

// Exit statuses, as the manual page lists them.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // no display or terminal, or the program could not start
constexpr int kExitUsage = 2;    // an option the program does not know

// What an option does: prints and ends the program with a status, or sets something and lets
// it go on (nullopt).
using OptionAction = std::optional<int> (*)();

struct Option {
  const char* shortName;  // nullptr when there is none
  const char* longName;
  const char* help;
  OptionAction action;
};

// Where the windows go: chosen by --tty or --gui, else by what is reachable.
enum class Face { kChoose, kDesktop, kTerminal };
Face chosenFace = Face::kChoose;

std::optional<int> PrintHelp();
std::optional<int> PrintVersion();
std::optional<int> ListDrives();

// Every option the program takes; one line each.
const Option kOptions[] = {
    {nullptr, "--tty", "draw the windows in the terminal (needs no display)",
     []() -> std::optional<int> {
       chosenFace = Face::kTerminal;
       return std::nullopt;
     }},
    {nullptr, "--gui", "open the windows on the desktop",
     []() -> std::optional<int> {
       chosenFace = Face::kDesktop;
       return std::nullopt;
     }},
    {"-h", "--help", "print this text and exit", PrintHelp},
    {nullptr, "--version", "print the version and exit", PrintVersion},
    {nullptr, "--list-drives", "print the drive table (letter, host folder, kind, label) and exit",
     ListDrives},
};

std::optional<int> PrintHelp() {
  std::string table;
  for (const Option& o : kOptions) {
    std::string names = o.shortName ? std::string(o.shortName) + ", " + o.longName : o.longName;
    table += "  " + names + std::string(names.size() < 14 ? 14 - names.size() : 1, ' ') + o.help + "\n";
  }
  std::fputs(kUsageLine, stdout);
  std::printf(kAbout, table.c_str());
  return kExitOk;
}

std::optional<int> PrintVersion() {
  std::printf("zandorix %s\n", ZX_VERSION);
  return kExitOk;
}

std::optional<int> ListDrives() {
  try {
    zx::dosfs::Disk disk(zx::dosfs::Disk::DefaultPrefix());
    disk.FollowMounts();
    std::fputs(zx::dosfs::DescribeDrives(disk.Drives()).c_str(), stdout);
    return kExitOk;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zandorix: %s\n", e.what());
    return kExitFailure;
  }
}

// Runs the options in order; a status when the program is to end with it.
std::optional<int> TakeOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const Option* found = nullptr;
    for (const Option& o : kOptions)
      if ((o.shortName && std::strcmp(argv[i], o.shortName) == 0) || std::strcmp(argv[i], o.longName) == 0)
        found = &o;
    if (!found) {
      std::fprintf(stderr, "zandorix: unknown option '%s'\n%s", argv[i], kUsageLine);
      return kExitUsage;
    }
    if (std::optional<int> status = found->action()) return status;
  }
  return std::nullopt;
}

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
    zx::sys::ShareMounter mounter;
    zx::dosfs::Disk disk(zx::dosfs::Disk::DefaultPrefix());
    disk.Drives().UseMounter(&mounter);
    disk.FollowMounts();
    zx::tty::TtyHost host;
    // sshfs asks for a password in this terminal.
    mounter.UseTerminal(&host);
    // Pictures are decoded by the desktop face's reader, which needs no display.
    zx::qt::QtHost pictures;
    host.SetPictureDecoder([&pictures](const std::string& path) { return pictures.LoadPicture(path); });
    zx::forms::Application app(host);
    zx::tty::TtyFrontEnd front(app, host, screen);
    zx::sys::WindowsApi windows(app, disk);
    // The editor, the shell and the companions run in this terminal.
    windows.Starter().UseTerminal(&host);
    windows.Starter().Install();
    zx::app::Program program(app, disk, windows, zx::app::NewMainWindow);
    front.SetEndCheck([&program] { return program.Ended(); });
    program.Start();
    if (program.Ended()) return kExitOk;
    host.Run();
    return kExitOk;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zandorix: %s\n", e.what());
    return kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = TakeOptions(argc, argv)) return *status;
  const bool terminal = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
  if (chosenFace == Face::kChoose) {
    if (DisplayReachable()) {
      chosenFace = Face::kDesktop;
    } else if (terminal) {
      chosenFace = Face::kTerminal;
    } else {
      std::fprintf(stderr, "%s\n", kNoFace);
      return kExitFailure;
    }
  }
  if (chosenFace == Face::kTerminal) {
    if (!terminal) {
      std::fprintf(stderr, "%s\n", kNoTerminal);
      return kExitFailure;
    }
    return RunInTerminal();
  }
  if (!DisplayReachable()) {
    std::fprintf(stderr, "%s\n", kNoDisplay);
    return kExitFailure;
  }

  // Qt sees no argument of ours: every one was taken above.
  int qtArgc = 1;
  QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
  QApplication qapp(qtArgc, argv);
  qInstallMessageHandler(previous);
  QApplication::setApplicationName(QStringLiteral("zandorix"));
  // The window belongs to the desktop entry, so that docks show them as one.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.zandorix.Zandorix"));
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
    // The window goes on while a share's engine runs.
    disk.Drives().MountInBackground(true);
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
    zx::app::Program program(app, disk, windows, zx::app::NewMainWindow);
    front.SetEndCheck([&program] { return program.Ended(); });
    program.Start();
    if (program.Ended()) return kExitOk;
    QApplication::exec();
    return kExitOk;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zandorix: %s\n", e.what());
    return kExitFailure;
  }
}
