#include "platform/system/program_table.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/program_path.h"
#include "platform/system/host_process.h"
#include "platform/system/safe_read.h"

namespace zx::sys {

namespace {

constexpr std::size_t kMaxTableBytes = 64 * 1024;
constexpr std::size_t kMaxProbeFileBytes = 256 * 1024;

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::vector<std::string> SplitList(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find(sep, start);
    if (end == std::string_view::npos) end = s.size();
    parts.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<std::string> ReadSmall(const std::string& path) {
  try {
    std::vector<unsigned char> data = ReadRegularFile(path, kMaxProbeFileBytes, true);
    return std::string(data.begin(), data.end());
  } catch (const dosfs::DosError&) {
    return std::nullopt;
  }
}

// ---------------------------------------------------------------- the desktop's default editor

std::string EnvOr(const HostView& host, const char* name, std::string fallback) {
  std::optional<std::string> v = host.getEnv(name);
  return v && !v->empty() ? *v : std::move(fallback);
}

std::vector<std::string> ConfigDirs(const HostView& host) {
  std::string home = EnvOr(host, "HOME", "");
  std::vector<std::string> dirs;
  std::string configHome = EnvOr(host, "XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config");
  if (!configHome.empty()) dirs.push_back(configHome);
  for (std::string& d : SplitList(EnvOr(host, "XDG_CONFIG_DIRS", "/etc/xdg"), ':'))
    if (!d.empty() && d[0] == '/') dirs.push_back(d);
  return dirs;
}

std::vector<std::string> DataDirs(const HostView& host) {
  std::string home = EnvOr(host, "HOME", "");
  std::vector<std::string> dirs;
  std::string dataHome = EnvOr(host, "XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
  if (!dataHome.empty()) dirs.push_back(dataHome);
  for (std::string& d : SplitList(EnvOr(host, "XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
    if (!d.empty() && d[0] == '/') dirs.push_back(d);
  return dirs;
}

// The value of `key` in `section` of a desktop-style file.
std::optional<std::string> IniValue(std::string_view text, std::string_view section, std::string_view key) {
  bool inSection = false;
  for (std::string_view line : Lines(text)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inSection = line == "[" + std::string(section) + "]";
      continue;
    }
    if (!inSection) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (Trim(line.substr(0, eq)) == key) return std::string(Trim(line.substr(eq + 1)));
  }
  return std::nullopt;
}

// Blanks separate words, "..." groups them (a backslash inside keeps the next of " \ ` $).
// With `fieldCodes`, the %-codes of desktop entries are taken out ("%%" is a "%").
std::vector<std::string> SplitWords(std::string_view text, bool fieldCodes) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\0' && std::strchr("\"\\`$", text[i + 1])) {
        word += text[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inWord && (!word.empty() || !fieldCodes)) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') {
      quoted = true;
    } else if (fieldCodes && c == '%' && i + 1 < text.size()) {
      if (text[i + 1] == '%') word += '%';
      ++i;  // every other code stands for something we do not pass
    } else {
      word += c;
    }
  }
  if (inWord && (!word.empty() || !fieldCodes)) words.push_back(word);
  return words;
}

// The words of a desktop entry's Exec line with its field codes taken out (the file is added
// after them when the program starts).
std::vector<std::string> ExecWords(std::string_view exec) {
  // The desktop file's string escapes first.
  std::string s;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) {
      char n = exec[i + 1];
      if (n == 's') {
        s += ' ';
        ++i;
        continue;
      }
      if (n == 't') {
        s += '\t';
        ++i;
        continue;
      }
      if (n == 'n' || n == 'r') {
        ++i;
        continue;
      }
      if (n == '\\') {
        s += "\\\\";
        ++i;
        continue;
      }
    }
    s += exec[i];
  }
  return SplitWords(s, true);
}

bool Runnable(const HostView& host, const std::string& program) {
  if (program.empty()) return false;
  if (program[0] == '/') return host.isExecutable(program);
  return FindOnHostPath(host, program).has_value();
}

// The host command of a desktop file id, when the program it names is there.
std::vector<std::string> DesktopEntryCommand(const HostView& host, const std::string& id) {
  if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos) return {};
  for (const std::string& d : DataDirs(host)) {
    std::optional<std::string> entry = host.readSmallFile(d + "/applications/" + id);
    if (!entry) continue;
    std::optional<std::string> exec = IniValue(*entry, "Desktop Entry", "Exec");
    if (!exec) continue;
    std::vector<std::string> words = ExecWords(*exec);
    if (!words.empty() && Runnable(host, words[0])) return words;
  }
  return {};
}

// What the desktop opens files of this type with: first as the desktop itself answers
// (xdg-mime knows every desktop's own lists), then from the standard lists read here.
std::vector<std::string> DesktopDefaultFor(const HostView& host, std::string_view mime) {
  if (host.defaultApp) {
    if (std::optional<std::string> id = host.defaultApp(std::string(mime))) {
      std::vector<std::string> words = DesktopEntryCommand(host, std::string(Trim(*id)));
      if (!words.empty()) return words;
    }
  }
  std::vector<std::string> lists;
  for (const std::string& d : ConfigDirs(host)) lists.push_back(d + "/mimeapps.list");
  for (const std::string& d : DataDirs(host)) {
    lists.push_back(d + "/applications/mimeapps.list");
    lists.push_back(d + "/applications/defaults.list");
  }
  for (const std::string& list : lists) {
    std::optional<std::string> text = host.readSmallFile(list);
    if (!text) continue;
    std::optional<std::string> ids = IniValue(*text, "Default Applications", mime);
    if (!ids) continue;
    for (const std::string& id : SplitList(*ids, ';')) {
      std::vector<std::string> words = DesktopEntryCommand(host, id);
      if (!words.empty()) return words;
    }
  }
  return {};
}

std::vector<std::string> FirstRunnable(const HostView& host,
                                       const std::vector<std::vector<std::string>>& candidates) {
  for (const auto& c : candidates)
    if (!c.empty() && Runnable(host, c[0])) return c;
  return {};
}

std::string UserShell(const HostView& host) {
  std::optional<std::string> shell = host.getEnv("SHELL");
  if (shell && !shell->empty() && (*shell)[0] == '/' && host.isExecutable(*shell)) return *shell;
  return "/bin/sh";
}

}  // namespace

HostView RealHostView(dosfs::HostOps& ops) {
  HostView v;
  v.getEnv = [&ops](const std::string& name) { return ops.GetEnv(name); };
  v.isExecutable = [&ops](const std::string& path) {
    struct stat st {};
    return ops.Stat(path, st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  v.readSmallFile = [](const std::string& path) { return ReadSmall(path); };
  v.defaultApp = [v](const std::string& mime) -> std::optional<std::string> {
    std::optional<std::string> xdgMime = FindOnHostPath(v, "xdg-mime");
    if (!xdgMime) return std::nullopt;
    std::optional<std::string> out =
        RunForOutput(*xdgMime, {"xdg-mime", "query", "default", mime}, 4096, 3000);
    if (!out) return std::nullopt;
    std::string id(Trim(std::string_view(*out).substr(0, out->find('\n'))));
    if (id.empty()) return std::nullopt;
    return id;
  };
  // The companions sit beside the program: in the build tree's tools/ or the installed libexec.
  std::string self;
  if (ops.ReadLink("/proc/self/exe", self) == 0 && self.rfind('/') != std::string::npos) {
    std::string dir = self.substr(0, self.rfind('/'));
    v.companionDirs = {dir, dir + "/../tools", dir + "/../libexec/zandorix"};
  }
  return v;
}

std::vector<std::string> SplitCommandWords(std::string_view text) { return SplitWords(text, false); }

std::string JoinCommandWords(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    bool plain = !w.empty() && w.find_first_of(" \t\"\\") == std::string::npos;
    if (plain) {
      out += w;
      continue;
    }
    out += '"';
    for (char c : w) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::optional<std::string> FindOnHostPath(const HostView& host, const std::string& name) {
  return dosfs::FindProgramOnPath(EnvOr(host, "PATH", "/usr/local/bin:/usr/bin:/bin"), name,
                                  host.isExecutable);
}

std::map<std::string, std::vector<std::string>> ProbeDefaults(const HostView& host) {
  std::map<std::string, std::vector<std::string>> d;
  // Each kind goes to what the desktop opens such files with, else to the first of a fixed list.
  auto kind = [&host](std::string_view mime, const std::vector<std::vector<std::string>>& fixed) {
    std::vector<std::string> c = DesktopDefaultFor(host, mime);
    return c.empty() ? FirstRunnable(host, fixed) : c;
  };
  std::vector<std::string> editor = kind("text/plain", {{"gedit"},
                                                        {"gnome-text-editor"},
                                                        {"kate"},
                                                        {"mousepad"},
                                                        {"xed"},
                                                        {"pluma"},
                                                        {"leafpad"},
                                                        {"featherpad"},
                                                        {"geany"},
                                                        {"xdg-open"}});
  d[std::string(kNotepadKey)] = editor;
  std::vector<std::string> writer = kind("application/vnd.oasis.opendocument.text",
                                         {{"libreoffice", "--writer"}, {"soffice", "--writer"}, {"abiword"}});
  d[std::string(kWriteKey)] = writer.empty() ? editor : writer;
  d[std::string(kPifEditKey)] = editor;
  d[std::string(kWinHelpKey)] = kind("application/winhlp", {{"xdg-open"}});

  // The shell runs in a terminal window; each terminal names "run this program" its own way.
  std::string shell = UserShell(host);
  std::vector<std::string> terminal = FirstRunnable(host, {{"x-terminal-emulator", "-e", shell},
                                                           {"gnome-terminal", "--", shell},
                                                           {"konsole", "-e", shell},
                                                           {"xfce4-terminal", "-x", shell},
                                                           {"mate-terminal", "-x", shell},
                                                           {"lxterminal", "-e", shell},
                                                           {"xterm", "-e", shell}});
  d[std::string(kCommandKey)] = terminal;
  d[std::string(kDosPromptKey)] = terminal;

  // In the terminal face the editor and the shell are the user's own terminal programs.
  for (const char* var : {"VISUAL", "EDITOR"}) {
    std::optional<std::string> value = host.getEnv(var);
    if (!value || value->empty()) continue;
    std::vector<std::string> words = SplitCommandWords(*value);
    if (words.empty()) continue;
    if (words[0].find('/') == std::string::npos) {
      std::optional<std::string> found = FindOnHostPath(host, words[0]);
      if (!found) continue;
      words[0] = *found;
    }
    if (words[0][0] != '/' || !host.isExecutable(words[0])) continue;
    d[std::string(kTtyEditorKey)] = words;
    break;
  }
  if (!d.count(std::string(kTtyEditorKey)))
    d[std::string(kTtyEditorKey)] = FirstRunnable(host, {{"editor"}, {"nano"}, {"vi"}});
  d[std::string(kTtyShellKey)] = {shell};

  // The companion archiver and extractor show their progress in a terminal window of their own.
  std::vector<std::string> runIn = terminal;
  if (!runIn.empty()) runIn.pop_back();  // the shell
  for (auto [key, name] : {std::pair{kPkzipKey, "pkzip"}, std::pair{kPkunzipKey, "pkunzip"}}) {
    for (const std::string& dir : host.companionDirs) {
      if (!host.isExecutable(dir + "/" + name)) continue;
      std::vector<std::string>& cmd = d[std::string(key)];
      cmd = {dir + "/" + name};
      if (!runIn.empty()) cmd.push_back("--terminal=" + std::to_string(runIn.size()));
      cmd.insert(cmd.end(), runIn.begin(), runIn.end());
      break;
    }
  }

  d[std::string(kSoundKey)] = kind(
      "audio/x-wav",
      {{"paplay"}, {"aplay", "-q"}, {"pw-play"}, {"ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet"}});
  d[std::string(kMediaKey)] = kind(
      "video/x-msvideo", {{"ffplay", "-autoexit", "-loglevel", "quiet"}, {"mpv"}, {"vlc"}, {"xdg-open"}});
  return d;
}

// ---------------------------------------------------------------- the table file

ProgramTable::ProgramTable(std::string path, HostView host)
    : path_(std::move(path)), host_(std::move(host)) {}

namespace {

constexpr const char* kTableHeader =
    "# Host programs that stand for the programs Zandorix starts by name.\n"
    "# One line a program: NAME = host command and its arguments; \"...\" keeps blanks in a word.\n"
    "# The files named on the command line are added after these words, as host paths.\n"
    "# An empty command means the program is not available. PATH lists the DOS directories\n"
    "# searched for a program after C:\\WINDOWS and C:\\, \";\" between them.\n"
    "# A line below an \"# automatic:\" comment that repeats it is filled in by Zandorix and probed\n"
    "# again at each start; change the line and it stays as you write it.\n";

constexpr std::string_view kAutoMark = "# automatic:";

// The known keys, in the order a new file lists them.
constexpr std::string_view kKnown[] = {kNotepadKey, kWriteKey,     kPifEditKey,   kWinHelpKey,
                                       kCommandKey, kDosPromptKey, kSoundKey,     kMediaKey,
                                       kPkzipKey,   kPkunzipKey,   kTtyEditorKey, kTtyShellKey};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// "KEY = value" of a table line (the key upper-cased); nullopt for comments and other lines.
std::optional<std::pair<std::string, std::string>> KeyValue(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line[0] == '#') return std::nullopt;
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string key = Upper(Trim(line.substr(0, eq)));
  if (key.empty()) return std::nullopt;
  return std::pair{key, std::string(Trim(line.substr(eq + 1)))};
}

std::string TableLine(const std::string& key, const std::string& value) { return key + " = " + value; }

// The automatic comment's own "KEY = value", when the line is one.
std::optional<std::pair<std::string, std::string>> AutoMark(std::string_view line) {
  line = Trim(line);
  if (line.substr(0, kAutoMark.size()) != kAutoMark) return std::nullopt;
  return KeyValue(line.substr(kAutoMark.size()));
}

bool IsKnown(const std::string& key) {
  return std::find(std::begin(kKnown), std::end(kKnown), key) != std::end(kKnown);
}

// Replaces the file by one holding `text`, never writing through a link at its name. `mode` is
// that of the file replaced; 0 for a new file, which gets 0644 less the umask.
bool ReplaceFile(const std::string& path, std::string_view text, mode_t mode) {
  // Named for this process, so that two programs starting at once never write one file.
  std::string temp = path + ".new-" + std::to_string(::getpid());
  ::unlink(temp.c_str());  // a leftover of a killed run of the same number; never follows a link
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode ? 0600 : 0644);
  if (fd < 0) return false;
  bool ok = (mode == 0 || ::fchmod(fd, mode) == 0) && WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

namespace {

// Whether a group is the user's alone: the private group many systems give each user (named
// as the user, the user's own primary group, no other member), where a umask of 002 makes new
// files group-writable without letting anyone else write them.
bool PrivateGroup(gid_t gid) {
  if (gid != ::getegid()) return false;
  std::vector<char> buf(16384);
  struct passwd pw {
  }, *pwp = nullptr;
  struct group gr {
  }, *grp = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size() / 2, &pwp) != 0 || !pwp) return false;
  if (::getgrgid_r(gid, &gr, buf.data() + buf.size() / 2, buf.size() / 2, &grp) != 0 || !grp) return false;
  if (std::strcmp(gr.gr_name, pw.pw_name) != 0) return false;
  for (char** m = gr.gr_mem; m && *m; ++m)
    if (std::strcmp(*m, pw.pw_name) != 0) return false;
  return true;
}

}  // namespace

std::string UntrustedReason(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "it is not a plain file";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !PrivateGroup(st.st_gid)))
    return "other users may write it";
  return {};
}

bool ProgramTable::Load(bool reprobe) {
  values_.clear();
  refusal_.clear();
  std::optional<std::string> text;
  bool isLink = false;
  bool cut = false;  // larger than we read
  mode_t mode = 0;   // a new table; one that is there keeps its own
  {
    struct stat lst {};
    isLink = ::lstat(path_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    struct stat st {};
    std::string why;
    try {
      std::vector<unsigned char> data = ReadRegularFile(path_, kMaxTableBytes, true, &st);
      why = UntrustedReason(st);
      mode = st.st_mode & 0755;
      text = std::string(data.begin(), data.end());
      // Past the limit only whole lines count: a command cut short is never run.
      cut = static_cast<std::uint64_t>(st.st_size) > data.size();
      if (cut) text->erase(text->find_last_of('\n') == std::string::npos ? 0 : text->find_last_of('\n') + 1);
    } catch (const dosfs::DosError& e) {
      if (e.number() != dosfs::kFileNotFound) why = "it cannot be read as a plain file";
    }
    if (!why.empty()) {
      refusal_ = "The program table " + path_ + " is not used: " + why +
                 " (it must be your own, and only you may write it: chmod go-w)";
      return false;
    }
  }
  bool exists = text.has_value();

  std::vector<std::string> lines;
  if (exists)
    for (std::string_view line : Lines(*text)) lines.emplace_back(line);
  bool anyMark = false;
  for (const std::string& line : lines) anyMark = anyMark || AutoMark(line).has_value();
  std::string_view header(kTableHeader);
  bool ours = !lines.empty() && lines[0] == header.substr(0, header.find('\n'));

  // Each key's first line counts; it is automatic when the comment above it repeats it exactly.
  // A file from before these comments had none: there an empty line of a known key was a probe
  // that found nothing, and it is probed again.
  struct Automatic {
    std::size_t line;
    bool marked;
  };
  std::map<std::string, Automatic> automatic;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::pair<std::string, std::string>> kv = KeyValue(lines[i]);
    if (!kv || values_.count(kv->first)) continue;
    values_[kv->first] = kv->second;
    if (!IsKnown(kv->first)) continue;
    std::optional<std::pair<std::string, std::string>> mark = i > 0 ? AutoMark(lines[i - 1]) : std::nullopt;
    if (mark && *mark == *kv) automatic[kv->first] = {i, true};
    else if (ours && !anyMark && kv->second.empty()) automatic[kv->first] = {i, false};
  }

  bool changed = false;
  std::map<std::string, std::vector<std::string>> defaults;
  bool probed = false;
  auto probe = [&] {
    if (!probed) defaults = ProbeDefaults(host_);
    probed = true;
  };
  // Automatic lines that the desktop now answers otherwise; replaced in place, bottom up so
  // that an inserted comment moves no line still to come.
  if (reprobe && !automatic.empty()) {
    probe();
    std::vector<std::pair<std::size_t, std::string>> order;
    for (auto& [key, a] : automatic) order.emplace_back(a.line, key);
    std::sort(order.rbegin(), order.rend());
    for (auto& [line, key] : order) {
      std::string value = JoinCommandWords(defaults[key]);
      const Automatic& a = automatic[key];
      if (value == values_[key] && a.marked) continue;
      values_[key] = value;
      lines[line] = TableLine(key, value);
      std::string mark = std::string(kAutoMark) + " " + lines[line];
      if (a.marked) lines[line - 1] = mark;
      else lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line), mark);
      changed = true;
    }
  }

  // Known keys the file lacks get their probed default (all of them on first run).
  std::vector<std::string> added;
  if (!values_.count(std::string(kPathKey))) {
    values_[std::string(kPathKey)] = "C:\\";
    added.push_back(std::string(kPathKey) + " = C:\\");
  }
  for (std::string_view key : kKnown) {
    std::string k(key);
    if (values_.count(k)) continue;
    probe();
    std::string value = JoinCommandWords(defaults[k]);
    values_[k] = value;
    added.push_back(std::string(kAutoMark) + " " + TableLine(k, value));
    added.push_back(TableLine(k, value));
  }
  if (!changed && added.empty()) return true;
  if (isLink) return exists;  // a table kept elsewhere is the user's to change
  if (cut) return exists;     // written back, what lies past the limit would be lost

  std::string out;
  if (!exists) out = kTableHeader;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    // The last line keeps its own ending, as it was.
    if (i + 1 < lines.size() || (exists && !text->empty() && text->back() == '\n')) out += '\n';
  }
  if (!added.empty() && !out.empty() && out.back() != '\n') out += '\n';
  for (const std::string& line : added) out += line + "\n";
  return ReplaceFile(path_, out, mode) || exists;
}

std::optional<std::string> ProgramTable::Value(std::string_view key) const {
  auto it = values_.find(Upper(key));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<std::string>> ProgramTable::Command(std::string_view key) const {
  std::optional<std::string> v = Value(key);
  if (!v) return std::nullopt;
  return SplitCommandWords(*v);
}

}  // namespace zx::sys
