// A search of a tree of a million files (2,000 folders of 500) through the Search window on the
// real Qt front end, offscreen, against the same search with no front end: every result goes
// into the window's sorted list, which grows on screen as the walk goes. Also the peak memory of
// each, each in a fresh process.
#include "search/search_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "../bench_host.h"
#include "../bench_util.h"
#include "qt_program.h"

namespace zx::bench {
namespace {

constexpr int kTop = 40;
constexpr int kSubPerTop = 49;        // 40 + 40 * 49 = 2,000 folders
constexpr int kFilesPerFolder = 500;  // 1,000,000 files
constexpr int kTxtEvery = 5;          // 200,000 of them .txt
constexpr long kFiles = static_cast<long>(kTop + kTop * kSubPerTop) * kFilesPerFolder;
constexpr int kRuns =
    9;  // the window rows differ by tens of ms, less than runs vary: nine keep the median steady

void MakeTree(const std::string& root) {
  SearchTree{kTop, kSubPerTop, kFilesPerFolder, kTxtEvery}.Make(root);
}

// The Search window opened on the tree selected in the left pane.
search::Form5& OpenOnTree(app::Form1& main) {
  SelectIn(main, "C:\\", "C:\\", "[DIR] TREE");
  search::OpenSearchWindow(main);
  search::Form5* window = main.Prog().LoadedWindow<search::Form5>();
  if (!window) throw std::runtime_error("the search window did not open");
  return *window;
}

void Prepare(search::Form5& w, dosfs::Disk& disk, const char* criteria) {
  if (w.Command1.Caption() == search::kResetCaption) w.Command1.UserClick();
  disk.DropCaches();
  w.Text1.SetText(criteria);
}

void Expect(search::Form5& w, long results) {
  if (w.List1.ListCount() != 0 && w.List1.ListCount() != results)
    throw std::runtime_error("search found " + std::to_string(w.List1.ListCount()));
}

// The child: one search of every file, in the window or headless; its peak memory is the row.
int SearchOnce(const std::vector<std::string>& args) {
  if (args.size() != 3) return 2;
  const bool window = args[0] == "window";
  std::unique_ptr<BenchProgram> headless;
  std::unique_ptr<QtProgram> windowed;
  if (window) {
    windowed = std::make_unique<QtProgram>(args[1]);
  } else {
    headless = std::make_unique<BenchProgram>(args[1], args[2]);
  }
  app::Form1& main = window ? windowed->Main() : headless->Main();
  search::Form5& w = OpenOnTree(main);
  Prepare(w, window ? windowed->Disk() : headless->Disk(), "*.*");
  w.Command1.UserClick();
  if (window) QApplication::processEvents();
  return w.List1.ListCount() == kFiles ? 0 : 1;
}

const ChildRegistration child("search_once", SearchOnce);

std::vector<Row> SearchWindow() {
  if (!HaveTool("cp")) throw std::runtime_error("cp is needed");
  TempDir tmp;
  const std::string driveC = tmp.Path() + "/drive_c";
  MakeDir(driveC);
  MakeTree(driveC + "/TREE");
  BenchProgram headless(tmp.Path(), driveC);  // writes the drive table the Qt program reads too
  QtProgram windowed(tmp.Path());
  search::Form5& inWindow = OpenOnTree(windowed.Main());
  search::Form5& alone = OpenOnTree(headless.Main());
  std::vector<Row> rows;
  struct Case {
    const char* name;
    const char* criteria;
    long results;
  };
  for (const Case& c : {Case{"search 1M results, Qt window", "*.*", kFiles},
                        Case{"search 200k results, Qt window", "*.txt", kFiles / kTxtEvery}}) {
    rows.push_back(Compare(
        kRuns, c.name, "the same search headless",
        [&] {
          Prepare(inWindow, windowed.Disk(), c.criteria);
          Prepare(alone, headless.Disk(), c.criteria);
          QApplication::processEvents();
        },
        [&] {
          inWindow.Command1.UserClick();
          QApplication::processEvents();  // what the walk added last is on screen
        },
        [&] { alone.Command1.UserClick(); },
        [&] {
          Expect(inWindow, c.results);
          Expect(alone, c.results);
        }));
  }
  Prepare(inWindow, windowed.Disk(), "*.*");
  Prepare(alone, headless.Disk(), "*.*");
  const double windowMb = ChildPeakMb("search_once", {"window", tmp.Path(), driveC});
  const double headlessMb = ChildPeakMb("search_once", {"headless", tmp.Path(), driveC});
  rows.push_back(Row{"peak MB, search 1M, Qt window", windowMb, headlessMb, "MB, the same search headless"});
  return rows;
}

const Registration registration("search_window", SearchWindow);

}  // namespace
}  // namespace zx::bench
