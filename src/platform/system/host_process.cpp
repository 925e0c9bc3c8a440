/*
 * Starts host programs with posix_spawn and sees them through to their end, in two manners.
 * ProcessTable::Spawn leaves the program running: it files a shared Child under a new handle and
 * gives the same Child to a detached thread, which waits for the process and then clears the flag
 * that Running, Wait and WaitFor look at. RunForOutput and RunToEnd stay with their program
 * instead, reading its output through pipes against one deadline and killing it when that passes;
 * they do not touch the table. SpawnSetup and CStrings prepare the spawn arguments for all three.
 */
#include "platform/system/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace zx::sys {

namespace {

// Frees the spawn attributes and actions whatever way Spawn leaves.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // Set when the matching init succeeded; the destructor goes by them, since destroying an object
  // that was never initialised is undefined.
  bool actionsOk = false, attrOk = false;
  SpawnSetup() {
    actionsOk = posix_spawn_file_actions_init(&actions) == 0;
    attrOk = posix_spawnattr_init(&attr) == 0;
  }
  ~SpawnSetup() {
    if (actionsOk) posix_spawn_file_actions_destroy(&actions);
    if (attrOk) posix_spawnattr_destroy(&attr);
  }
};

// The result points into the given strings and ends with the null pointer that argv and envp need.
// The vector of strings must outlive it and stay unchanged, or the pointers dangle.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

int ProcessTable::Spawn(const SpawnRequest& request, int& handle) {
  // posix_spawn does not search PATH, so the path must be absolute; an empty argv is refused the
  // same way, with ENOENT.
  if (request.program.empty() || request.program[0] != '/' || request.argv.empty()) return ENOENT;
  SpawnSetup setup;
  if (!setup.actionsOk || !setup.attrOk) return ENOMEM;

  // The child reads nothing of ours: stdin from /dev/null, no descriptor beyond the standard
  // three, default signal handling, and a process group of its own so that a Ctrl+C meant for
  // us does not end it.
  int rc =
      request.inTerminal ? 0 : posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && request.silent)
    rc = posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0 && request.silent)
    rc = posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // File actions run in the order they were added, so this closes 3 and up after the standard
  // three are in place.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
  if (rc == 0 && !request.workingDir.empty())
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingDir.c_str());
#endif
  if (rc != 0) return rc;
  // Blocked and ignored signals survive an exec, so the child would inherit ours: an empty mask
  // unblocks them all and the full default set undoes the ignoring.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
  // Group 0 makes the child the leader of a group numbered like its pid. It takes effect through
  // POSIX_SPAWN_SETPGROUP below, which is left out in the terminal: a background group that reads
  // the terminal is stopped by SIGTTIN.
  if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attr, 0);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                   (request.inTerminal ? 0 : POSIX_SPAWN_SETPGROUP));
  if (rc != 0) return rc;

  // Copies, because posix_spawn takes pointers to non-const characters and the request is const.
  std::vector<std::string> args = request.argv;
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : request.extraEnv) {
      std::size_t eq = extra.find('=');
      // Compares the name with its '=' so that a longer name does not match: for an extra "LANG=C"
      // the first 5 characters count, so "LANG=de" is dropped and "LANGUAGE=de" stays. An extra
      // without '=' replaces nothing.
      if (eq != std::string::npos && entry.compare(0, eq + 1, extra, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(std::move(entry));
  }
  for (const std::string& extra : request.extraEnv) env.push_back(extra);
  std::vector<char*> argv = CStrings(args);
  std::vector<char*> envp = CStrings(env);

  pid_t pid = 0;
  // The return value is the error number itself; errno is not the place to look.
  rc = posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return rc;

  auto child = std::make_shared<Child>();
  child->pid = pid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ended children are dropped here, at the next start. Their handles become unknown, which
    // gives the same answers as ended: Running says false, Wait returns at once and WaitFor says
    // true.
    for (auto it = children_.begin(); it != children_.end();)
      it = it->second->running ? std::next(it) : children_.erase(it);
    if (nextHandle_ < 32) nextHandle_ = 32;
    handle = nextHandle_++;
    children_[handle] = child;
  }
  // The reaper: waits for this one child only, so that it never stays a zombie and no other
  // part of the program loses a child of its own.
  std::thread([child] {
    // The thread holds the Child and not the table, so the table may be destroyed while the
    // process still runs.
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The flag changes under the child's own mutex, so the change cannot slip in between a
    // waiter's check and its sleep, which would lose the wake-up.
    std::lock_guard<std::mutex> lock(child->m);
    child->running = false;
    child->ended.notify_all();
  }).detach();
  return 0;
}

bool ProcessTable::Running(int handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = children_.find(handle);
  // This reads the flag under the table's mutex and not the child's, which is why the flag is
  // atomic.
  return it != children_.end() && it->second->running;
}

void ProcessTable::Wait(int handle) const {
  std::shared_ptr<Child> child;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = children_.find(handle);
    if (it == children_.end()) return;
    // The copied pointer keeps the mutex and condition variable alive even if a Spawn drops the
    // table's entry meanwhile. The table's lock is released before the wait, so other handles stay
    // usable.
    child = it->second;
  }
  std::unique_lock<std::mutex> lock(child->m);
  child->ended.wait(lock, [&] { return !child->running.load(); });
}

bool ProcessTable::WaitFor(int handle, std::chrono::milliseconds limit) const {
  std::shared_ptr<Child> child;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = children_.find(handle);
    if (it == children_.end()) return true;
    child = it->second;
  }
  std::unique_lock<std::mutex> lock(child->m);
  // The predicate's value at the end is returned, so a child that ends right at the limit still
  // counts as ended.
  return child->ended.wait_for(lock, limit, [&] { return !child->running.load(); });
}

std::optional<std::string> RunForOutput(const std::string& program, std::vector<std::string> args,
                                        std::size_t maxBytes, int timeoutMs) {
  if (program.empty() || program[0] != '/' || args.empty()) return std::nullopt;
  int fds[2];
  // Close-on-exec keeps both ends out of programs started by other threads. The copy that adddup2
  // puts on descriptor 1 does not carry the flag, so the child keeps that one.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  SpawnSetup setup;
  int rc = setup.actionsOk && setup.attrOk ? 0 : ENOMEM;
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (rc == 0) {
    std::vector<char*> argv = CStrings(args);
    rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  }
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Reads until end of file, which can come because our copy of the write end is closed above;
  // with it open, the read would wait for ourselves.
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast cuts off fractions, so less than 1 ms left counts as time up. A timeout of 0 kills
    // the program straight away.
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      timedOut = n == 0;
      break;
    }
    char buf[1024];
    ssize_t got = ::read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Output past the limit is read and thrown away, so that the child does not block on a full
    // pipe. With a limit of 1500 and two reads of 1024, the second adds 476 bytes.
    if (out.size() < maxBytes)
      out.append(buf, std::min(static_cast<std::size_t>(got), maxBytes - out.size()));
  }
  ::close(fds[0]);
  // A helper may close its output and go on running: the time limit holds for its end too.
  int status = 0;
  while (!timedOut) {
    // WNOHANG returns 0 while the child runs, and the loop then sleeps 2 ms between looks until
    // the deadline.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (r == 0) {
      if (std::chrono::steady_clock::now() >= deadline) timedOut = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The child has not been reaped yet, so its pid cannot belong to another process. SIGKILL cannot
  // be ignored, so the wait that follows may block.
  if (timedOut) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Exit code 0 is the one success: after a time-out, a signal or another code the gathered output
  // is dropped.
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

RunResult RunToEnd(const std::string& program, std::vector<std::string> args, std::size_t maxBytes,
                   int timeoutMs) {
  RunResult result;
  if (program.empty() || program[0] != '/' || args.empty()) return result;
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  SpawnSetup setup;
  int rc = setup.actionsOk && setup.attrOk ? 0 : ENOMEM;
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, outPipe[1], 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, errPipe[1], 2);
  pid_t pid = 0;
  if (rc == 0) {
    std::vector<char*> argv = CStrings(args);
    rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }
  result.started = true;
  ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
  // Takes what the pipe holds now. The descriptors are non-blocking, so an empty pipe ends the
  // loop with an error instead of waiting for a writer that may never close its end.
  const auto drain = [&](int fd, std::string& into) {
    char buf[1024];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      if (into.size() < maxBytes)
        into.append(buf, std::min(static_cast<std::size_t>(got), maxBytes - into.size()));
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  bool ended = false;
  while (!ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd p[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // Short waits: the end of the process is what counts, not the end of the pipes.
    ::poll(p, 2, static_cast<int>(std::min<long long>(left.count(), 50)));
    drain(outPipe[0], result.out);
    drain(errPipe[0], result.err);
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    ended = w == pid;
  }
  if (result.timedOut) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else {
    // What the child wrote between the last drain and its end is still in the pipes and is fetched
    // here.
    drain(outPipe[0], result.out);
    drain(errPipe[0], result.err);
    // A child ended by a signal keeps the exitCode of -1, with timedOut false. After a time-out it
    // is -1 as well, and the output gathered so far stays in the result.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  return result;
}

}  // namespace zx::sys
