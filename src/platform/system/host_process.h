#pragma once
// Host processes started by the program: spawned directly from an argument vector (never
// through a shell), reaped as soon as they end, and known by a small handle for as long as
// someone may ask whether they still run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zx::sys {

struct SpawnRequest {
  std::string program;                // absolute host path of the executable
  std::vector<std::string> argv;      // argv[0] included
  std::string workingDir;             // host folder; empty keeps ours
  std::vector<std::string> extraEnv;  // "NAME=value" added to our environment
  // The program runs in our terminal: it reads our standard input and stays in our process
  // group, the terminal's foreground one (the terminal face steps aside meanwhile).
  bool inTerminal = false;
  // Its output goes nowhere: a program started beside the terminal face would write over it.
  bool silent = false;
};

// Runs a short query program (absolute path) to its end and returns what it wrote to its
// standard output, at most `maxBytes`; nullopt when it could not start, failed, or did not end
// within `timeoutMs` (it is killed then, so a hung helper never holds us up for long).
std::optional<std::string> RunForOutput(const std::string& program, std::vector<std::string> argv,
                                        std::size_t maxBytes, int timeoutMs);

struct RunResult {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;  // -1 when it did not end by itself
  std::string out, err;
};
// Runs a helper program (absolute path) to its end, gathering what it writes to its standard
// output and error (at most `maxBytes` each). It is over when the process ends, even if a child it
// left behind keeps the pipes open (a FUSE daemon does); after `timeoutMs` it is killed.
RunResult RunToEnd(const std::string& program, std::vector<std::string> argv, std::size_t maxBytes,
                   int timeoutMs);

class ProcessTable {
 public:
  ProcessTable() = default;
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Starts the process; returns its handle (32 or more) or the errno of the failed start.
  // A reaper waits for it, so that it never lingers as a zombie.
  int Spawn(const SpawnRequest& request, int& handle);
  // Whether the process of the handle still runs (false for handles never given out).
  bool Running(int handle) const;
  // Blocks until it has ended.
  void Wait(int handle) const;
  // Blocks until it has ended or the time is up; true when it has ended (or was never known).
  bool WaitFor(int handle, std::chrono::milliseconds limit) const;

 private:
  struct Child {
    int pid = 0;
    std::atomic<bool> running{true};
    std::mutex m;
    std::condition_variable ended;
  };
  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<Child>> children_;
  int nextHandle_ = 32;
};

}  // namespace zx::sys
