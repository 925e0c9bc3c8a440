// The search and protect windows over a tree of 200,000 files in 2,000 folders, through their
// buttons, against `find` and `chmod -R`; and the sorted result list filled with a million paths
// against `sort -f`.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "attributes/protect_window.h"
#include "bench_host.h"
#include "bench_util.h"
#include "desk/program.h"
#include "search/search_window.h"
#include "systools/error_window.h"

namespace zx::bench {
namespace {

constexpr int kTop = 40;              // folders in the tree's root
constexpr int kSubPerTop = 49;        // folders in each of them: 40 + 40 * 49 = 2,000 folders
constexpr int kFilesPerFolder = 100;  // 200,000 files
constexpr int kTxtEvery = 10;         // one file in ten is a .txt
constexpr int kFolders = kTop + kTop * kSubPerTop;
constexpr long kFiles = static_cast<long>(kFolders) * kFilesPerFolder;
constexpr int kRuns = 5;

void MakeTree(const std::string& root) {
  SearchTree{kTop, kSubPerTop, kFilesPerFolder, kTxtEvery}.Make(root);
}

// The tree selected in the left pane, the window of class W opened on it.
template <class W>
W& OpenOnTree(BenchProgram& program, void (*open)(app::Form1&)) {
  app::Form1& main = program.Main();
  main.Dir1.SetPath("C:\\");
  main.savedLeftPath = "C:\\";
  main.FillPaneList(app::Side::kLeft);
  main.MakeActive(app::Side::kLeft);
  for (int i = 0; i < main.List1.ListCount(); ++i)
    main.List1.SetSelected(i, main.List1.List(i) == "[DIR] TREE");
  if (main.List1.SelCount() != 1) throw std::runtime_error("no tree to select");
  open(main);
  W* window = main.Prog().LoadedWindow<W>();
  if (!window) throw std::runtime_error("the window did not open");
  return *window;
}

class Tree {
 public:
  Tree() : driveC_(tmp_.Path() + "/drive_c") {
    MakeDir(driveC_);
    MakeTree(driveC_ + "/MASTER");
    RunOrThrow({"cp", "-a", driveC_ + "/MASTER", driveC_ + "/TREE"});
    program_ = std::make_unique<BenchProgram>(tmp_.Path(), driveC_);
  }
  BenchProgram& Program() { return *program_; }
  std::string Host(const std::string& rel) const { return driveC_ + "/" + rel; }
  const std::string& Temp() const { return tmp_.Path(); }

 private:
  TempDir tmp_;
  std::string driveC_;
  std::unique_ptr<BenchProgram> program_;
};

std::vector<Row> SearchRows(Tree& tree) {
  std::vector<Row> rows;
  search::Form5& w = OpenOnTree<search::Form5>(tree.Program(), search::OpenSearchWindow);
  const std::string root = tree.Host("TREE");
  struct Case {
    const char* name;
    const char* criteria;
    const char* tool;
    std::vector<std::string> find;
    long results;
  };
  const Case cases[] = {
      {"search *.txt 200k files 2k dirs",
       "*.txt",
       "find -iname '*.txt'",
       {"find", root, "-iname", "*.txt"},
       kFiles / kTxtEvery},
      {"search *.* 200k files, all listed",
       "*.*",
       "find -iname '*.*'",
       {"find", root, "-iname", "*.*"},
       kFiles},
  };
  for (const Case& c : cases) {
    rows.push_back(Compare(
        kRuns, c.name, c.tool,
        [&] {
          // Each run reads the tree from the host, as find does; the list starts empty.
          if (w.Command1.Caption() == search::kResetCaption) w.Command1.UserClick();
          tree.Program().Disk().DropCaches();
          w.Text1.SetText(c.criteria);
        },
        [&] { w.Command1.UserClick(); }, [&] { RunOrThrow(c.find); },
        [&] {
          if (w.List1.ListCount() != 0 && w.List1.ListCount() != c.results)
            throw std::runtime_error("search found " + std::to_string(w.List1.ListCount()));
        }));
  }
  w.Command1.UserClick();
  w.Command2.UserClick();
  return rows;
}

std::vector<Row> ProtectRows(Tree& tree) {
  attributes::Form6& w = OpenOnTree<attributes::Form6>(tree.Program(), attributes::OpenProtectWindow);
  w.Check2.SetValue(1);  // read-only: the owner's write bit, as chmod u-w takes it
  const std::string target = tree.Host("TREE");
  Row row = Compare(
      kRuns, "protect 200k files read-only", "chmod -R u-w",
      [&] {
        // A fresh tree each time: no attribute of the last run is there to be kept.
        RunOrThrow({"chmod", "-R", "u+w", target});
        RunOrThrow({"rm", "-rf", target});
        RunOrThrow({"cp", "-a", tree.Host("MASTER"), target});
        RunOrThrow({"sync"});
        tree.Program().Disk().DropCaches();
      },
      [&] { w.Command1.UserClick(); },
      [&] {
        RunOrThrow({"chmod", "-R", "u-w", target});
      },
      [&] {
        struct stat st {};
        if (stat((target + "/Top39/Sub48/f00099.dat").c_str(), &st) != 0 || (st.st_mode & S_IWUSR)) {
          systools::Form18* error = tree.Program().Main().Prog().LoadedWindow<systools::Form18>();
          throw std::runtime_error("protect incomplete" +
                                   (error ? ": " + error->Label1.Caption() : std::string()));
        }
      });
  // The same again on the tree as it was left: nothing needs writing, every file is still looked
  // at (chmod still sets each mode).
  Row again = Compare(
      kRuns, "protect 200k, right already", "chmod -R u-w", [&] { tree.Program().Disk().DropCaches(); },
      [&] { w.Command1.UserClick(); },
      [&] {
        RunOrThrow({"chmod", "-R", "u-w", target});
      },
      [] {});
  RunOrThrow({"chmod", "-R", "u+w", target});
  w.Command2.UserClick();
  return {row, again};
}

void NeedTools() {
  if (!HaveTool("find") || !HaveTool("chmod") || !HaveTool("cp"))
    throw std::runtime_error("find, chmod and cp are needed");
}

std::vector<Row> Search() {
  NeedTools();
  Tree tree;
  return SearchRows(tree);
}

std::vector<Row> Protect() {
  NeedTools();
  Tree tree;
  return ProtectRows(tree);
}

// A million result paths, one at a time into the sorted list, then read back in order: as a
// search delivers them (each folder's files in their order, the folders last to first, the
// deepest first), and in no order at all.
std::vector<std::string> WalkOrderPaths() {
  std::vector<std::string> paths;
  char buf[96];
  const auto folder = [&](const std::string& dir) {
    for (int f = 0; f < 500; ++f) {
      std::snprintf(buf, sizeof buf, "%s\\file%05d.txt", dir.c_str(), f);
      paths.emplace_back(buf);
    }
  };
  for (int t = 39; t >= 0; --t) {
    std::snprintf(buf, sizeof buf, "C:\\TREE\\Top%02d", t);
    const std::string top = buf;
    for (int s = 48; s >= 0; --s) {
      std::snprintf(buf, sizeof buf, "%s\\Sub%02d", top.c_str(), s);
      folder(buf);
    }
    folder(top);
  }
  return paths;
}

std::vector<std::string> ShuffledPaths(std::vector<std::string> paths) {
  unsigned seed = 7;
  for (std::size_t i = paths.size(); i > 1; --i) {
    seed = seed * 1103515245u + 12345u;
    std::swap(paths[i - 1], paths[(seed >> 4) % i]);
  }
  return paths;
}

std::vector<Row> ResultList() {
  TempDir tmp;
  const std::string driveC = tmp.Path() + "/drive_c";
  MakeDir(driveC);
  BenchProgram program(tmp.Path(), driveC);
  forms::ListBox& list = program.Main().List2;
  list.SetSorted(true);
  std::vector<Row> rows;
  const std::vector<std::string> walkOrder = WalkOrderPaths();
  const std::size_t count = walkOrder.size();
  for (const auto& [name, paths] : {std::pair{"result list 1M, search order", walkOrder},
                                    std::pair{"result list 1M, random order", ShuffledPaths(walkOrder)}}) {
    const std::string input = tmp.Path() + "/paths.txt";
    {
      std::ofstream out(input);
      for (const std::string& p : paths) out << p << '\n';
    }
    std::size_t checksum = 0;
    rows.push_back(Compare(
        3, name, "LC_ALL=C sort -f", [&] { list.Clear(); },
        [&] {
          for (const std::string& p : paths) list.AddItem(p);
          for (int i = 0; i < list.ListCount(); ++i) checksum += list.List(i).size();
        },
        [&] {
          RunOrThrow({"env", "LC_ALL=C", "sort", "-f", "-o", tmp.Path() + "/sorted.txt", input});
        },
        [&] {
          if (list.ListCount() != 0 && static_cast<std::size_t>(list.ListCount()) != count)
            throw std::runtime_error("list incomplete");
        }));
    list.Clear();
  }
  return rows;
}

const Registration search("search", Search);
const Registration protect("protect", Protect);
const Registration resultList("result_list", ResultList);

}  // namespace
}  // namespace zx::bench
