// Listing the table of contents of a ZIP archive of 100,000 entries: our reader through the DOS
// disk against `unzip -Z1` on the same file.
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archives/zip_reader.h"
#include "bench_util.h"
#include "platform/dosfs/disk.h"

namespace zx::bench {
namespace {

// Builds a ZIP of empty, uncompressed entries with a Python script, then times how long its names
// take to read through the DOS disk and through unzip. The fixture must exist and have a DOS path
// before the timing starts. It lives in a temporary folder that goes when the benchmark returns
// its single row.
constexpr int kEntries = 100000;
constexpr int kRuns = 9;

std::vector<Row> ArchiveListing() {
  if (!HaveTool("python3")) throw std::runtime_error("python3 is needed to build the archive");
  TempDir tmp;
  const std::string zipPath = tmp.Path() + "/many.zip";
  const std::string script = tmp.Path() + "/make.py";
  // The unnamed stream closes at the end of the statement, so the script is complete before Python
  // opens it. Entry 1234 becomes Folder001/File001234.txt, a thousand names to a folder.
  std::ofstream(script) << "import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                           "    for i in range(int(sys.argv[2])):\n"
                           "        z.writestr('Folder%03d/File%06d.txt' % (i // 1000, i), b'')\n";
  RunOrThrow({"python3", script, zipPath, std::to_string(kEntries)});

  dosfs::Disk disk(tmp.Path() + "/prefix");
  const auto dosPath = disk.ToDos(zipPath);
  if (!dosPath) throw std::runtime_error("no drive holds " + zipPath);

  std::size_t listed = 0;
  // The -1 stays when unzip is missing, and the table then shows a dash.
  Row row{"archive_listing/100000", 0, -1, "unzip -Z1"};
  row.oursMs = MedianMs(kRuns, [&] { listed = archives::ReadZipNames(disk, *dosPath).size(); });
  if (listed != kEntries) throw std::runtime_error("listed " + std::to_string(listed) + " names");
  if (HaveTool("unzip")) {
    row.theirsMs = MedianMs(kRuns, [&] { RunOrThrow({"unzip", "-Z1", zipPath}); });
  }
  return {row};
}

const Registration registration("archive_listing", ArchiveListing);

}  // namespace
}  // namespace zx::bench
