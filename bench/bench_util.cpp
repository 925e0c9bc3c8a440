/*
 * Holds the benchmark and child registries, the timers, the process launchers and the fixture
 * builders that the benchmarks share. Registration objects fill the two tables before main looks
 * anything up. Timed work arrives as callbacks, and a failure travels as an exception out of the
 * benchmark. Measuring peak memory starts this same program again, and the child hands its figure
 * back through a file in a temporary folder.
 */
#include "bench_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; passing it on gives started programs our
// environment.
extern char** environ;

namespace zx::bench {

namespace {
// Registration objects in different source files are constructed in no fixed order. A static
// inside the function is built on first use, so the table exists whichever comes first.
std::vector<Entry>& Table() {
  static std::vector<Entry> table;
  return table;
}
}  // namespace

Registration::Registration(std::string name, Benchmark run) {
  Table().push_back({std::move(name), std::move(run)});
}

namespace {
std::vector<std::pair<std::string, ChildMain>>& Children() {
  static std::vector<std::pair<std::string, ChildMain>> children;
  return children;
}
}  // namespace

ChildRegistration::ChildRegistration(std::string name, ChildMain run) {
  Children().emplace_back(std::move(name), std::move(run));
}

int RunChildHere(const std::string& name, const std::string& report, const std::vector<std::string>& args) {
  for (const auto& [n, run] : Children()) {
    if (n != name) continue;
    // The peak is read after the run, so that it covers the work.
    const int rc = run(args);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      // "VmHWM:" is six characters long. stol skips the blanks after it and stops before the unit,
      // so "VmHWM:  20480 kB" reports 20480.
      if (line.rfind("VmHWM:", 0) == 0) std::ofstream(report) << std::stol(line.substr(6)) << "\n";
    }
    return rc;
  }
  return -1;
}

double ChildPeakMb(const std::string& name, const std::vector<std::string>& args) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const TempDir scratch;
  const std::string report = scratch.Path() + "/peak";
  // The order has to match what main expects after --child: name, report file, then the child's
  // own arguments.
  std::vector<std::string> argv = {self, "--child", name, report};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  // These pointers lead into the strings of argv, which must not change until the child has been
  // started.
  for (const std::string& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
  cargs.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the child " + name);
  int status = 0;
  // A signal can interrupt the wait without the child having ended, so only other errors give up.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost the child " + name);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the child " + name + " failed");
  long kb = -1;
  std::ifstream(report) >> kb;
  // A report that is missing or empty leaves -1 and is caught here.
  if (kb <= 0) throw std::runtime_error("the child " + name + " did not report its memory");
  return static_cast<double>(kb) / 1024.0;
}

std::vector<Entry> Registered() {
  std::vector<Entry> all = Table();
  std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return all;
}

double MedianMs(int runs, const std::function<void()>& fn) {
  fn();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // Nine runs take times[4]; four would average times[1] and times[2]. At least one run is needed.
  const std::size_t mid = times.size() / 2;
  return times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
}

namespace {

double Ms(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's order alone.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

}  // namespace

Row Compare(int runs, const std::string& name, const std::string& tool, const std::function<void()>& setup,
            const std::function<void()>& ours, const std::function<void()>& theirs,
            const std::function<void()>& check) {
  std::vector<double> a, b;
  // Three runs make four rounds and eight setups, as both sides start from a fresh state.
  for (int i = 0; i <= runs; ++i) {
    setup();
    const double t1 = Ms(ours);
    check();
    setup();
    const double t2 = Ms(theirs);
    check();
    // The warm-up round is checked like the others, but its times are dropped.
    if (i == 0) continue;
    a.push_back(t1);
    b.push_back(t2);
  }
  return Row{name, Median(a), Median(b), tool};
}

bool HaveTool(const std::string& program) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // Using <= keeps a last empty element, which stands for the current folder. For "/usr/bin:/bin"
  // start goes 0, 9, 14 and the loop ends past size 13.
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

int RunQuiet(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Searches the PATH, unlike the plain posix_spawn above, which gets a full path.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunOrThrow(const std::vector<std::string>& argv) {
  if (RunQuiet(argv) != 0) throw std::runtime_error("failed: " + argv.front());
}

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/zx_bench_XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures there instead of throwing them out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Big files are written in whole chunks of 1 MiB, so BIGSIZE is rounded down: 256 MiB takes 256
// writes, and anything below 1 MiB gives an empty file.
std::string WriteTreeScript(const std::string& folder) {
  // python3 tree.py ROOT DIRS FILES BIGFILES BIGSIZE: DIRS folders of FILES files of 4 KiB, each
  // with its own bytes, and BIGFILES files of BIGSIZE bytes in BIG.
  static const char* const kScript = R"(import os, sys
root = sys.argv[1]
block = bytes((i * 7 + 3) % 251 for i in range(4096))
for d in range(int(sys.argv[2])):
    folder = os.path.join(root, 'D%03d' % d)
    os.makedirs(folder)
    for f in range(int(sys.argv[3])):
        with open(os.path.join(folder, 'F%03d.dat' % f), 'wb') as out:
            out.write(block[f:] + block[:f])
big = os.path.join(root, 'BIG')
os.makedirs(big)
chunk = block * 256
for b in range(int(sys.argv[4])):
    with open(os.path.join(big, 'big%d.bin' % b), 'wb') as out:
        for _ in range(int(sys.argv[5]) // len(chunk)):
            out.write(chunk)
)";
  const std::string path = folder + "/tree.py";
  std::ofstream(path) << kScript;
  return path;
}

void MakeDir(const std::string& path) {
  // A folder that already exists counts as a failure, and parents are not created.
  if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

// The root gets folders but no files of its own. With 2 tops, 3 subs and 10 files there are 2 + 6
// filled folders and 80 files.
void SearchTree::Make(const std::string& root) const {
  const auto fill = [&](const std::string& dir) {
    char name[32];
    for (int i = 0; i < filesPerFolder; ++i) {
      // With txtEvery 10, files 0, 10, 20 and so on are .txt. Zero is not allowed, as it is the
      // divisor.
      std::snprintf(name, sizeof name, "/f%05d.%s", i, i % txtEvery == 0 ? "txt" : "dat");
      // O_EXCL turns a leftover file into an error instead of quietly reusing it.
      const int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("create in " + dir);
      close(fd);
    }
  };
  MakeDir(root);
  char name[32];
  for (int t = 0; t < tops; ++t) {
    std::snprintf(name, sizeof name, "/Top%02d", t);
    const std::string top = root + name;
    MakeDir(top);
    fill(top);
    for (int s = 0; s < subsPerTop; ++s) {
      std::snprintf(name, sizeof name, "/Sub%02d", s);
      MakeDir(top + name);
      fill(top + name);
    }
  }
}

}  // namespace zx::bench
