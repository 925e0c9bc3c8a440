#include "platform/system/program_starter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dosfs/code_page.h"
#include "platform/dosfs/wildcard.h"

namespace zx::sys {

using dosfs::DosError;

namespace {

// A command line's program name may hold blanks ("C:\MY PROGS\RUN.EXE"); the longest run of
// words that names a program wins, up to this many words.
constexpr std::size_t kMaxProgramWords = 16;
// The same for a file name in the tail.
constexpr std::size_t kMaxNameWords = 32;
constexpr std::size_t kHeadBytes = 4096;

struct Stub {
  const char* dosPath;
  std::string_view key;
  const char* what;
};
const Stub kStubs[] = {
    {"C:\\WINDOWS\\NOTEPAD.EXE", kNotepadKey, "the text editor"},
    {"C:\\WINDOWS\\WRITE.EXE", kWriteKey, "the word processor"},
    {"C:\\WINDOWS\\PIFEDIT.EXE", kPifEditKey, "the program information file editor"},
    {"C:\\WINDOWS\\WINHELP.EXE", kWinHelpKey, "the help viewer"},
    {"C:\\COMMAND.COM", kCommandKey, "the command shell"},
    {"C:\\WINDOWS\\DOSPRMPT.PIF", kDosPromptKey, "the command prompt"},
    {"C:\\WINDOWS\\PKZIP.EXE", kPkzipKey, "the archiver"},
    {"C:\\WINDOWS\\PKUNZIP.EXE", kPkunzipKey, "the extractor"},
};

struct Word {
  std::size_t begin, end;
};

std::vector<Word> Words(std::string_view s) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    words.push_back({b, i});
  }
  return words;
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The last component of a DOS name, after any "\", "/" or drive.
std::string_view LastComponent(std::string_view name) {
  std::size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

std::string ExtensionOf(std::string_view name) {
  std::string_view last = LastComponent(name);
  std::size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? "" : Upper(last.substr(dot));
}

bool LooksLikeDosPath(std::string_view w) {
  return w.find('\\') != std::string_view::npos ||
         (w.size() >= 2 && std::isalpha(static_cast<unsigned char>(w[0])) && w[1] == ':');
}

// Whether a program started from here can show a window that someone sees: a display, and not
// Qt's offscreen one (tests).
bool DesktopCanAsk(const HostView& host) {
  std::optional<std::string> platform = host.getEnv("QT_QPA_PLATFORM");
  if (platform && (platform->rfind("offscreen", 0) == 0 || platform->rfind("minimal", 0) == 0)) return false;
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (std::optional<std::string> v = host.getEnv(var); v && !v->empty()) return true;
  return false;
}

// A drive letter cannot stand inside a name: a run of words holding one past its start is two
// names.
bool HasInnerDrive(std::string_view s) { return s.size() > 2 && s.find(':', 2) != std::string_view::npos; }

const char* StyleName(int style) {
  switch (style) {
    case kHide: return "hidden";
    case kMinimizedFocus:
    case kMinimizedNoFocus: return "minimized";
    case kMaximizedFocus: return "maximized";
    default: return "normal";
  }
}

std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A NUL-ended printable text field of a program information file.
std::string PifField(const unsigned char* p, std::size_t max) {
  std::string s;
  for (std::size_t i = 0; i < max && p[i]; ++i) {
    if (p[i] < 0x20 || p[i] > 0x7E) return {};
    s += static_cast<char>(p[i]);
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A host path as a Windows program under the emulator sees it (its Z: drive is the host root).
std::string EmulatorPath(const std::string& hostPath) {
  std::string s = "Z:" + hostPath;
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

}  // namespace

ProgramStarter::ProgramStarter(dosfs::Disk& disk)
    : disk_(&disk), host_(RealHostView(disk.Ops())), table_(TablePath(), host_) {}

ProgramStarter::~ProgramStarter() = default;

int ProgramStarter::TextCodePage() {
  if (!installed_) table_.Load();  // the start reads it; until then it is read here
  return dosfs::ChooseCodePage(host_.getEnv, table_.Value(kCodePageKey));
}

std::string ProgramStarter::TablePath() const { return disk_->Prefix() + "/programs"; }

namespace {

// The prefix without a trailing "/".
std::string PrefixOf(const dosfs::Disk& disk) {
  std::string prefix = disk.Prefix();
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

bool Below(const std::string& path, const std::string& prefix) {
  return path.compare(0, prefix.size() + 1, prefix + "/") == 0;
}

// Opens (and with `make`, first makes) each folder of `rel` below the open folder `dirFd`
// without following a link, and checks that each is the user's own; returns the last one's
// descriptor, or -1 with errno set. `dirFd` is closed in every case.
int OpenOwnFolders(int dirFd, const std::string& rel, bool make) {
  std::size_t start = 0;
  while (dirFd >= 0 && start < rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string name = rel.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    int next = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && make && ::mkdirat(dirFd, name.c_str(), 0755) == 0)
      next = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    ::close(dirFd);
    dirFd = next;
    struct stat st {};
    if (dirFd >= 0 && (::fstat(dirFd, &st) != 0 || st.st_uid != ::geteuid())) {
      ::close(dirFd);
      dirFd = -1;
      saved = EPERM;
    }
    errno = saved;
  }
  return dirFd;
}

// Writes a new stub at `hostPath` below `prefix`, never through a link: every folder on the
// way is entered without following one, and the file itself must not exist yet.
bool WriteStubFile(const std::string& prefix, const std::string& hostPath, std::string_view text) {
  if (!Below(hostPath, prefix)) return false;
  std::string rel = hostPath.substr(prefix.size() + 1);
  std::size_t cut = rel.rfind('/');
  std::string leaf = cut == std::string::npos ? rel : rel.substr(cut + 1);
  int dir = OpenOwnFolders(::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                           cut == std::string::npos ? "" : rel.substr(0, cut), false);
  if (dir < 0) return false;
  int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  ::close(dir);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) text.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace

void ProgramStarter::Install() {
  if (installed_) return;
  installed_ = true;
  table_.Load(true);  // the lines the program filled are probed again at each start
  MakeStubs();
}

void ProgramStarter::MakeStubs() {
  // Stubs go only onto the program's own disk, never into a folder the user mapped as C:.
  std::string root;
  try {
    root = disk_->DriveRoot('C');
  } catch (const DosError&) {
    return;
  }
  std::string prefix = PrefixOf(*disk_);
  if (!Below(root, prefix)) return;
  // C:\WINDOWS itself may have gone (deleted by hand, or by the program's own Delete).
  bool wrote = false;
  try {
    if (!disk_->DirExists("C:\\WINDOWS")) {
      std::string host = disk_->ToHost("C:\\WINDOWS");
      if (Below(host, prefix)) {
        int fd = OpenOwnFolders(::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                                host.substr(prefix.size() + 1), true);
        if (fd >= 0) ::close(fd);
        disk_->DropCaches();
      }
    }
  } catch (const DosError&) {
  }
  for (const Stub& stub : kStubs) {
    try {
      if (disk_->FindFile(stub.dosPath) || disk_->DirExists(stub.dosPath)) continue;
      std::string text = std::string(kStubMagic) + std::string(stub.key) + "\n" + "This file stands for " +
                         stub.what + ". Starting it starts the host program that the " +
                         std::string(stub.key) + " line of the program table " + TablePath() + " names.\n";
      // A stub that cannot be written leaves that program unavailable (and says why when it
      // is started); the others still work.
      wrote = WriteStubFile(prefix, disk_->ToHost(stub.dosPath), text) || wrote;
    } catch (const DosError&) {
    }
  }
  if (wrote) disk_->DropCaches();  // the listings kept from before lack them
}

std::string ProgramStarter::HostFolder(std::string_view dosDir) const {
  try {
    std::string host = disk_->ToHost(dosDir);
    struct stat st {};
    if (disk_->Ops().Stat(host, st) == 0 && S_ISDIR(st.st_mode)) return host;
  } catch (const DosError&) {
  }
  return {};
}

std::string ProgramStarter::WorkingDir() const {
  try {
    return HostFolder(disk_->CurrentDir(disk_->CurrentDrive()));
  } catch (const DosError&) {
  }
  return {};
}

std::optional<ProgramStarter::Found> ProgramStarter::Locate(std::string_view name, bool hostPath) const {
  if (name.empty()) return std::nullopt;
  std::string ext = ExtensionOf(name);
  std::vector<std::string> exts;
  if (ext.empty()) exts = {".COM", ".EXE", ".BAT", ".PIF"};
  else exts = {""};
  auto tryDos = [&](const std::string& base) -> std::optional<Found> {
    for (const std::string& e : exts) {
      try {
        std::string p = base + e;
        if (!disk_->FindFile(p)) continue;
        return Found{disk_->FullPath(p), disk_->ToHost(p)};
      } catch (const DosError&) {
      }
    }
    return std::nullopt;
  };
  bool hasDir = name.find_first_of("\\/:") != std::string_view::npos;
  if (hasDir) return tryDos(std::string(name));

  // Only the program's own folders: the current directory may be a data folder the user is
  // looking at, and a planted COMMAND.COM or NOTEPAD.COM there must not run in place of ours.
  std::vector<std::string> dirs{"C:\\WINDOWS", "C:\\"};
  if (std::optional<std::string> path = table_.Value(kPathKey)) {
    std::size_t start = 0;
    while (start <= path->size()) {
      std::size_t end = path->find(';', start);
      if (end == std::string::npos) end = path->size();
      std::string dir = path->substr(start, end - start);
      while (!dir.empty() && dir.back() == ' ') dir.pop_back();
      while (!dir.empty() && dir.front() == ' ') dir.erase(0, 1);
      if (!dir.empty()) dirs.push_back(dir);
      start = end + 1;
    }
  }
  for (const std::string& dir : dirs)
    if (std::optional<Found> f = tryDos(dosfs::Disk::Join(dir, name))) return f;

  // Last, the host's own programs: "Pkzip" may be /usr/bin/pkzip.
  if (!hostPath) return std::nullopt;
  std::vector<std::string> names{std::string(name), Lower(name)};
  if (ext == ".EXE" || ext == ".COM" || ext == ".BAT" || ext == ".PIF") {
    std::string base(name.substr(0, name.size() - ext.size()));
    names.push_back(base);
    names.push_back(Lower(base));
  }
  for (const std::string& n : names)
    if (std::optional<std::string> p = FindOnHostPath(host_, n)) return Found{"", *p};
  return std::nullopt;
}

namespace {

// The stub that a program name the system uses stands for ("Notepad", "PKZIP.EXE").
const Stub* StubNamed(std::string_view name) {
  std::string wanted = Upper(LastComponent(name));
  std::string ext = ExtensionOf(wanted);
  for (const Stub& stub : kStubs) {
    std::string file = Upper(LastComponent(stub.dosPath));
    if (wanted == file || (ext.empty() && wanted + ExtensionOf(file) == file)) return &stub;
  }
  return nullptr;
}

}  // namespace

ProgramStarter::Found ProgramStarter::Remade(std::string_view name) {
  const Stub* stub = StubNamed(name);
  if (!stub) throw DosError(dosfs::kFileNotFound);
  // Deleted since the start (by hand, or by the program's own Delete): made again, where it may.
  MakeStubs();
  if (std::optional<Found> found = Locate(name)) return *found;
  MissingProgram(stub->dosPath, stub->what);
}

void ProgramStarter::MissingProgram(const std::string& stubPath, const std::string& what) const {
  // One of the system's own programs: its stub should be there, and the user is told why not.
  std::string why;
  if (!disk_->HasDrive('C')) {
    why = "there is no drive C: in " + disk_->DriveTablePath();
  } else {
    std::string root = disk_->DriveRoot('C');
    if (!Below(root, PrefixOf(*disk_)))
      why = "drive C: is " + root + ", which is not the program's own disk, so it is not made there";
    else why = "it could not be made again in " + root;
  }
  throw ProgramNotSet(dosfs::kFileNotFound, stubPath + ", which starts " + what + ", is missing: " + why);
}

std::optional<std::string> ProgramStarter::ExistingHostPath(std::string_view dosText) const {
  try {
    if (disk_->FindFile(dosText) || disk_->DirExists(dosText)) return disk_->ToHost(dosText);
  } catch (const DosError&) {
  }
  return std::nullopt;
}

std::optional<std::string> ProgramStarter::NewHostPath(std::string_view dosText) const {
  if (!LooksLikeDosPath(dosText)) return std::nullopt;
  std::size_t cut = dosText.find_last_of('\\');
  if (cut == std::string_view::npos) return std::nullopt;
  std::string_view leaf = dosText.substr(cut + 1);
  std::string_view dir = dosText.substr(0, cut == 2 && dosText[1] == ':' ? 3 : cut);
  bool mask = dosfs::HasWildcards(leaf);
  if (leaf.empty() || (mask && leaf.find(' ') != std::string_view::npos)) return std::nullopt;
  try {
    if (!disk_->DirExists(dir)) return std::nullopt;
    if (!mask) return disk_->ToHost(dosText);
    std::string host = disk_->ToHost(dir);
    if (host.empty() || host.back() != '/') host += '/';
    return host + std::string(leaf);
  } catch (const DosError&) {
    return std::nullopt;
  }
}

std::vector<ProgramStarter::Arg> ProgramStarter::TranslateTail(std::string_view tail) const {
  std::vector<Arg> args;
  std::vector<Word> words = Words(tail);
  std::size_t i = 0;
  while (i < words.size()) {
    std::string_view w = tail.substr(words[i].begin, words[i].end - words[i].begin);
    // Switches stay as they are.
    if (w[0] == '-' || w[0] == '/') {
      args.push_back({std::string(w), false});
      ++i;
      continue;
    }
    // The longest run of words that names an existing file or directory is one name, so that
    // "C:\MY DOCS\A B.TXT" reaches the program as one argument.
    bool matched = false;
    std::size_t last = std::min(words.size(), i + kMaxNameWords) - 1;
    for (std::size_t j = last + 1; j-- > i;) {
      std::string_view run = tail.substr(words[i].begin, words[j].end - words[i].begin);
      if (j > i && HasInnerDrive(run)) continue;
      if (std::optional<std::string> host = ExistingHostPath(run)) {
        args.push_back({*host, true});
        i = j + 1;
        matched = true;
        break;
      }
    }
    // Else the longest run that names something new (an archive to make) or a mask, in a
    // directory that exists: "C:\OUT\MY ARC" or "C:\MY DOCS\*.TXT" (a mask holds no blank).
    for (std::size_t j = last + 1; !matched && j-- > i;) {
      std::string_view run = tail.substr(words[i].begin, words[j].end - words[i].begin);
      if (j > i && HasInnerDrive(run)) continue;
      if (std::optional<std::string> host = NewHostPath(run)) {
        args.push_back({*host, true});
        i = j + 1;
        matched = true;
      }
    }
    if (matched) continue;
    // A path that does not exist yet (a new archive) is translated as far as it goes.
    Arg a{std::string(w), false};
    if (LooksLikeDosPath(w)) {
      try {
        a = {disk_->ToHost(w), true};
      } catch (const DosError&) {
      }
    }
    args.push_back(std::move(a));
    ++i;
  }
  return args;
}

std::vector<std::string> ProgramStarter::TableCommand(std::string_view key) {
  std::optional<std::vector<std::string>> cmd = table_.Command(key);
  return cmd ? *cmd : std::vector<std::string>{};
}

std::vector<std::string> ProgramStarter::TerminalCommand(std::string_view key) {
  if (key == kNotepadKey || key == kPifEditKey) return TableCommand(kTtyEditorKey);
  if (key == kCommandKey || key == kDosPromptKey) return TableCommand(kTtyShellKey);
  if (key != kPkzipKey && key != kPkunzipKey) return {};
  // The companions show their progress in this terminal, not in a terminal window they would
  // otherwise be handed ("--terminal=N" and its N words).
  std::vector<std::string> cmd = TableCommand(key);
  if (cmd.size() >= 2 && cmd[1].rfind("--terminal=", 0) == 0) {
    const std::size_t n = std::strtoul(cmd[1].c_str() + 11, nullptr, 10);
    const std::size_t end = std::min(cmd.size(), 2 + n);
    cmd.erase(cmd.begin() + 1, cmd.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return cmd;
}

int ProgramStarter::SpawnHost(std::vector<std::string> argv, int showStyle, const std::string& workingDir,
                              bool inTerminal) {
  if (argv.empty()) throw DosError(dosfs::kFileNotFound);
  std::string program;
  if (argv[0].find('/') != std::string::npos) {
    if (argv[0][0] != '/') throw DosError(dosfs::kFileNotFound);
    program = argv[0];
  } else if (std::optional<std::string> p = FindOnHostPath(host_, argv[0])) {
    program = *p;
  } else {
    throw DosError(dosfs::kFileNotFound);
  }
  SpawnRequest req;
  req.program = program;
  req.argv = std::move(argv);
  req.workingDir = workingDir.empty() ? WorkingDir() : workingDir;
  // Host programs have no common way to be told their window style; wrappers named in the
  // program table can read it here.
  req.extraEnv.push_back(std::string("ZANDORIX_WINDOW_STYLE=") + StyleName(showStyle));
  // The companions read archive names in the code page the program reads descriptions in.
  req.extraEnv.push_back("ZANDORIX_CODEPAGE=" + std::to_string(TextCodePage()));
  req.inTerminal = inTerminal && terminal_;
  req.silent = terminal_ && !req.inTerminal;
  int handle = 0;
  if (req.inTerminal) terminal_->StepAside();
  int rc = processes_.Spawn(req, handle);
  if (req.inTerminal) {
    // The program has the terminal until it ends.
    if (rc == 0) processes_.Wait(handle);
    terminal_->ComeBack();
  }
  switch (rc) {
    case 0: return handle;
    case ENOENT:
    case ENOTDIR: throw DosError(dosfs::kFileNotFound);
    case EACCES:
    case EPERM: throw DosError(dosfs::kPermissionDenied);
    case ENOEXEC: throw DosError(dosfs::kInvalidProcedureCall);
    default: throw DosError(dosfs::kOutOfMemory);
  }
}

int ProgramStarter::Launch(const Found& program, std::vector<Arg> args, int showStyle, int depth,
                           const std::string& workingDir) {
  unsigned char head[kHeadBytes];
  std::size_t got = 0;
  struct stat st {};
  {
    int fd = -1;
    if (disk_->Ops().Open(program.hostPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, fd) != 0)
      throw DosError(dosfs::kFileNotFound);
    int rc = disk_->Ops().Fstat(fd, st);
    if (rc == 0) rc = disk_->Ops().Pread(fd, head, sizeof head, 0, got);
    disk_->Ops().Close(fd);
    if (rc != 0) throw DosError(dosfs::kDeviceIoError);
  }
  std::string shown = program.dosPath.empty() ? program.hostPath : program.dosPath;
  auto texts = [&args] {
    std::vector<std::string> t;
    for (Arg& a : args) t.push_back(a.text);
    return t;
  };
  auto startsWith = [&](std::string_view magic) {
    return got >= magic.size() && std::memcmp(head, magic.data(), magic.size()) == 0;
  };

  if (startsWith(kStubMagic)) {
    // What a stub starts is whatever the table says: both must be the user's own, or someone
    // else could choose what runs in the user's name.
    if (std::string why = UntrustedReason(st); !why.empty())
      throw ProgramNotSet(dosfs::kPermissionDenied, shown + " is not used: " + why +
                                                        " (it must be your own, and only you may write it)");
    if (!table_.Refusal().empty()) throw ProgramNotSet(dosfs::kPermissionDenied, table_.Refusal());
    std::string key;
    for (std::size_t i = kStubMagic.size(); i < got && std::isalnum(head[i]); ++i)
      key += static_cast<char>(std::toupper(head[i]));
    std::vector<std::string> argv = TableCommand(key);
    bool inTerminal = false;
    if (terminal_) {
      if (std::vector<std::string> t = TerminalCommand(key); !t.empty()) {
        argv = std::move(t);
        inTerminal = true;
      }
    }
    std::string what = "the program " + key;
    for (const Stub& stub : kStubs)
      if (stub.key == key) what = stub.what;
    if ((key == kPkzipKey || key == kPkunzipKey) && !argv.empty()) {
      // The companions ask for a password in the terminal they run in, a terminal window of
      // their own, or a window on the desktop; without any they could only say so where no
      // user looks.
      std::string_view base = LastComponent(argv[0]);
      bool companion = base == "pkzip" || base == "pkunzip";
      bool terminal = std::any_of(argv.begin(), argv.end(),
                                  [](const std::string& w) { return w.rfind("--terminal=", 0) == 0; });
      bool password = std::any_of(args.begin(), args.end(),
                                  [](const Arg& a) { return !a.hostPath && Lower(a.text) == "-s"; });
      if (companion && !terminal && !inTerminal && password && !DesktopCanAsk(host_))
        throw ProgramNotSet(dosfs::kFileNotFound,
                            "A password is typed in a terminal window, and no terminal emulator was found "
                            "(install one, such as xterm, then start Zandorix again; or name one in the " +
                                key + " line of " + TablePath() + ")");
    }
    // Nothing on this host stands for it: say which program and where it is set.
    if (argv.empty())
      throw ProgramNotSet(dosfs::kFileNotFound,
                          "No program is set for " + what + " (" + key + " in " + TablePath() + ")");
    std::string hostProgram = argv[0];
    for (std::string& t : texts()) argv.push_back(std::move(t));
    try {
      return SpawnHost(std::move(argv), showStyle, workingDir, inTerminal);
    } catch (const DosError& e) {
      if (e.number() != dosfs::kFileNotFound) throw;
      throw ProgramNotSet(dosfs::kFileNotFound, "\"" + hostProgram + "\", set for " + what +
                                                    ", is not there (" + key + " in " + TablePath() + ")");
    }
  }

  if (startsWith("\x7f"
                 "ELF") ||
      startsWith("#!")) {
    if (!host_.isExecutable(program.hostPath)) throw DosError(dosfs::kPermissionDenied);
    std::vector<std::string> argv{program.hostPath};
    for (std::string& t : texts()) argv.push_back(std::move(t));
    return SpawnHost(std::move(argv), showStyle, workingDir);
  }

  std::string ext = ExtensionOf(program.dosPath.empty() ? program.hostPath : program.dosPath);
  bool windowsProgram = false, dosProgram = false;
  if (startsWith("MZ")) {
    dosProgram = true;
    if (got >= 0x40) {
      std::uint32_t next = U32(head + 0x3C);
      if (next >= 0x40 && next + 2 <= got &&
          ((head[next] == 'P' && head[next + 1] == 'E') || (head[next] == 'N' && head[next + 1] == 'E'))) {
        windowsProgram = true;
        dosProgram = false;
      }
    }
  } else if (ext == ".COM" || ext == ".BAT") {
    dosProgram = true;
  }
  if (windowsProgram) {
    std::optional<std::string> wine = FindOnHostPath(host_, "wine");
    if (!wine) throw DosError(dosfs::kFileNotFound);  // nothing here runs Windows programs
    std::vector<std::string> argv{*wine, program.hostPath};
    for (Arg& a : args) argv.push_back(a.hostPath ? EmulatorPath(a.text) : a.text);
    return SpawnHost(std::move(argv), showStyle, workingDir);
  }
  if (dosProgram) {
    std::optional<std::string> dosbox = FindOnHostPath(host_, "dosbox");
    if (!dosbox) throw DosError(dosfs::kFileNotFound);  // nothing here runs DOS programs
    // The emulator mounts the program's folder and runs it; it has no way to take a tail.
    return SpawnHost({*dosbox, program.hostPath, "-exit"}, showStyle, workingDir);
  }

  // A program information file names the program it starts and that program's parameters.
  // It runs only with its run bit, as any other program file does (a downloaded one has none),
  // and the program it names is looked for in the DOS folders alone, never on the host PATH.
  if (ext == ".PIF" && depth == 0 && got >= 0xA5 + 64) {
    std::string target = PifField(head + 0x24, 63);
    std::string params = PifField(head + 0xA5, 64);
    if (!target.empty()) {
      if (!host_.isExecutable(program.hostPath))
        throw ProgramNotSet(dosfs::kPermissionDenied,
                            shown + " is not started: it may not be run (it lacks the run bit)");
      std::optional<Found> inner = Locate(target, false);
      if (!inner) throw DosError(dosfs::kFileNotFound);
      std::vector<Arg> innerArgs = TranslateTail(params);
      for (Arg& a : args) innerArgs.push_back(std::move(a));
      return Launch(*inner, std::move(innerArgs), showStyle, depth + 1, workingDir);
    }
  }
  throw DosError(dosfs::kInvalidProcedureCall);  // not a program
}

int ProgramStarter::Start(std::string_view commandLine, int showStyle) {
  Install();
  table_.Load();  // the user may have edited it since
  std::vector<Word> words = Words(commandLine);
  if (words.empty()) throw DosError(dosfs::kFileNotFound);
  std::optional<Found> program;
  std::size_t used = 0;
  for (std::size_t n = std::min(words.size(), kMaxProgramWords); n >= 1 && !program; --n) {
    std::string_view name = commandLine.substr(words[0].begin, words[n - 1].end - words[0].begin);
    if (n > 1 && HasInnerDrive(name)) continue;
    program = Locate(name);
    used = n;
  }
  if (!program) program = Remade(commandLine.substr(words[0].begin, words[0].end - words[0].begin));
  std::string_view tail = commandLine.substr(words[used - 1].end);
  return Launch(*program, TranslateTail(tail), showStyle, 0, {});
}

int ProgramStarter::Start(const StartRequest& request) {
  Install();
  table_.Load();
  std::optional<Found> program = Locate(request.program);
  if (!program) program = Remade(request.program);
  std::vector<Arg> args;
  for (const std::string& file : request.files) args.push_back({disk_->ToHost(file), true});
  std::string workingDir;
  if (!request.workingDir.empty()) workingDir = HostFolder(request.workingDir);
  return Launch(*program, std::move(args), request.showStyle, 0, workingDir);
}

// Callers poll this in a loop that hands over pending input between calls; a short wait for the
// end keeps that loop from spinning a processor while the program runs.
int ProgramStarter::ModuleUsage(int handle) {
  return processes_.WaitFor(handle, std::chrono::milliseconds(5)) ? 0 : 1;
}

void ProgramStarter::WaitFor(int handle) { processes_.Wait(handle); }

int ProgramStarter::PlaySound(std::string_view dosPath, int flags) {
  try {
    Install();
    table_.Load();
    if (!disk_->FindFile(dosPath)) return 0;
    std::vector<std::string> argv = TableCommand(kSoundKey);
    if (argv.empty()) return 0;
    argv.push_back(disk_->ToHost(dosPath));
    int handle = SpawnHost(std::move(argv), kHide);
    if (!(flags & kSndAsync)) WaitFor(handle);
    return 1;
  } catch (const DosError&) {
    return 0;
  }
}

int ProgramStarter::SendMediaString(std::string_view command) {
  std::vector<Word> words = Words(command);
  if (words.empty()) return kMciErrUnrecognizedCommand;
  std::string verb = Lower(command.substr(words[0].begin, words[0].end - words[0].begin));
  if (verb != "play") return kMciErrUnrecognizedCommand;
  if (words.size() < 2) return kMciErrFileNotFound;
  std::string_view rest = command.substr(words[1].begin, words.back().end - words[1].begin);
  bool wait = false;
  try {
    Install();
    table_.Load();
    std::string file(rest);
    if (!disk_->FindFile(file) && words.size() > 2) {
      // "play <file> wait": the flag is not part of the name.
      std::string flag = Lower(command.substr(words.back().begin, words.back().end - words.back().begin));
      if (flag == "wait" || flag == "notify") {
        wait = flag == "wait";
        file = std::string(command.substr(words[1].begin, words[words.size() - 2].end - words[1].begin));
      }
    }
    if (!disk_->FindFile(file)) return kMciErrFileNotFound;
    std::vector<std::string> argv = TableCommand(kMediaKey);
    if (argv.empty()) return kMciErrCannotLoadDriver;
    argv.push_back(disk_->ToHost(file));
    int handle = SpawnHost(std::move(argv), kNormalFocus);
    if (wait) WaitFor(handle);
    return 0;
  } catch (const DosError&) {
    return kMciErrCannotLoadDriver;
  }
}

}  // namespace zx::sys
