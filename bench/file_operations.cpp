// Copy, move and delete of a tree (10,000 files of 4 KiB in 100 directories, plus 4 files of
// 256 MiB) through the main window's buttons, against `cp -r`, `mv`, a minimal Python loop doing the
// same renames and removals, and `rm -rf`; then the small files alone, a flat folder of 100,000
// empty files and a sparse file of 4 GiB. Each run starts from a fresh tree and a `sync`, so
// that neither side pays for the other's write-back; ours and theirs take turns.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_host.h"
#include "bench_util.h"

namespace zx::bench {
namespace {

constexpr int kDirs = 100;
constexpr int kFilesPerDir = 100;
constexpr int kSmallSize = 4096;
constexpr int kBigFiles = 4;
constexpr long long kBigSize = 256LL << 20;
constexpr int kRuns = 5;

const char* const kFlatScript = R"(import os, sys
folder = sys.argv[1]
os.makedirs(folder)
for f in range(int(sys.argv[2])):
    open(os.path.join(folder, 'E%06d' % f), 'wb').close()
)";

constexpr int kFlatFiles = 100000;
constexpr long long kSparseSize = 4LL << 30;

// The same work as the program's move: create the target directory, rename the files into it,
// descend, remove the emptied source directory.
const char* const kMoveScript = R"(import os, sys
def move(s, t):
    try:
        os.mkdir(t)
    except FileExistsError:
        pass
    dirs = []
    for e in os.scandir(s):
        if e.is_dir(follow_symlinks=False):
            dirs.append(e.name)
        else:
            os.rename(os.path.join(s, e.name), os.path.join(t, e.name))
    for d in reversed(dirs):
        move(os.path.join(s, d), os.path.join(t, d))
    os.rmdir(s)
move(sys.argv[1], sys.argv[2])
)";

class Bench {
 public:
  explicit Bench(bool otherTrees = false) : driveC_(tmp_.Path() + "/drive_c") {
    RunOrThrow({"mkdir", "-p", driveC_ + "/MASTER", driveC_ + "/A", driveC_ + "/B"});
    const std::string build = WriteTreeScript(tmp_.Path());
    std::ofstream(tmp_.Path() + "/move.py") << kMoveScript;
    if (!otherTrees) {
      RunOrThrow({"python3", build, Host("MASTER/tree"), std::to_string(kDirs), std::to_string(kFilesPerDir),
                  std::to_string(kBigFiles), std::to_string(kBigSize)});
      program_ = std::make_unique<BenchProgram>(tmp_.Path(), driveC_);
      return;
    }
    RunOrThrow({"python3", build, Host("MASTER/small"), std::to_string(kDirs), std::to_string(kFilesPerDir),
                "0", "0"});
    const std::string flat = tmp_.Path() + "/flat.py";
    std::ofstream(flat) << kFlatScript;
    RunOrThrow({"python3", flat, Host("MASTER/flat"), std::to_string(kFlatFiles)});
    // 4 GiB of which only 4 KiB in the middle hold data.
    RunOrThrow({"mkdir", "-p", Host("MASTER/sparse")});
    RunOrThrow({"truncate", "-s", std::to_string(kSparseSize), Host("MASTER/sparse/disk.img")});
    RunOrThrow({"dd", "if=/dev/urandom", "of=" + Host("MASTER/sparse/disk.img"), "bs=4096", "count=1",
                "seek=" + std::to_string(kSparseSize / 2 / 4096), "conv=notrunc"});
    program_ = std::make_unique<BenchProgram>(tmp_.Path(), driveC_);
  }

  std::string Host(const std::string& rel) const { return driveC_ + "/" + rel; }
  std::string MoveScript() const { return tmp_.Path() + "/move.py"; }
  app::Form1& Main() { return program_->Main(); }

  // Both panes at their directories, the tree selected in the left one.
  void SelectTree(const std::string& left, const std::string& right, const std::string& tree = "tree") {
    program_->SelectIn(left, right, "[DIR] " + tree);
  }

  // Files below a folder, counted by `find` so that the check does not trust our own disk.
  long CountFiles(const std::string& rel) {
    const std::string out = tmp_.Path() + "/count.txt";
    RunOrThrow({"sh", "-c", "find \"$0\" -type f | wc -l > \"$1\"", Host(rel), out});
    long n = -1;
    std::ifstream(out) >> n;
    return n;
  }
  bool Exists(const std::string& rel) { return RunQuiet({"test", "-e", Host(rel)}) == 0; }
  // Bytes a file takes on the disk, by `du`.
  long long DiskBytes(const std::string& rel) {
    const std::string out = tmp_.Path() + "/du.txt";
    RunOrThrow({"sh", "-c", "du -B1 \"$0\" | cut -f1 > \"$1\"", Host(rel), out});
    long long n = -1;
    std::ifstream(out) >> n;
    return n;
  }
  void Remove(const std::string& rel) { RunOrThrow({"rm", "-rf", Host(rel)}); }
  void Sync() { RunOrThrow({"sync"}); }

 private:
  TempDir tmp_;
  std::string driveC_;
  std::unique_ptr<BenchProgram> program_;
};

constexpr long kAllFiles = static_cast<long>(kDirs) * kFilesPerDir + kBigFiles;

std::vector<Row> FileOperations() {
  if (!HaveTool("python3") || !HaveTool("cp") || !HaveTool("rm"))
    throw std::runtime_error("python3, cp and rm are needed");
  Bench b;
  std::vector<Row> rows;

  const auto clearCopy = [&] {
    b.Remove("B/tree");
    b.Sync();
  };
  const auto ourCopy = [&] {
    b.SelectTree("C:\\MASTER", "C:\\B");
    b.Main().Command4.UserClick();
  };
  const auto checkCopy = [&] {
    if (b.CountFiles("B/tree") != kAllFiles) throw std::runtime_error("copy incomplete");
  };
  rows.push_back(Compare(
      kRuns, "copy tree 10k x 4KiB + 4 x 256MiB", "cp -r", clearCopy, ourCopy,
      [&] {
        RunOrThrow({"cp", "-r", b.Host("MASTER/tree"), b.Host("B/")});
      },
      checkCopy));
  // The same work on both sides: a DOS copy keeps each file's time stamp, plain cp -r does not.
  rows.push_back(Compare(
      kRuns, "copy tree, time stamps kept", "cp -r --preserve=timestamps", clearCopy, ourCopy,
      [&] {
        RunOrThrow({"cp", "-r", "--preserve=timestamps", b.Host("MASTER/tree"), b.Host("B/")});
      },
      checkCopy));

  // A move within one disk, onto a folder name the target does not hold yet (one rename for us
  // and for mv) and into one that it holds already (file by file).
  const auto freshMove = [&](bool merge) {
    return [&b, merge] {
      b.Remove("A/tree");
      b.Remove("B/tree");
      RunOrThrow({"cp", "-al", b.Host("MASTER/tree"), b.Host("A/tree")});
      if (merge) RunOrThrow({"mkdir", b.Host("B/tree")});
      b.Sync();
    };
  };
  const auto ourMove = [&] {
    b.SelectTree("C:\\A", "C:\\B");
    b.Main().Command15.UserClick();
  };
  const auto checkMove = [&] {
    if (b.Exists("A/tree") || b.CountFiles("B/tree") != kAllFiles)
      throw std::runtime_error("move incomplete");
  };
  rows.push_back(Compare(
      kRuns, "move new folder 10k files, one fs", "mv", freshMove(false), ourMove,
      [&] {
        RunOrThrow({"mv", b.Host("A/tree"), b.Host("B/")});
      },
      checkMove));
  rows.push_back(Compare(
      kRuns, "move tree 10k files, one fs", "python os.rename loop", freshMove(false), ourMove,
      [&] {
        RunOrThrow({"python3", b.MoveScript(), b.Host("A/tree"), b.Host("B/tree")});
      },
      checkMove));
  rows.push_back(Compare(
      kRuns, "move tree 10k files into its folder", "python os.rename loop", freshMove(true), ourMove,
      [&] {
        RunOrThrow({"python3", b.MoveScript(), b.Host("A/tree"), b.Host("B/tree")});
      },
      checkMove));

  rows.push_back(Compare(
      kRuns, "delete tree 10k x 4KiB + 4 x 256MiB", "rm -rf",
      [&] {
        b.Remove("A/tree");
        RunOrThrow({"cp", "-r", b.Host("MASTER/tree"), b.Host("A/tree")});
        b.Sync();
      },
      [&] {
        b.SelectTree("C:\\A", "C:\\B");
        b.Main().Command7.UserClick();
      },
      [&] {
        RunOrThrow({"rm", "-rf", b.Host("A/tree")});
      },
      [&] {
        if (b.Exists("A/tree")) throw std::runtime_error("delete incomplete");
      }));

  return rows;
}

// Copies and deletes of other shapes of tree: many small files, one flat folder, a sparse file.
std::vector<Row> OtherTrees() {
  if (!HaveTool("python3") || !HaveTool("cp") || !HaveTool("rm") || !HaveTool("truncate"))
    throw std::runtime_error("python3, cp, rm and truncate are needed");
  Bench b(true);
  std::vector<Row> rows;
  // The same copy of other trees: which one is selected, and what must arrive.
  const auto copyRow = [&](const std::string& name, const std::string& tree,
                           const std::function<void()>& check) {
    return Compare(
        kRuns, name, "cp -r",
        [&] {
          b.Remove("B/" + tree);
          b.Sync();
        },
        [&] {
          b.SelectTree("C:\\MASTER", "C:\\B", tree);
          b.Main().Command4.UserClick();
        },
        [&] {
          RunOrThrow({"cp", "-r", b.Host("MASTER/" + tree), b.Host("B/")});
        },
        check);
  };
  rows.push_back(copyRow("copy 10k x 4KiB alone", "small", [&] {
    if (b.CountFiles("B/small") != static_cast<long>(kDirs) * kFilesPerDir)
      throw std::runtime_error("copy incomplete");
  }));
  // Neither side waits for the disk on a fixed disk; cp followed by a sync of the target is what
  // a copy onto a removable disk costs.
  rows.push_back(Compare(
      kRuns, "copy 10k x 4KiB, written out", "cp -r && sync -f",
      [&] {
        b.Remove("B/small");
        b.Sync();
      },
      [&] {
        b.SelectTree("C:\\MASTER", "C:\\B", "small");
        b.Main().Command4.UserClick();
      },
      [&] {
        RunOrThrow(
            {"sh", "-c", "cp -r \"$0\" \"$1\" && sync -f \"$1\"", b.Host("MASTER/small"), b.Host("B/")});
      },
      [&] {
        if (b.CountFiles("B/small") != static_cast<long>(kDirs) * kFilesPerDir)
          throw std::runtime_error("copy incomplete");
      }));
  rows.push_back(copyRow("copy flat 100k empty files", "flat", [&] {
    if (b.CountFiles("B/flat") != kFlatFiles) throw std::runtime_error("copy incomplete");
  }));
  rows.push_back(copyRow("copy 4 GiB sparse file", "sparse", [&] {
    if (b.CountFiles("B/sparse") != 1 || b.DiskBytes("B/sparse/disk.img") > (1 << 20))
      throw std::runtime_error("sparse copy missing or not sparse");
  }));
  rows.push_back(Compare(
      kRuns, "delete flat 100k empty files", "rm -rf",
      [&] {
        b.Remove("A/flat");
        RunOrThrow({"cp", "-r", b.Host("MASTER/flat"), b.Host("A/flat")});
        b.Sync();
      },
      [&] {
        b.SelectTree("C:\\A", "C:\\B", "flat");
        b.Main().Command7.UserClick();
      },
      [&] {
        RunOrThrow({"rm", "-rf", b.Host("A/flat")});
      },
      [&] {
        if (b.Exists("A/flat")) throw std::runtime_error("delete incomplete");
      }));
  return rows;
}

const Registration registration("file_operations", FileOperations);
const Registration others("other_trees", OtherTrees);

}  // namespace
}  // namespace zx::bench
