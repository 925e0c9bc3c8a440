#pragma once
// Running the companion programs from tests: without a terminal (standard input /dev/null) or on
// a pseudo-terminal that answers their questions, and archives built byte by byte so that a test
// can hold exactly the names, flags, fields and damage it needs.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zx::test {

struct RunResult {
  int rc = -1;
  std::string out;  // standard output and standard error together
};

// Runs a program (absolute path) with no terminal, in our environment with `env`'s words
// ("NAME=value") set over it.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd = {},
                     const std::vector<std::string>& env = {});
// Runs a program with no terminal and output, and sends it `sig` as soon as `ready` holds (or
// not at all when it ends first); its exit code, 128 + the signal that ended it.
int RunAndSignal(const std::vector<std::string>& argv, const std::function<bool()>& ready, int sig);
bool OnPath(const std::string& name);
// Runs a program whose standard output and error are a pipe nobody reads any more: its exit
// code, 128 + the signal that ended it.
int RunIntoClosedPipe(const std::vector<std::string>& argv);

// Runs a program on a pseudo-terminal: for each step, waits until the output shows the text,
// then types the answer.
RunResult RunOnTerminal(const std::vector<std::string>& argv, const std::string& cwd,
                        const std::vector<std::pair<std::string, std::string>>& script);

// An archive written byte by byte.
struct RawEntry {
  std::string name{};              // the bytes stored as the name
  std::string data{};              // what the entry holds once extracted
  bool utf8Flag = false;           // general purpose bit 11
  bool deflate = false;            // else stored
  std::string extra{};             // extra fields (id, length and data), local and central
  std::uint32_t unixMode = 0;      // made by Unix with this mode when non-zero
  std::int64_t declaredSize = -1;  // the uncompressed size written (-1: the real one)
  bool badCrc = false;
  bool damageStream = false;  // flips bytes in the middle of the compressed data
  // The index of an earlier entry whose data this one's central header points at (no data of
  // its own is written): the overlap of archives made to fill a disk.
  int shareDataOf = -1;
};
std::string BuildZip(const std::vector<RawEntry>& entries);
std::uint32_t Crc32(const std::string& data);
// The Info-ZIP Unicode Path field for a header name and its UTF-8 form.
std::string UnicodePathField(const std::string& headerName, const std::string& utf8Name);
// The general purpose flags of the central header of the entry with this name (-1 when absent).
int CentralFlags(const std::string& zip, const std::string& name);

}  // namespace zx::test
