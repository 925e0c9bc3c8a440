// Packing and unpacking a tree (10,000 files of 4 KiB in 100 directories, plus 4 files of 64 MiB)
// through the Zip and Unzip windows and the companion programs, against Info-ZIP's `zip -r -6`
// and `unzip -q`. The data compresses about as well as text does.
#include <fstream>
#include <stdexcept>
#include <string>

#include "archives/unzip_window.h"
#include "archives/zip_window.h"
#include "bench_host.h"
#include "bench_util.h"
#include "desk/main_window.h"
#include "systools/error_window.h"

namespace zx::bench {
namespace {

// Times packing and then unpacking one generated tree by clicking through the program's own
// windows, with zip and unzip doing the same work in turns. The lambdas point the panes at
// folders, select one entry and count results with outside tools. Both rows share the folders of
// one temporary drive C:, so each setup has to clear what the previous step left there.
constexpr int kRuns = 3;
// 10,000 small files and 4 big ones make 10,004; this must agree with the ranges in the build
// script.
constexpr long kAllFiles = 100 * 100 + 4;

// Base64 text carries 6 bits in each byte, which leaves the compressors something to gain. For
// 4096 characters the script encodes 3075 random bytes into 4100 and cuts the rest. The fixed seed
// gives the same data on a given Python each time. Each big file is 64 copies of a 1 MiB chunk,
// each rotated by one more byte.
const char* const kBuildScript = R"(import os, sys, base64, random
root = sys.argv[1]
rnd = random.Random(1)
def text(n):
    return base64.b64encode(rnd.randbytes(n * 3 // 4 + 3))[:n]
for d in range(100):
    folder = os.path.join(root, 'D%03d' % d)
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, 'F%03d.dat' % f), 'wb') as out:
            out.write(text(4096))
big = os.path.join(root, 'BIG')
os.makedirs(big)
chunk = text(1 << 20)
for b in range(4):
    with open(os.path.join(big, 'big%d.bin' % b), 'wb') as out:
        for i in range(64):
            out.write(chunk[i:] + chunk[:i])
)";

std::vector<Row> Archiver() {
  for (const char* tool : {"python3", "zip", "unzip", "find", "rm", "sync"})
    if (!HaveTool(tool)) throw std::runtime_error(std::string(tool) + " is needed");
  TempDir tmp;
  const std::string c = tmp.Path() + "/drive_c";
  RunOrThrow({"mkdir", "-p", c + "/WINDOWS", c + "/MASTER/tree", c + "/B", c + "/A"});
  std::ofstream(tmp.Path() + "/build.py") << kBuildScript;
  RunOrThrow({"python3", tmp.Path() + "/build.py", c + "/MASTER/tree"});
  std::ofstream(tmp.Path() + "/programs")
      << "PKZIP = \"" << ZX_PKZIP << "\"\nPKUNZIP = \"" << ZX_PKUNZIP << "\"\n";
  BenchProgram program(tmp.Path(), c);
  app::Form1& w = program.Main();

  auto show = [&](app::Side side, const std::string& path) {
    app::Form1::Pane& p = w.PaneOf(side);
    p.dir.SetPath(path);
    p.savedPath = path;
    w.FillPaneList(side);
  };
  // Works on the list as show last filled it, so show has to come first. Setting every item also
  // clears an earlier selection, and a missing or repeated name throws.
  auto select = [&](app::Side side, const std::string& entry) {
    w.MakeActive(side);
    forms::ListBox& list = w.PaneOf(side).list;
    for (int i = 0; i < list.ListCount(); ++i) list.SetSelected(i, list.List(i) == entry);
    if (list.SelCount() != 1) throw std::runtime_error("nothing to select: " + entry);
  };
  // The paths travel as $0 and $1, so the shell never parses them as code. The pipeline reports
  // the status of wc, so a failing find shows up only as a wrong count; an unreadable result
  // leaves -1.
  auto countFiles = [&](const std::string& dir) {
    const std::string out = tmp.Path() + "/count.txt";
    RunOrThrow({"sh", "-c", "find \"$0\" -type f | wc -l > \"$1\"", dir, out});
    long n = -1;
    std::ifstream(out) >> n;
    return n;
  };
  // Folder entries end in a slash and are left out, to compare with a count of files. With no file
  // entries at all grep exits with 1, and RunOrThrow throws.
  auto entries = [&](const std::string& zip) {
    const std::string out = tmp.Path() + "/entries.txt";
    RunOrThrow({"sh", "-c", "unzip -Z1 \"$0\" | grep -vc '/$' > \"$1\"", zip, out});
    long n = -1;
    std::ifstream(out) >> n;
    return n;
  };

  // What the error window says, for a run that did not work.
  auto Shown = [&]() -> std::string {
    forms::Form* e = program.Prog().App().FindForm("Form18");
    return e ? static_cast<systools::Form18*>(e)->Label1.Caption() : "nothing shown";
  };
  std::vector<Row> rows;
  rows.push_back(Compare(
      kRuns, "pack 10k x 4KiB + 4 x 64MiB", "zip -r -6",
      [&] {
        // zip would update an archive that is already there instead of creating one, so both go
        // before each timed step.
        RunOrThrow({"rm", "-f", c + "/B/ours.ZIP", c + "/B/theirs.zip"});
        RunOrThrow({"sync"});
      },
      [&] {
        show(app::Side::kRight, "C:\\B");
        show(app::Side::kLeft, "C:\\MASTER");
        select(app::Side::kLeft, "[DIR] tree");
        w.Command13.UserClick();
        archives::Form9& zip = *program.Prog().LoadedWindow<archives::Form9>();
        zip.Text1.SetCaption("ours");
        zip.Command1.UserClick();
        zip.Command2.UserClick();
        // Throwing at this point lets the message quote the error window.
        if (RunQuiet({"test", "-e", c + "/B/ours.ZIP"}) != 0)
          throw std::runtime_error("no archive: " + Shown());
      },
      // The folder packed by its name, as the Zip window's archive keeps it.
      [&] {
        RunOrThrow({"sh", "-c", "cd \"$0\" && zip -r -6 -q \"$1\" tree", c + "/MASTER", c + "/B/theirs.zip"});
      },
      [&] {
        // Setup removed both archives, so only the one just made exists and the other is passed
        // over.
        for (const char* z : {"/B/ours.ZIP", "/B/theirs.zip"})
          if (RunQuiet({"test", "-e", c + z}) == 0 && entries(c + z) != kAllFiles)
            throw std::runtime_error(std::string("incomplete archive ") + z);
      }));

  rows.push_back(Compare(
      kRuns, "unpack the same archive", "unzip -q",
      [&] {
        // The packing row ends with a setup that deletes ours.ZIP and a turn of zip, so the first
        // setup here has to rebuild it. Later setups find it and skip this.
        if (RunQuiet({"test", "-e", c + "/B/ours.ZIP"}) != 0)
          RunOrThrow({ZX_PKZIP, "-En", "-p", "-r", c + "/B/ours.ZIP", c + "/MASTER/tree/*.*"});
        // A is made anew because the left pane has to show it, while T stays absent until unzip
        // creates it.
        RunOrThrow({"rm", "-rf", c + "/A", c + "/T"});
        RunOrThrow({"mkdir", "-p", c + "/A"});
        RunOrThrow({"sync"});
      },
      [&] {
        show(app::Side::kLeft, "C:\\A");
        show(app::Side::kRight, "C:\\B");
        select(app::Side::kRight, "ours.ZIP");
        w.Command14.UserClick();
        archives::Form11& unzip = *program.Prog().LoadedWindow<archives::Form11>();
        unzip.Check1.SetValue(1);
        unzip.Command1.UserClick();
        unzip.Command2.UserClick();
        if (countFiles(c + "/A") != kAllFiles)
          throw std::runtime_error("unpacked tree incomplete: " + Shown());
      },
      [&] {
        RunOrThrow({"unzip", "-q", c + "/B/ours.ZIP", "-d", c + "/T"});
      },
      [&] {
        // After our turn A holds 10,004 files and T is absent, which counts as complete. After
        // unzip's turn A is empty and T must hold 10,004. An empty A can be accepted because our
        // own step has already thrown if it unpacked too little.
        long a = countFiles(c + "/A"),
             t = RunQuiet({"test", "-d", c + "/T"}) == 0 ? countFiles(c + "/T") : kAllFiles;
        if ((a != 0 && a != kAllFiles) || t != kAllFiles)
          throw std::runtime_error("unpacked tree incomplete");
      }));
  return rows;
}

const Registration registration("archiver", Archiver);

}  // namespace
}  // namespace zx::bench
