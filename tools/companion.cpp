#include "companion.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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

// Inside the terminal window: tells the waiting process that we run, and later how it ended.
int RunInner(const std::string& fifo, std::vector<std::string>& args,
             const std::function<int(std::vector<std::string>&)>& body) {
  int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) WriteFd(fd, "+\n");
  int rc = body(args);
  if (fd >= 0) {
    WriteFd(fd, std::to_string(rc) + "\n");
    ::close(fd);
  }
  if (rc >= kWarnings) Terminal::WaitForKey();
  return rc;
}

bool WantsTerminalWindow() {
  if (Terminal::Present()) return false;
  const char* style = std::getenv("ZANDORIX_WINDOW_STYLE");
  if (style && std::strcmp(style, "hidden") == 0) return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Starts the terminal running us; nullopt when that did not work out (the caller runs here).
std::optional<int> RunInTerminal(const std::vector<std::string>& terminal,
                                 const std::vector<std::string>& args) {
  std::string self = OwnExecutable();
  if (self.empty()) return std::nullopt;
  const char* tmp = std::getenv("TMPDIR");
  std::string dirTemplate = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zx-companion-XXXXXX";
  std::vector<char> dirBuf(dirTemplate.begin(), dirTemplate.end());
  dirBuf.push_back('\0');
  if (!::mkdtemp(dirBuf.data())) return std::nullopt;
  std::string dir = dirBuf.data();
  std::string fifo = dir + "/done";
  auto cleanup = [&] {
    ::unlink(fifo.c_str());
    ::rmdir(dir.c_str());
  };
  if (::mkfifo(fifo.c_str(), 0600) != 0) {
    cleanup();
    return std::nullopt;
  }
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    cleanup();
    return std::nullopt;
  }
  std::vector<std::string> words = terminal;
  words.push_back(self);
  words.push_back("--zx-done");
  words.push_back(fifo);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    ::close(fd);
    cleanup();
    return std::nullopt;
  }

  // Some terminals hand the program to a server and end at once; so the program's own report
  // through the pipe says when it has ended, and the terminal's exit only says that it failed.
  bool connected = false, terminalGone = false;
  std::string data;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (!terminalGone) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        terminalGone = true;
        if (!connected && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) break;
      }
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 200);
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<std::size_t>(n));
      connected = true;
      continue;
    }
    if (n == 0 && connected) break;  // the program has closed its end
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!connected && std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) break;
  }
  ::close(fd);
  if (!terminalGone) {
    int status = 0;
    if (!connected) ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
  }
  cleanup();
  if (!connected) return std::nullopt;
  // The last line is the exit code; a program that died without one failed.
  std::size_t end = data.find_last_not_of('\n');
  if (end == std::string::npos) return kFailed;
  std::size_t begin = data.find_last_of('\n', end);
  std::string last = data.substr(begin == std::string::npos ? 0 : begin + 1,
                                 end + 1 - (begin == std::string::npos ? 0 : begin + 1));
  if (last == "+" || last.empty()) return kFailed;
  return std::atoi(last.c_str());
}

}  // namespace

bool Terminal::Present() { return ::isatty(0) == 1; }

std::optional<std::string> Terminal::ReadLine(std::string_view prompt) {
  if (!Present()) return std::nullopt;
  std::fflush(stdout);
  WriteFd(2, prompt);
  return ReadLineFromTty();
}

std::optional<std::string> Terminal::ReadSecret(std::string_view prompt) {
  if (!Present()) return std::nullopt;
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

void Terminal::WaitForKey() {
  if (!Present()) return;
  std::fflush(stdout);
  WriteFd(2, "Press any key to close this window.");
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
    std::string fifo = args[1];
    args.erase(args.begin(), args.begin() + 2);
    return RunInner(fifo, args, body);
  }
  if (!terminal.empty() && WantsTerminalWindow())
    if (std::optional<int> rc = RunInTerminal(terminal, args)) return *rc;
  return body(args);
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

std::optional<std::time_t> ParseExtTime(const std::uint8_t* data, std::uint16_t len) {
  if (!data || len < 5 || !(data[0] & 1)) return std::nullopt;
  std::uint32_t t = static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8 |
                    static_cast<std::uint32_t>(data[3]) << 16 | static_cast<std::uint32_t>(data[4]) << 24;
  return static_cast<std::time_t>(t);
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

void Warn(const std::string& text) {
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace zx::tools
