#pragma once
// Shared pieces of the benchmark program: registering named benchmarks, timing, temporary
// fixture folders and running the standard tools for comparison.
#include <functional>
#include <string>
#include <vector>

namespace zx::bench {

// One line of the result table: our median against the standard tool's for the same work.
// theirsMs is negative when the tool is not installed.
struct Row {
  std::string name;
  double oursMs = 0;
  double theirsMs = -1;
  std::string tool;  // what "theirs" ran, e.g. "unzip -Z1"
};

using Benchmark = std::function<std::vector<Row>()>;

// Registers a benchmark under a name; the program runs the ones named on its command line.
struct Registration {
  Registration(std::string name, Benchmark run);
};
struct Entry {
  std::string name;
  Benchmark run;
};
// Every registered benchmark, sorted by name.
std::vector<Entry> Registered();

// Median wall time of `runs` calls of fn in milliseconds, after one call that is not counted
// (it warms caches the way a user's second look would).
double MedianMs(int runs, const std::function<void()>& fn);

// Ours and theirs in turns, `runs` times plus one untimed round, each after its own untimed
// setup and followed by its check (which throws when the work was not done); the row holds the
// medians. Taking turns lets a busy machine weigh on both alike.
Row Compare(int runs, const std::string& name, const std::string& tool, const std::function<void()>& setup,
            const std::function<void()>& ours, const std::function<void()>& theirs,
            const std::function<void()>& check);

// Whether a program can be found on the PATH.
bool HaveTool(const std::string& program);
// Runs a program directly (no shell) with stdout and stderr sent to /dev/null and waits for it.
// Returns its exit status, or -1 when it could not be started or was killed.
int RunQuiet(const std::vector<std::string>& argv);
// Like RunQuiet, but throws std::runtime_error unless the program exits with 0.
void RunOrThrow(const std::vector<std::string>& argv);
// Writes the script that builds the copy benches' trees into `folder`; returns its path.
std::string WriteTreeScript(const std::string& folder);

// The searched tree: `root` with `tops` folders "TopNN", each holding `subsPerTop` folders
// "SubNN", every folder `filesPerFolder` empty files "fNNNNN.dat", one in `txtEvery` ".txt".
struct SearchTree {
  int tops, subsPerTop, filesPerFolder, txtEvery;
  void Make(const std::string& root) const;
};
void MakeDir(const std::string& path);

// A part of a benchmark that runs in a fresh process of this program, started as
// `zandorix_bench --child NAME ARGS...`, for what only a process of its own can tell (its peak
// memory). Returns the exit status.
using ChildMain = std::function<int(const std::vector<std::string>& args)>;
struct ChildRegistration {
  ChildRegistration(std::string name, ChildMain run);
};
// Runs the named child in this process (for main) and writes its peak memory in kB to
// `report`; -1 when there is no child of that name.
int RunChildHere(const std::string& name, const std::string& report, const std::vector<std::string>& args);
// Starts this program as the named child with its output sent nowhere, waits for it and returns
// its peak resident memory in MB; throws unless it exits with 0. The child reads its own VmHWM
// as it ends (getrusage's maxrss of a child counts the parent's memory at the time it was
// started too).
double ChildPeakMb(const std::string& name, const std::vector<std::string>& args);

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zx::bench
