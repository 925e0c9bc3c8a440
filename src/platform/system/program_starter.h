#pragma once
// Starting programs from the DOS side. A command line is a program name and a tail, as in
// Windows. A program named with its path is taken from there; a bare name is one the program
// itself gives (the editor, the shell, the archiver), so it is looked up only in the program's
// own folders (C:\WINDOWS, C:\ and the DOS PATH of the program table; else the host PATH),
// never in the current directory, where a data folder could hold a planted one. It may be a
// stub: a small text file in the prefix that stands for an outside program and is mapped to a
// host command by the program table; a stub and the table count only when they are the user's
// own. A program information file runs only with its run bit, and the program it names is
// looked for in the DOS folders alone. DOS paths in the tail become host paths. Programs start
// from an argument vector, never through a shell, so no file name can become a command.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/disk.h"
#include "platform/system/host_process.h"
#include "platform/system/program_table.h"

namespace zx::sys {

// Window styles of a started program.
enum ShowStyle : int {
  kHide = 0,
  kNormalFocus = 1,
  kMinimizedFocus = 2,
  kMaximizedFocus = 3,
  kNormalNoFocus = 4,
  kMinimizedNoFocus = 6,
};

// A program to start with the files it opens. Each file reaches it as exactly one argument,
// the name used as it stands, whatever blanks, dashes or quotes it holds.
struct StartRequest {
  std::string program;             // a DOS path, or a bare name searched in the own folders
  std::vector<std::string> files;  // DOS paths
  int showStyle = kNormalFocus;
  std::string workingDir;  // DOS folder the program starts in; "" for the current one
};

// A start that cannot go on for a reason the user can mend: the program table maps the program
// to nothing or to a host program that is not there, a stub is missing or not the user's own, a
// program information file may not be run. The message says which and why; it is always shown.
class ProgramNotSet : public dosfs::DosError {
 public:
  using DosError::DosError;
};

// The first line of a stub file; the key of the program table follows it.
inline constexpr std::string_view kStubMagic = "ZANDORIX-STUB ";

// sndPlaySound flags and mciSendString errors.
constexpr int kSndAsync = 1;
constexpr int kMciErrUnrecognizedCommand = 261;
constexpr int kMciErrCannotLoadDriver = 266;
constexpr int kMciErrFileNotFound = 275;

// A face that draws in the terminal the program itself runs in: the editor, the shell and the
// companions run there in the foreground while it steps aside.
class TerminalFace {
 public:
  virtual ~TerminalFace() = default;
  virtual void StepAside() = 0;
  virtual void ComeBack() = 0;
};

class ProgramStarter {
 public:
  explicit ProgramStarter(dosfs::Disk& disk);
  virtual ~ProgramStarter();
  ProgramStarter(const ProgramStarter&) = delete;
  ProgramStarter& operator=(const ProgramStarter&) = delete;

  dosfs::Disk& Disk() const { return *disk_; }
  // <prefix>/programs
  std::string TablePath() const;

  // Writes the program table (probing the desktop) when it does not exist, and the stub files
  // that are missing, on drive C: when that drive is the prefix's own. Once per starter.
  virtual void Install();

  // Starts a command line in the given window style (a hint to the host program) and returns
  // the started instance's handle at once. Throws DosError: 53 when the program or what runs it
  // is not found, 70 when a host program lacks its run bit, 5 when the file is no program,
  // 7 when the host cannot start a process.
  virtual int Start(std::string_view commandLine, int showStyle);
  // The same for a program and its files, which are never split or read as switches.
  virtual int Start(const StartRequest& request);
  // 1 while the instance of the handle runs, else 0.
  virtual int ModuleUsage(int handle);
  // Blocks until the instance has ended (for callers that must wait, and for tests).
  void WaitFor(int handle);

  // A sound file (DOS path) played through the table's SOUND program; waits unless kSndAsync.
  // Returns 1 when the player started, else 0.
  virtual int PlaySound(std::string_view dosPath, int flags);
  // A media control string; "play <file>" starts the table's MEDIA program. Returns 0 or an
  // MCI error number.
  virtual int SendMediaString(std::string_view command);

  // The terminal face in use (nullptr on the desktop): programs that need a terminal take its
  // terminal entries and run in it until they end.
  void UseTerminal(TerminalFace* face) { terminal_ = face; }

  // The host folder programs start in: that of the current DOS directory ("" when it has gone).
  std::string WorkingDir() const;

  // The DOS code page in which text that is not UTF-8 is read (dosfs::ChooseCodePage over the
  // environment and the table's CODEPAGE line). Started programs are told it in
  // ZANDORIX_CODEPAGE.
  int TextCodePage();

 private:
  struct Found {
    std::string dosPath;  // empty for a program found on the host PATH
    std::string hostPath;
  };
  struct Arg {
    std::string text;
    bool hostPath = false;  // translated from a DOS path
  };
  // `hostPath`: a bare name not found in the DOS folders is looked for on the host PATH.
  std::optional<Found> Locate(std::string_view name, bool hostPath = true) const;
  // Writes the stubs that are missing, on drive C: when it is the prefix's own.
  void MakeStubs();
  // A program the system names whose stub has gone: found again once the stubs are remade, else
  // ProgramNotSet saying why (DosError 53 for any other name).
  Found Remade(std::string_view name);
  [[noreturn]] void MissingProgram(const std::string& stubPath, const std::string& what) const;
  std::vector<Arg> TranslateTail(std::string_view tail) const;
  std::optional<std::string> ExistingHostPath(std::string_view dosText) const;
  std::optional<std::string> NewHostPath(std::string_view dosText) const;
  int Launch(const Found& program, std::vector<Arg> args, int showStyle, int depth,
             const std::string& workingDir);
  int SpawnHost(std::vector<std::string> argv, int showStyle, const std::string& workingDir = {},
                bool inTerminal = false);
  // The command a stub's key stands for in the terminal face; empty when it has none there.
  std::vector<std::string> TerminalCommand(std::string_view key);
  // The host folder of a DOS folder ("" when it is not one).
  std::string HostFolder(std::string_view dosDir) const;
  std::vector<std::string> TableCommand(std::string_view key);

  dosfs::Disk* disk_;
  HostView host_;
  ProgramTable table_;
  ProcessTable processes_;
  bool installed_ = false;
  TerminalFace* terminal_ = nullptr;
};

}  // namespace zx::sys
