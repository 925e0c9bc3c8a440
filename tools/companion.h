#pragma once
// What the archiver and extractor companions share: their terminal (questions, passwords read
// without echo, the key pressed after an error), running inside a terminal window when started
// from the desktop, names and times as the ZIP format keeps them, and the free-space margin.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zx::tools {

// Exit codes.
constexpr int kOk = 0;
constexpr int kWarnings = 1;  // done, but something was skipped or refused (and reported)
constexpr int kFailed = 2;    // the run stopped on an error
constexpr int kUsage = 16;    // bad command line

// The user's terminal: our standard input, when it is one. Started from the file manager without
// a terminal window, there is none, and nothing ever waits for an answer.
class Terminal {
 public:
  static bool Present();
  // A line typed by the user (without its end); nullopt on end of input or without a terminal.
  static std::optional<std::string> ReadLine(std::string_view prompt);
  // The same without echo (for passwords).
  static std::optional<std::string> ReadSecret(std::string_view prompt);
  // After an error, so that the user can read the window before it closes.
  static void WaitForKey(std::string_view prompt = "Press any key to close this window.");
};

// Runs `body` with the arguments; when the program table named a terminal ("--terminal=N" and
// its N words first) and we were started from the desktop without one, `body` runs inside that
// terminal window and this process waits for it to end there. Without a display, or when the
// terminal cannot be started, `body` runs here to the end. The terminal is found on PATH's
// absolute entries only. Inside the window the program reports through "--zx-done FILE": FILE
// must lie in a folder of ours that only we can enter, and is only ever made new there.
int RunCompanion(int argc, char** argv, const std::function<int(std::vector<std::string>&)>& body);

// Names: stored as UTF-8. Bytes that are not UTF-8 become "_" (reported by the caller).
bool IsUtf8(std::string_view s);
std::string MakeUtf8(std::string_view s);

// The Info-ZIP extended time stamp field (0x5455): modification time in whole seconds, 32 bits
// with a sign; the entry's DOS time tells a time after 2038 from one before 1970.
constexpr std::uint16_t kExtTimeId = 0x5455;
std::string ExtTimeField(std::time_t mtime);
std::optional<std::time_t> ParseExtTime(const std::uint8_t* data, std::uint16_t len, std::time_t dosTime);

// The NTFS extra field (0x000a): modification, access and creation times in 100 ns ticks since
// 1601. Written beside 0x5455 so that other archivers and we keep times finer than a second.
constexpr std::uint16_t kNtfsTimeId = 0x000a;
std::string NtfsTimeField(const timespec& mtime, const timespec& atime);
std::optional<timespec> ParseNtfsMtime(const std::uint8_t* data, std::uint16_t len);

// Free space under a folder (bytes the user may write) and the margin that must stay free.
std::optional<std::uint64_t> FreeBytes(int dirFd);
std::uint64_t FreeMargin(int dirFd);

// DOS wildcard match of a name (case ignored, "*.*" matches every name).
bool MatchMask(std::string_view name, std::string_view mask);
bool HasWildcards(std::string_view s);

// A name as it may be shown on a terminal: control characters (C0, DEL, C1) and bytes that are
// not UTF-8 are written as \xNN (\u00NN for C1), so that no name can move the cursor, retitle
// the window or hide what follows it.
std::string Printable(std::string_view name);

// The classic switches: "-" and letters, several may stand in one word ("-pr"), case ignored;
// "-E" and one letter is a choice of its own. Words that are not switches are names.
struct SwitchRules {
  std::string_view letters;               // the single-letter switches (lower case)
  std::string_view eChoices;              // the letters that may follow "-E"
  std::vector<std::string_view> ignored;  // whole words taken and passed over
  const char* help = "";
};
struct Switches {
  std::vector<std::string> names;  // the other words, in order
  std::string letters;             // each single-letter switch given, lower case, in order
  char eChoice = 0;                // the last "-E" choice, lower case
  bool Has(char c) const { return letters.find(c) != std::string::npos; }
};
// nullopt when the words are a command line to run, else the exit code: kOk after the help
// was asked for and shown, kUsage after an unknown switch or an empty word (said, with the help).
std::optional<int> ParseSwitches(const std::vector<std::string>& args, const SwitchRules& rules,
                                 Switches& out);

// Messages go to standard output, errors to standard error, both as the user reads them.
void Say(const std::string& text);
void Warn(const std::string& text);
// A message the user asked to see (the echoed command line): from the desktop it is shown in
// the report window even when the run went well.
void SayAsked(const std::string& text);

}  // namespace zx::tools
