#pragma once
// The program table: a plain text file in the prefix that says which host command stands for
// each outside program the DOS side starts by name ("NOTEPAD = gedit"). It is written on first
// run from what the desktop offers and may be edited by the user afterwards. A line the program
// filled itself follows a comment that repeats it ("# automatic: NOTEPAD = gedit") and is probed
// again at each start; a line the user changed no longer matches its comment and stays as written.
#include <sys/stat.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/host_ops.h"

namespace zx::sys {

// Keys of the table (besides these, any key a stub names may be added by hand).
inline constexpr std::string_view kNotepadKey = "NOTEPAD";
inline constexpr std::string_view kWriteKey = "WRITE";
inline constexpr std::string_view kPifEditKey = "PIFEDIT";
inline constexpr std::string_view kWinHelpKey = "WINHELP";
inline constexpr std::string_view kCommandKey = "COMMAND";
inline constexpr std::string_view kDosPromptKey = "DOSPRMPT";
inline constexpr std::string_view kSoundKey = "SOUND";      // plays a sound file without a window
inline constexpr std::string_view kMediaKey = "MEDIA";      // plays a video or music file
inline constexpr std::string_view kPkzipKey = "PKZIP";      // the companion archiver
inline constexpr std::string_view kPkunzipKey = "PKUNZIP";  // the companion extractor
// The terminal face's own entries: the text editor ($VISUAL, else $EDITOR) and the shell ($SHELL)
// that run in the terminal the face draws in.
inline constexpr std::string_view kTtyEditorKey = "TTYEDIT";
inline constexpr std::string_view kTtyShellKey = "TTYSHELL";
// Not a program: the DOS directories searched after the current and the Windows directory.
inline constexpr std::string_view kPathKey = "PATH";
// Not a program: the DOS code page of text that is not UTF-8 ("CODEPAGE = 866"), written only
// by hand; without it the user's locale decides.
inline constexpr std::string_view kCodePageKey = "CODEPAGE";

// What the probe may look at: the environment and whether a host file is an executable.
struct HostView {
  std::function<std::optional<std::string>(const std::string&)> getEnv;
  std::function<bool(const std::string&)> isExecutable;                         // a regular file we may run
  std::function<std::optional<std::string>(const std::string&)> readSmallFile;  // "" on none
  std::vector<std::string> companionDirs;  // host folders that may hold our companion programs
  // The desktop's default application for a MIME type, as a desktop file id
  // ("org.gnome.TextEditor.desktop"); nullopt when the desktop does not say.
  std::function<std::optional<std::string>(const std::string&)> defaultApp;
};
HostView RealHostView(dosfs::HostOps& ops);

// Splits a table value into words: blanks separate, "..." groups (with \" and \\ inside).
std::vector<std::string> SplitCommandWords(std::string_view text);
// The value written back so that SplitCommandWords gives the same words.
std::string JoinCommandWords(const std::vector<std::string>& words);

// The absolute path of a program named without a directory, searched on the host PATH
// (relative PATH entries are skipped: they would depend on the working directory).
std::optional<std::string> FindOnHostPath(const HostView& host, const std::string& name);

// Default host commands found on this desktop, one per key (an empty list where none is).
std::map<std::string, std::vector<std::string>> ProbeDefaults(const HostView& host);

class ProgramTable {
 public:
  ProgramTable(std::string path, HostView host);

  const std::string& Path() const { return path_; }
  // Reads the file; writes it with the probed defaults when it does not exist, and adds a
  // probed line for every known key it lacks. With `reprobe`, the automatic lines are probed
  // again and rewritten where the desktop now answers otherwise. Returns false when the file
  // cannot be written or read, or is refused (the table is then empty).
  bool Load(bool reprobe = false);
  // Why the file was not used ("" when it was): it belongs to another user or others may
  // write it, so that what it names could have been put there by someone else.
  const std::string& Refusal() const { return refusal_; }
  // The words of a key's host command (empty when the key has no command); nullopt when absent.
  std::optional<std::vector<std::string>> Command(std::string_view key) const;
  // The raw value of a key.
  std::optional<std::string> Value(std::string_view key) const;

 private:
  std::string path_;
  HostView host_;
  std::map<std::string, std::string> values_;  // upper-case key -> value text
  std::string refusal_;
};

// Why a file the program would run on the user's behalf may not be trusted: it is not a
// regular file, belongs to another user, or others may write it (all others, or a group that is
// not the user's private one); "" when it is the user's own.
std::string UntrustedReason(const struct stat& st);

}  // namespace zx::sys
