// zandorix_bench [NAME...]: runs the named benchmarks, or all of them, and prints the medians
// of ours against the standard tool's with their ratio (below 1 means we are faster). What the
// programs under test print while they run (the companion archivers, Qt) goes nowhere, so that
// the table stands alone on stdout; progress and failures go to stderr.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench_util.h"

int main(int argc, char** argv) {
  using namespace zx::bench;
  if (argc >= 4 && std::string(argv[1]) == "--child") {
    const int rc = RunChildHere(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
    std::fflush(nullptr);
    std::_Exit(rc < 0 ? 2 : rc);  // nothing to tear down: the process goes
  }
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

  // The table and the progress lines keep their own copies of stdout and stderr; the standard
  // descriptors, which every program started inherits, lead nowhere while the benches run.
  std::fflush(nullptr);
  const int tableFd = dup(1), logFd = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  if (tableFd < 0 || logFd < 0 || null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) {
    std::perror("zandorix_bench");
    return 2;
  }
  close(null);
  std::FILE* table = fdopen(tableFd, "w");
  std::FILE* log = fdopen(logFd, "w");
  if (!table || !log) return 2;
  std::setvbuf(log, nullptr, _IONBF, 0);

  int failures = 0;
  std::vector<Row> rows;
  for (const auto& e : chosen) {
    std::fprintf(log, "running %s ...\n", e.name.c_str());
    try {
      for (auto& row : e.run()) rows.push_back(std::move(row));
    } catch (const std::exception& ex) {
      std::fprintf(log, "%s failed: %s\n", e.name.c_str(), ex.what());
      ++failures;
    }
  }

  std::fprintf(table, "%-32s %12s %12s %8s  %s\n", "benchmark", "ours ms", "theirs ms", "ratio", "theirs");
  for (const auto& r : rows) {
    if (r.theirsMs < 0) {
      std::fprintf(table, "%-32s %12.2f %12s %8s  %s (not installed)\n", r.name.c_str(), r.oursMs, "-", "-",
                   r.tool.c_str());
    } else {
      std::fprintf(table, "%-32s %12.2f %12.2f %8.3f  %s\n", r.name.c_str(), r.oursMs, r.theirsMs,
                   r.theirsMs > 0 ? r.oursMs / r.theirsMs : 0.0, r.tool.c_str());
    }
  }
  std::fclose(table);
  return failures ? 1 : 0;
}
