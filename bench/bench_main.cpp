// zandorix_bench [NAME...]: runs the named benchmarks, or all of them, and prints the medians
// of ours against the standard tool's with their ratio (below 1 means we are faster).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench_util.h"

int main(int argc, char** argv) {
  using namespace zx::bench;
  const std::vector<Entry> all = Registered();
  std::vector<Entry> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string wanted = argv[i];
    bool found = false;
    for (const auto& e : all) {
      if (e.name == wanted) {
        chosen.push_back(e);
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "unknown benchmark: %s\navailable:", wanted.c_str());
      for (const auto& e : all) std::fprintf(stderr, " %s", e.name.c_str());
      std::fprintf(stderr, "\n");
      return 2;
    }
  }
  if (chosen.empty()) chosen = all;

  // What the programs under test write (the companions say what they pack) goes nowhere while
  // they run, so that the table stands alone; the bench's own lines go to the real stderr.
  std::fflush(nullptr);
  const int out = dup(1), err = dup(2);
  FILE* log = err >= 0 ? fdopen(err, "w") : stderr;
  if (const int null = open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0 && out >= 0 && log) {
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  if (!log) log = stderr;
  int failures = 0;
  std::vector<Row> rows;
  for (const auto& e : chosen) {
    std::fprintf(log, "running %s ...\n", e.name.c_str());
    std::fflush(log);
    try {
      for (auto& row : e.run()) rows.push_back(std::move(row));
    } catch (const std::exception& ex) {
      std::fprintf(log, "%s failed: %s\n", e.name.c_str(), ex.what());
      ++failures;
    }
  }
  std::fflush(nullptr);
  if (out >= 0) dup2(out, 1);
  if (err >= 0) dup2(err, 2);

  std::printf("%-32s %12s %12s %8s  %s\n", "benchmark", "ours ms", "theirs ms", "ratio", "theirs");
  for (const auto& r : rows) {
    if (r.theirsMs < 0) {
      std::printf("%-32s %12.2f %12s %8s  %s (not installed)\n", r.name.c_str(), r.oursMs, "-", "-", r.tool.c_str());
    } else {
      std::printf("%-32s %12.2f %12.2f %8.3f  %s\n", r.name.c_str(), r.oursMs, r.theirsMs,
                  r.theirsMs > 0 ? r.oursMs / r.theirsMs : 0.0, r.tool.c_str());
    }
  }
  return failures ? 1 : 0;
}
