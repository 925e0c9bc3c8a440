#include "companion.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "desktop_dialogs.h"
#include "platform/dosfs/program_path.h"
#include "platform/dosfs/wildcard.h"

extern char** environ;

namespace zx::tools {

namespace {

void WriteFd(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ReadLineFromTty() {
  std::string line;
  for (;;) {
    char c;
    ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return line;
}

std::string OwnExecutable() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// Started from the desktop with no terminal: the password is asked for, and the report shown,
// in windows instead (desktop_dialogs.h). What was warned about is kept for that report.
bool gDesktop = false;
bool gDesktopQuestionsOff = false;
bool gReportAsked = false;  // shown even after a run that went well
std::string gTitle;
std::mutex gReportLock;
std::string gReport;

// "Pkzip" for /usr/libexec/zandorix/pkzip.
std::string TitleOf(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  std::size_t cut = name.find_last_of('/');
  if (cut != std::string::npos) name.erase(0, cut + 1);
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

constexpr const char* kPrivatePrefix = "zx-companion-";

// Inside the terminal window: makes the report file new in the waiting process's private folder
// and holds a lock on it while the program runs; the last line says how it ended. Nothing that
// exists already is ever written, and nothing outside such a folder.
int RunInner(const std::string& doneFile, std::vector<std::string>& args,
             const std::function<int(std::vector<std::string>&)>& body) {
  std::size_t cut = doneFile.find_last_of('/');
  std::string dir = cut == std::string::npos || cut == 0 ? std::string() : doneFile.substr(0, cut);
  std::string leaf = cut == std::string::npos ? std::string() : doneFile.substr(cut + 1);
  std::size_t dirLeaf = dir.find_last_of('/');
  bool named = !dir.empty() && dir[0] == '/' && !leaf.empty() && leaf != "." && leaf != ".." &&
               dir.compare(dirLeaf + 1, std::strlen(kPrivatePrefix), kPrivatePrefix) == 0;
  int dirFd = named ? ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  struct stat st {};
  if (dirFd < 0 || ::fstat(dirFd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    if (dirFd >= 0) ::close(dirFd);
    Warn("--zx-done names no private folder of this program: " + Printable(doneFile));
    return kUsage;
  }
  const std::string part = leaf + ".part";
  // Made under a name of its own, locked, then linked to its real name, which never replaces:
  // the waiting process never sees it unlocked before the program has ended.
  int fd = ::openat(dirFd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int why = errno;
  if (fd >= 0) {
    if (::flock(fd, LOCK_EX) != 0 || ::linkat(dirFd, part.c_str(), dirFd, leaf.c_str(), 0) != 0) {
      why = errno;
      ::close(fd);
      fd = -1;
    }
    ::unlinkat(dirFd, part.c_str(), 0);
  }
  ::close(dirFd);
  if (fd < 0) {
    Warn("--zx-done: can't make " + Printable(doneFile) + " new: " + std::strerror(why));
    return kUsage;
  }
  WriteFd(fd, "+\n");
  int rc = body(args);
  WriteFd(fd, std::to_string(rc) + "\n");
  if (rc >= kWarnings) Terminal::WaitForKey();
  ::close(fd);  // the lock goes with it: the waiting process reads the code
  return rc;
}

bool StartedByFileManager() {
  const char* style = std::getenv("ZANDORIX_WINDOW_STYLE");
  return style && *style && std::strcmp(style, "hidden") != 0;
}

bool WantsTerminalWindow() {
  if (Terminal::Present()) return false;
  const char* style = std::getenv("ZANDORIX_WINDOW_STYLE");
  if (style && std::strcmp(style, "hidden") == 0) return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The last line of the report is the exit code; a program that died without one failed.
int ReportedCode(const std::string& data) {
  std::size_t end = data.find_last_not_of('\n');
  if (end == std::string::npos) return kFailed;
  std::size_t begin = data.find_last_of('\n', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::string last = data.substr(begin, end + 1 - begin);
  if (last.empty() || last.find_first_not_of("0123456789") != std::string::npos) return kFailed;
  return std::atoi(last.c_str());
}

// Whether the program in the window has ended (its lock on the report is gone), and what it
// wrote; the report is opened once it is there.
bool ProgramEnded(int dirFd, int& reportFd, std::string& data) {
  if (reportFd < 0) {
    reportFd = ::openat(dirFd, "done", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (reportFd < 0) return false;
  }
  if (::flock(reportFd, LOCK_SH | LOCK_NB) != 0) return false;
  char buf[256];
  ssize_t n;
  while ((n = ::pread(reportFd, buf, sizeof buf, static_cast<off_t>(data.size()))) > 0)
    data.append(buf, static_cast<std::size_t>(n));
  return true;
}

// Starts the terminal running us; nullopt when that did not work out (the caller runs here).
std::optional<int> RunInTerminal(const std::vector<std::string>& terminal,
                                 const std::vector<std::string>& args) {
  std::string self = OwnExecutable();
  if (self.empty() || terminal.empty()) return std::nullopt;
  // A program named without a folder is looked for on PATH's absolute entries only; one named
  // with a folder must be named in full.
  std::optional<std::string> program =
      terminal[0].find('/') == std::string::npos
          ? dosfs::FindProgram(terminal[0])
          : (terminal[0][0] == '/' ? std::optional<std::string>(terminal[0]) : std::nullopt);
  if (!program) return std::nullopt;
  const char* tmp = std::getenv("TMPDIR");
  std::string dirTemplate = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/" + kPrivatePrefix + "XXXXXX";
  std::vector<char> dirBuf(dirTemplate.begin(), dirTemplate.end());
  dirBuf.push_back('\0');
  if (!::mkdtemp(dirBuf.data())) return std::nullopt;
  std::string dir = dirBuf.data();
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  auto cleanup = [&] {
    if (dirFd >= 0) {
      ::unlinkat(dirFd, "done", 0);
      ::unlinkat(dirFd, "done.part", 0);
      ::close(dirFd);
    }
    ::rmdir(dir.c_str());
  };
  if (dirFd < 0) {
    cleanup();
    return std::nullopt;
  }
  std::vector<std::string> words = terminal;
  words.push_back(self);
  words.push_back("--zx-done");
  words.push_back(dir + "/done");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program->c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    cleanup();
    return std::nullopt;
  }

  // Some terminals hand the program to a server and end at once; so the program's own report
  // says when it has ended, and the terminal's exit only says that it failed.
  int reportFd = -1;
  bool ended = false, terminalGone = false;
  std::string data;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (!terminalGone) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        terminalGone = true;
        if (reportFd < 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0) &&
            !ProgramEnded(dirFd, reportFd, data))
          break;
      }
    }
    if ((ended = ProgramEnded(dirFd, reportFd, data))) break;
    if (reportFd < 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (reportFd >= 0) ::close(reportFd);
  if (!terminalGone) {
    int status = 0;
    if (!ended) ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
  }
  cleanup();
  if (!ended) return std::nullopt;
  return ReportedCode(data);
}

}  // namespace

bool Terminal::Present() { return ::isatty(0) == 1; }

std::optional<std::string> Terminal::ReadLine(std::string_view prompt) {
  if (!Present()) {
    // On the desktop a question cancelled once is not asked again: the rest are answered as
    // without a terminal.
    if (!gDesktop || gDesktopQuestionsOff) return std::nullopt;
    std::optional<std::string> line = DesktopLine(gTitle, prompt);
    if (!line) gDesktopQuestionsOff = true;
    return line;
  }
  std::fflush(stdout);
  WriteFd(2, prompt);
  return ReadLineFromTty();
}

std::optional<std::string> Terminal::ReadSecret(std::string_view prompt) {
  if (!Present()) return gDesktop ? DesktopSecret(gTitle, prompt) : std::nullopt;
  std::fflush(stdout);
  // Echo goes off (and what was typed ahead is dropped) before the prompt shows, so that
  // nothing typed after it is lost or seen.
  termios old{};
  bool restore = ::tcgetattr(0, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(0, TCSAFLUSH, &quiet);
  }
  WriteFd(2, prompt);
  std::optional<std::string> line = ReadLineFromTty();
  if (restore) ::tcsetattr(0, TCSANOW, &old);
  return line;
}

void Terminal::WaitForKey(std::string_view prompt) {
  if (!Present()) return;
  std::fflush(stdout);
  WriteFd(2, prompt);
  termios old{};
  bool restore = ::tcgetattr(0, &old) == 0;
  if (restore) {
    termios raw = old;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(0, TCSANOW, &raw);
  }
  char c;
  while (::read(0, &c, 1) < 0 && errno == EINTR) {
  }
  if (restore) ::tcsetattr(0, TCSANOW, &old);
  WriteFd(2, "\n");
}

int RunCompanion(int argc, char** argv, const std::function<int(std::vector<std::string>&)>& body) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> terminal;
  if (!args.empty() && args[0].rfind("--terminal=", 0) == 0) {
    std::size_t n = static_cast<std::size_t>(std::strtoul(args[0].c_str() + 11, nullptr, 10));
    n = std::min(n, args.size() - 1);
    terminal.assign(args.begin() + 1, args.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    args.erase(args.begin(), args.begin() + 1 + static_cast<std::ptrdiff_t>(n));
  }
  if (args.size() >= 2 && args[0] == "--zx-done") {
    std::string doneFile = args[1];
    args.erase(args.begin(), args.begin() + 2);
    return RunInner(doneFile, args, body);
  }
  if (!terminal.empty() && WantsTerminalWindow())
    if (std::optional<int> rc = RunInTerminal(terminal, args)) return *rc;
  gDesktop = DesktopDialogsWanted();
  gTitle = TitleOf(argc > 0 ? argv[0] : nullptr);
  int rc = body(args);
  // Started by the file manager in its own terminal (the terminal face), which takes the screen
  // back as soon as we end: what went wrong stays there until a key is pressed.
  if (rc >= kWarnings && !gDesktop && Terminal::Present() && StartedByFileManager())
    Terminal::WaitForKey("Press any key to go back.");
  if (gDesktop && (rc >= kWarnings || gReportAsked)) {
    std::string report;
    {
      std::lock_guard<std::mutex> lock(gReportLock);
      report = gReport;
    }
    if (!report.empty())
      DesktopReport(gTitle, report,
                    rc >= kFailed     ? ReportKind::kRunFailed
                    : rc >= kWarnings ? ReportKind::kRunWarned
                                      : ReportKind::kRunDone);
  }
  return rc;
}

bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string MakeUtf8(std::string_view s) {
  if (IsUtf8(s)) return std::string(s);
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    // Take the longest valid sequence at i, else one byte as "_".
    std::size_t len = 0;
    for (std::size_t l = 1; l <= 4 && i + l <= s.size(); ++l)
      if (IsUtf8(s.substr(i, l))) len = l;
    if (len == 0) {
      out += '_';
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string ExtTimeField(std::time_t mtime) {
  std::uint32_t t = static_cast<std::uint32_t>(mtime);
  std::string f(5, '\0');
  f[0] = 1;  // modification time present
  for (std::size_t k = 0; k < 4; ++k) f[1 + k] = static_cast<char>((t >> (8 * k)) & 0xFF);
  return f;
}

std::optional<std::time_t> ParseExtTime(const std::uint8_t* data, std::uint16_t len, std::time_t dosTime) {
  if (!data || len < 5 || !(data[0] & 1)) return std::nullopt;
  std::uint32_t t = static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8 |
                    static_cast<std::uint32_t>(data[3]) << 16 | static_cast<std::uint32_t>(data[4]) << 24;
  // Signed, as the field was defined (a file from before 1970), unless the DOS time says the
  // file is from after January 2038, where writers go on counting without a sign.
  constexpr std::time_t kSignedEnd = 0x7FFFFFFF;
  if ((t & 0x80000000u) && dosTime < kSignedEnd)
    return static_cast<std::time_t>(static_cast<std::int32_t>(t));
  return static_cast<std::time_t>(t);
}

namespace {
// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kNtfsEpochTicks = 116444736000000000ull;

void Put64(std::string& s, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

std::uint64_t Ticks(const timespec& t) {
  if (t.tv_sec < -static_cast<std::time_t>(kNtfsEpochTicks / 10000000)) return 0;
  return kNtfsEpochTicks +
         static_cast<std::uint64_t>(static_cast<std::int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100);
}
}  // namespace

std::string NtfsTimeField(const timespec& mtime, const timespec& atime) {
  std::string f(4, '\0');                   // reserved
  f += std::string("\x01\x00\x18\x00", 4);  // attribute 1, 24 bytes: three times
  Put64(f, Ticks(mtime));
  Put64(f, Ticks(atime));
  Put64(f, Ticks(mtime));  // creation: the host keeps none we can rely on
  return f;
}

std::optional<timespec> ParseNtfsMtime(const std::uint8_t* data, std::uint16_t len) {
  if (!data) return std::nullopt;
  std::size_t at = 4;
  while (at + 4 <= len) {
    unsigned tag = data[at] | static_cast<unsigned>(data[at + 1]) << 8;
    unsigned size = data[at + 2] | static_cast<unsigned>(data[at + 3]) << 8;
    at += 4;
    if (at + size > len) break;
    if (tag == 1 && size >= 8) {
      std::uint64_t ticks = 0;
      for (int k = 7; k >= 0; --k) ticks = ticks << 8 | data[at + static_cast<std::size_t>(k)];
      if (ticks == 0 || ticks > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      // Before 1970 too: the seconds are rounded down, so that the nanoseconds stay positive.
      std::int64_t since = static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(kNtfsEpochTicks);
      std::int64_t sec = since / 10000000, rest = since % 10000000;
      if (rest < 0) {
        rest += 10000000;
        --sec;
      }
      timespec t{};
      t.tv_sec = static_cast<std::time_t>(sec);
      t.tv_nsec = static_cast<long>(rest) * 100;
      return t;
    }
    at += size;
  }
  return std::nullopt;
}

std::string Printable(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  auto hex = [&](const char* lead, unsigned v) {
    out += lead;
    out += kHex[(v >> 4) & 15];
    out += kHex[v & 15];
  };
  std::size_t i = 0;
  while (i < name.size()) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
      hex("\\x", c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t len = 0;
    for (std::size_t l = 2; l <= 4 && i + l <= name.size() && len == 0; ++l)
      if (IsUtf8(name.substr(i, l))) len = l;
    if (len == 0) {
      hex("\\x", c);
      ++i;
    } else if (len == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0) {
      hex("\\u00", static_cast<unsigned char>(name[i + 1]));  // C1 controls (CSI and the rest)
      i += 2;
    } else {
      out.append(name.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::optional<int> ParseSwitches(const std::vector<std::string>& args, const SwitchRules& rules,
                                 Switches& out) {
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  for (const std::string& a : args) {
    if (a.empty()) {
      Warn(std::string("An empty word is neither a switch nor a name.\n") + rules.help);
      return kUsage;
    }
    if (a.size() < 2 || a[0] != '-') {
      out.names.push_back(a);
      continue;
    }
    if (a == "-h" || a == "-?" || a == "--help") {
      std::fputs(rules.help, stdout);
      return kOk;
    }
    if (std::find(rules.ignored.begin(), rules.ignored.end(), a) != rules.ignored.end()) continue;
    if (a.size() == 3 && lower(a[1]) == 'e' && rules.eChoices.find(lower(a[2])) != std::string_view::npos) {
      out.eChoice = lower(a[2]);
      continue;
    }
    std::string letters;
    for (std::size_t i = 1; i < a.size(); ++i) letters += lower(a[i]);
    if (letters.find_first_not_of(rules.letters) != std::string::npos) {
      Warn("Unknown switch " + Printable(a) + "\n" + rules.help);
      return kUsage;
    }
    out.letters += letters;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> FreeBytes(int dirFd) {
  struct statvfs v {};
  if (::fstatvfs(dirFd, &v) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

std::uint64_t FreeMargin(int dirFd) {
  struct statvfs v {};
  if (::fstatvfs(dirFd, &v) != 0) return 0;
  std::uint64_t total = static_cast<std::uint64_t>(v.f_blocks) * v.f_frsize;
  return std::min<std::uint64_t>(64ull << 20, total / 20);
}

bool MatchMask(std::string_view name, std::string_view mask) { return dosfs::MatchOne(name, mask); }
bool HasWildcards(std::string_view s) { return dosfs::HasWildcards(s); }

void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

void SayAsked(const std::string& text) {
  if (gDesktop) {
    std::lock_guard<std::mutex> lock(gReportLock);
    gReport += text + "\n";
    gReportAsked = true;
  }
  Say(text);
}

void Warn(const std::string& text) {
  if (gDesktop) {
    std::lock_guard<std::mutex> lock(gReportLock);
    gReport += text + "\n";
  }
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace zx::tools
