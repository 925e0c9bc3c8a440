#include "platform/system/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace zx::sys {

namespace {

// Frees the spawn attributes and actions whatever way Spawn leaves.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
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

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

int ProcessTable::Spawn(const SpawnRequest& request, int& handle) {
  if (request.program.empty() || request.program[0] != '/' || request.argv.empty()) return ENOENT;
  SpawnSetup setup;
  if (!setup.actionsOk || !setup.attrOk) return ENOMEM;

  // The child reads nothing of ours: stdin from /dev/null, no descriptor beyond the standard
  // three, default signal handling, and a process group of its own so that a Ctrl+C meant for
  // us does not end it.
  int rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
  if (rc == 0 && !request.workingDir.empty())
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingDir.c_str());
#endif
  if (rc != 0) return rc;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attr, 0);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                   POSIX_SPAWN_SETPGROUP);
  if (rc != 0) return rc;

  std::vector<std::string> args = request.argv;
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : request.extraEnv) {
      std::size_t eq = extra.find('=');
      if (eq != std::string::npos && entry.compare(0, eq + 1, extra, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(std::move(entry));
  }
  for (const std::string& extra : request.extraEnv) env.push_back(extra);
  std::vector<char*> argv = CStrings(args);
  std::vector<char*> envp = CStrings(env);

  pid_t pid = 0;
  rc = posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return rc;

  auto child = std::make_shared<Child>();
  child->pid = pid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = children_.begin(); it != children_.end();)
      it = it->second->running ? std::next(it) : children_.erase(it);
    if (nextHandle_ < 32) nextHandle_ = 32;
    handle = nextHandle_++;
    children_[handle] = child;
  }
  // The reaper: waits for this one child only, so that it never stays a zombie and no other
  // part of the program loses a child of its own.
  std::thread([child] {
    int status = 0;
    while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(child->m);
    child->running = false;
    child->ended.notify_all();
  }).detach();
  return 0;
}

bool ProcessTable::Running(int handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = children_.find(handle);
  return it != children_.end() && it->second->running;
}

void ProcessTable::Wait(int handle) const {
  std::shared_ptr<Child> child;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = children_.find(handle);
    if (it == children_.end()) return;
    child = it->second;
  }
  std::unique_lock<std::mutex> lock(child->m);
  child->ended.wait(lock, [&] { return !child->running.load(); });
}

}  // namespace zx::sys
