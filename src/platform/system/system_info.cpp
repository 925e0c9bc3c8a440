/*
 * Answers questions about the machine and the desktop session from kernel text under /proc, the
 * logind session file, the clocks, the environment, the C locale and, for some desktops, the
 * gsettings command. The virtual methods fetch the raw text, and static parsers that work on plain
 * strings interpret the session file, the processor text and the mouse settings. A file that
 * cannot be read arrives as an empty string, which leads to the same fallback as a missing entry.
 * Nothing is cached, so each call asks again.
 */
#include "platform/system/system_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/system/host_process.h"
#include "platform/system/program_table.h"

namespace zx::sys {

namespace {

// Fills a buffer of the full limit and cuts it to what arrived, because files under /proc report
// no useful size. Reaching the end early sets the stream's fail state, but gcount still holds the
// bytes read.
std::string ReadText(const std::string& path, std::size_t limit = 1 << 20) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// An unset variable and an empty one look the same to callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Runs a program found on an absolute PATH entry (never "." or an empty entry, which would
// run whatever lies in the current folder) with a fixed argument vector and returns what it
// printed; nullopt when it could not run, failed or hung.
std::optional<std::string> Capture(const std::vector<std::string>& argv) {
  // Only two callbacks are set. The others stay empty, and calling an empty std::function throws,
  // so a lookup that comes to need another must have it set here.
  HostView host;
  host.getEnv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  host.isExecutable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  std::optional<std::string> program = FindOnHostPath(host, argv.at(0));
  if (!program) return std::nullopt;
  return RunForOutput(*program, argv, 4096, 3000);
}

constexpr bool kX86 =
#if defined(__x86_64__) || defined(__i386__)
    true;
#else
    false;
#endif

}  // namespace

// Counts the entries of /proc whose names start with a digit, which are the processes, and keeps
// those owned by the real user id. Gives 0 when /proc cannot be opened.
int SystemInfo::RunningTasks() {
  DIR* d = opendir("/proc");
  if (!d) return 0;
  const uid_t me = getuid();
  int count = 0;
  while (dirent* e = readdir(d)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    struct stat st;
    // A process that ended since readdir makes fstatat fail and is simply not counted.
    if (fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me) ++count;
  }
  closedir(d);
  return count;
}

// The first MONOTONIC= line decides. "MONOTONIC=5000000" gives 5000000, read from offset 10, the
// length of the prefix; zero or no digits gives nullopt, and the caller then falls back to the
// machine's uptime.
std::optional<std::uint64_t> SystemInfo::SessionStartMicros(const std::string& sessionFile) {
  std::istringstream in(sessionFile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MONOTONIC=", 0) != 0) continue;
    char* end = nullptr;
    unsigned long long v = std::strtoull(line.c_str() + 10, &end, 10);
    if (end == line.c_str() + 10 || v == 0) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

std::uint64_t SystemInfo::MillisecondsSinceStart() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Kept in microseconds on CLOCK_MONOTONIC to match the session file: a start of 5000000 and a
  // present of 65000000 give 60000 ms.
  const std::uint64_t nowMicros =
      static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  // The desktop session as logind keeps it; its id is a plain name, never a path.
  std::string id = Env("XDG_SESSION_ID");
  bool plain = !id.empty() && id.size() < 64;
  for (char c : id) plain = plain && std::isalnum(static_cast<unsigned char>(c));
  if (plain) {
    // A start later than now is rejected, since the unsigned subtraction would wrap to a huge
    // time.
    if (auto start = SessionStartMicros(ReadText("/run/systemd/sessions/" + id, 64 * 1024));
        start && *start <= nowMicros)
      return (nowMicros - *start) / 1000u;
  }
  // The machine: CLOCK_BOOTTIME counts suspended time as the machine's uptime does.
  timespec boot{};
  if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0) boot = now;
  return static_cast<std::uint64_t>(boot.tv_sec) * 1000u +
         static_cast<std::uint64_t>(boot.tv_nsec) / 1000000u;
}

// Takes the kernel's MemAvailable estimate, given in kB: 2048 kB returns 2097152. Returns 0 when
// the line is absent.
std::uint64_t SystemInfo::FreeMemoryBytes() {
  std::istringstream in(ReadText("/proc/meminfo", 64 * 1024));
  std::string line;
  while (std::getline(in, line)) {
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kb) == 1) return kb * 1024u;
  }
  return 0;
}

// The architecture is a parameter, so the parser gives the same result on any build: x86 with
// "flags : fpu vme" yields 0x8 | 0x400 = 0x408.
unsigned SystemInfo::CpuFlags(const std::string& cpuinfo, bool x86) {
  unsigned flags = x86 ? kWfCpu486 : 0;
  std::istringstream in(cpuinfo);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = Trim(line.substr(0, colon));
    // x86 kernels call the line "flags", ARM kernels "Features".
    if (key != "flags" && key != "Features") continue;
    // Whole words are compared, so "fphp" alone does not set the maths flag.
    std::istringstream words(line.substr(colon + 1));
    std::string w;
    while (words >> w)
      if (w == "fpu" || w == "fp" || w == "vfp" || w == "vfpv3" || w == "vfpv4") flags |= kWf80x87;
    // The text repeats this line for each processor; the first one is enough.
    break;
  }
  return flags;
}

// On x86-64 the result is 0x1 | 0x20 | 0x8 | 0x400 = 0x429.
unsigned SystemInfo::WinFlags() {
  unsigned flags = kWfPMode | kWfEnhanced;
  std::string cpuinfo = ReadText("/proc/cpuinfo", 256 * 1024);
  flags |= CpuFlags(cpuinfo, kX86);
  // Every 64-bit processor a desktop runs on computes in floating point in hardware.
#if defined(__x86_64__) || defined(__aarch64__)
  flags |= kWf80x87;
#endif
  return flags;
}

bool SystemInfo::MousePresent() {
  // The kernel's input handlers name every pointing device "mouseN".
  std::string devices = ReadText("/proc/bus/input/devices", 1 << 20);
  std::istringstream in(devices);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("H: Handlers=", 0) == 0 && line.find("mouse") != std::string::npos) return true;
  return false;
}

// Trimming matters because command output ends in a newline: "true\n" must read as true. Other
// words give nullopt, which lets callers tell "no answer" from "no".
std::optional<bool> SystemInfo::ParseBool(const std::string& text) {
  std::string t = Lower(Trim(text));
  if (t == "true" || t == "1" || t == "yes") return true;
  if (t == "false" || t == "0" || t == "no") return false;
  return std::nullopt;
}

// Keys count only while the current group is exactly "[Mouse]". The last readable value wins,
// under either key name; an unreadable one leaves the earlier value standing.
std::optional<bool> SystemInfo::KdeLeftHanded(const std::string& kcminputrc) {
  std::istringstream in(kcminputrc);
  std::string line, group;
  std::optional<bool> found;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!line.empty() && line.front() == '[') {
      group = line;
      continue;
    }
    if (group != "[Mouse]") continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    if (key == "XLbInptLeftHanded" || key == "LeftHanded") {
      if (auto v = ParseBool(line.substr(eq + 1))) found = v;
    }
  }
  return found;
}

// The variable may be a list such as "ubuntu:GNOME", hence the lower-casing and the substring
// search. KDE is tested first and answered from its ini file, without starting a process.
bool SystemInfo::ButtonsSwapped() {
  std::string desktop = Lower(Env("XDG_CURRENT_DESKTOP"));
  auto has = [&desktop](const char* name) { return desktop.find(name) != std::string::npos; };
  if (has("kde")) {
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty() && !Env("HOME").empty()) config = Env("HOME") + "/.config";
    if (!config.empty()) return KdeLeftHanded(ReadText(config + "/kcminputrc", 256 * 1024)).value_or(false);
    return false;
  }
  // The GNOME family keeps it in its settings; other desktops do not tell.
  const char* schema = nullptr;
  const char* key = "left-handed";
  // The order settles a list that names several desktops: Cinnamon and MATE have schemas of their
  // own and go before the GNOME one.
  if (has("cinnamon")) {
    schema = "org.cinnamon.desktop.peripherals.mouse";
  } else if (has("mate")) {
    schema = "org.mate.peripherals-mouse";
  } else if (has("gnome") || has("unity") || has("budgie") || has("pantheon")) {
    schema = "org.gnome.desktop.peripherals.mouse";
  }
  if (!schema) return false;
  std::optional<std::string> answer = Capture({"gsettings", "get", schema, key});
  // A failed command and an unclear answer both count as not swapped.
  return answer ? ParseBool(*answer).value_or(false) : false;
}

// Follows the locale the process has set; the "C" locale has an empty separator and so gives ",".
// The text is copied into the returned string because later locale calls may overwrite
// localeconv's storage.
std::string SystemInfo::ThousandsSeparator() {
  const std::lconv* c = std::localeconv();
  if (c && c->thousands_sep && *c->thousands_sep) return c->thousands_sep;
  return ",";
}

}  // namespace zx::sys
