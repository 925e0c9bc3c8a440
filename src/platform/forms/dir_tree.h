#pragma once
// A directory list as it is drawn: the drive's root, the folders of the path down to the
// directory itself, then its subfolders one level deeper. The user sees where the list stands
// and can go up to any folder of the path.
#include <string>
#include <vector>

#include "platform/forms/controls.h"

namespace zx::forms {

struct DirTreeRow {
  std::string path;  // the full DOS path the row stands for
  std::string name;  // what the row shows: "C:\" for the root, else the folder's name
  int depth = 0;     // 0 for the root
};

// The rows of the list, from the root down.
std::vector<DirTreeRow> DirTreeRows(const DirListBox& dir);
// The row of the directory itself.
int DirTreeCurrentRow(const DirListBox& dir);

}  // namespace zx::forms
