// The size of a tree of 200,000 files in 2,000 folders through the "&GetSize" button, against
// `du -sb` on the same tree. A `find -type f -printf '%s'` sum checks our totals: the bench fails
// when they differ.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_host.h"
#include "bench_util.h"
#include "systools/size_result.h"

namespace zx::bench {
namespace {

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 7;

// Two levels of folders (40 x 50), 100 files in each of the lower ones, of sizes that vary.
// The files are sparse: the walk reads sizes, not contents.
void MakeTree(const std::string& top) {
  MakeDir(top);
  char name[64];
  long n = 0;
  for (int a = 0; a < 40; ++a) {
    std::snprintf(name, sizeof name, "/Group%02d", a);
    const std::string group = top + name;
    MakeDir(group);
    for (int b = 0; b < kFolders / 40; ++b) {
      std::snprintf(name, sizeof name, "/Folder%02d", b);
      const std::string folder = group + name;
      MakeDir(folder);
      for (int f = 0; f < kFilesPerFolder; ++f, ++n) {
        std::snprintf(name, sizeof name, "/file%03d.dat", f);
        const int fd = open((folder + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0) throw std::runtime_error("create");
        const off_t size = static_cast<off_t>((n * 7919) % 65536);
        if (ftruncate(fd, size) != 0) throw std::runtime_error("truncate");
        close(fd);
      }
    }
  }
}

struct Totals {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  bool operator==(const Totals&) const = default;
};

// The sum of what `find` says, so that the check does not trust our own walk.
Totals FindTotals(const std::string& top, const std::string& scratch) {
  const std::string out = scratch + "/sizes.txt";
  RunOrThrow({"sh", "-c", "find \"$0\" -type f -printf '%s\\n' > \"$1\"", top, out});
  Totals t;
  std::ifstream in(out);
  for (std::uint64_t size; in >> size;) {
    t.bytes += size;
    ++t.files;
  }
  return t;
}

Totals Shown(const std::string& text) {
  Totals t;
  if (std::sscanf(text.c_str(), "%" SCNu64 " Bytes in %" SCNu64 " Files", &t.bytes, &t.files) != 2)
    throw std::runtime_error("the size window shows \"" + text + "\"");
  return t;
}

std::vector<Row> TreeSize() {
  if (!HaveTool("du") || !HaveTool("find")) throw std::runtime_error("du and find are needed");
  TempDir tmp;
  const std::string driveC = tmp.Path() + "/drive_c";
  MakeDir(driveC);
  MakeTree(driveC + "/tree");
  BenchProgram program(tmp.Path(), driveC);
  program.SelectIn("C:\\", "C:\\", "[DIR] tree");

  Totals ours;
  const auto ourSize = [&] {
    program.Main().Command8.UserClick();
    systools::Form2* window = program.Prog().LoadedWindow<systools::Form2>();
    if (!window) throw std::runtime_error("no size window");
    ours = Shown(window->Label1.Caption());
    window->Command1.UserClick();  // closed again, or the next click would find a tool window open
  };
  const Totals expected = FindTotals(driveC + "/tree", tmp.Path());
  if (expected.files != static_cast<std::uint64_t>(kFolders) * kFilesPerFolder)
    throw std::runtime_error("find counts " + std::to_string(expected.files) + " files");
  const auto check = [&] {
    if (ours == expected) return;
    throw std::runtime_error("totals differ: ours " + std::to_string(ours.bytes) + " in " +
                             std::to_string(ours.files) + ", find " + std::to_string(expected.bytes) +
                             " in " + std::to_string(expected.files));
  };
  return {Compare(
      kRuns, "size tree 200k files, 2k folders", "du -sb", [] {}, ourSize,
      [&] {
        RunOrThrow({"du", "-sb", driveC + "/tree"});
      },
      check)};
}

const Registration registration("size", TreeSize);

}  // namespace
}  // namespace zx::bench
