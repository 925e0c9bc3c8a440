#pragma once
// The archive contents window "ZipList": the names of an archive's files, read from its table
// of contents.
#include <string>

#include "desk/tool_window.h"
#include "platform/forms/controls.h"

namespace zx::app {
class Program;
}

namespace zx::archives {

class Form10 : public app::ToolWindow {
 public:
  explicit Form10(app::Program& program);
  forms::ListBox List1;           // one line per archived file: two blanks and the name
  forms::Label Label1;            // "Files Found:"
  forms::Label Label2;            // names listed so far
  forms::CommandButton Command1;  // "&Quit"

 private:
  void OnLoad() override;
};

// Lists an archive opened from a pane of the main window; on failure the window closes and
// the error window says "Error reading ZipFile".
void ShowArchiveContents(app::Program& program, const std::string& archiveDosPath);
// The same for the search window, whose messages tell a disk failure from a damaged table.
void ShowArchiveContentsFromSearch(app::Program& program, const std::string& archiveDosPath);

}  // namespace zx::archives
