// Listing a big directory in a pane against `ls -1 -a` on the same directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "bench_host.h"
#include "bench_util.h"

namespace zx::bench {
namespace {

// Builds the tree once under a temporary drive C, then times filling the left pane from it and,
// where the tool exists, ls on the same host folder. Both medians go back as one row.
constexpr int kFiles = 100000;
constexpr int kDirs = 5000;

void MakeTree(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + dir);
  char name[64];
  for (int i = 0; i < kDirs; ++i) {
    std::snprintf(name, sizeof name, "/Folder%05d", i);
    if (mkdir((dir + name).c_str(), 0755) != 0) throw std::runtime_error("mkdir");
  }
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "/file%06d.txt", i);
    // O_EXCL turns a name that already exists into an error, so the number of files made is
    // exactly kFiles.
    int fd = open((dir + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    if (fd < 0) throw std::runtime_error("create");
    close(fd);
  }
}

std::vector<Row> PaneListing() {
  TempDir tmp;
  std::string driveC = tmp.Path() + "/drive_c";
  if (mkdir(driveC.c_str(), 0755) != 0) throw std::runtime_error("mkdir drive_c");
  std::string big = driveC + "/BIG";
  MakeTree(big);
  BenchProgram program(tmp.Path(), driveC);
  app::Form1& main = program.Main();
  main.Dir1.SetPath("C:\\BIG");
  // Each run reads the directory from the host, as ls does.
  double ours = MedianMs(7, [&] {
    // Dropped inside the timed lambda, so its cost counts towards our time.
    program.Disk().DropCaches();
    main.FillPaneList(app::Side::kLeft);
  });
  // 1 + 5,000 + 100,000 = 105,001 entries; checked after the timing, so it sees the last fill.
  if (main.List1.ListCount() != 1 + kDirs + kFiles) throw std::runtime_error("wrong entry count");
  // The -1 stays in place of a time when ls is not found.
  Row row{"pane listing 100k files + 5k dirs", ours, -1, "ls -1 -a"};
  if (HaveTool("ls")) row.theirsMs = MedianMs(7, [&] { RunOrThrow({"ls", "-1", "-a", big}); });
  return {row};
}

Registration reg("listing", PaneListing);

}  // namespace
}  // namespace zx::bench
