/*
 * Flattens a directory list box into indented rows: the folders of its path first, then its
 * subfolders one level deeper, the current row being the last of the path rows.
 */
#include "platform/forms/dir_tree.h"

#include <string_view>

namespace zx::forms {

namespace {

// The folders of a full path "C:\A\B": "C:\", "C:\A", "C:\A\B".
std::vector<DirTreeRow> PathRows(std::string_view path) {
  std::vector<DirTreeRow> rows;
  if (path.size() < 3) return rows;
  rows.push_back({std::string(path.substr(0, 3)), std::string(path.substr(0, 3)), 0});
  std::size_t start = 3;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    // A doubled or trailing backslash leaves an empty piece, which gets no row.
    if (end > start)
      rows.push_back({std::string(path.substr(0, end)), std::string(path.substr(start, end - start)),
                      static_cast<int>(rows.size())});
    start = end + 1;
  }
  return rows;
}

}  // namespace

std::vector<DirTreeRow> DirTreeRows(const DirListBox& dir) {
  std::vector<DirTreeRow> rows = PathRows(dir.Path());
  // Taken before the subfolders are appended: C:\A\B gives 3 rows with depths 0 to 2, so its
  // subfolders get depth 3.
  const int depth = static_cast<int>(rows.size());
  const int n = dir.ListCount();
  for (int i = 0; i < n; ++i) {
    std::string path = dir.List(i);
    const std::size_t slash = path.rfind('\\');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    rows.push_back({std::move(path), std::move(name), depth});
  }
  return rows;
}

// Gives -1 when the path is shorter than three characters.
int DirTreeCurrentRow(const DirListBox& dir) { return static_cast<int>(PathRows(dir.Path()).size()) - 1; }

}  // namespace zx::forms
