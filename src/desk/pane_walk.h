#pragma once
// What the Search and Protect windows share: a window with a criteria box and a pattern
// chooser that walks the folders selected in the active pane, the pane's directory and file
// sources following the walk. The walk goes through the disk's tree walker: every host call is
// made relative to a folder it holds open, a folder swapped for a link is never entered and is
// reported, and no path is too long or too deep.
#include <functional>
#include <string>
#include <vector>

#include "desk/main_window.h"
#include "desk/tool_window.h"
#include "platform/dosfs/tree_walker.h"
#include "platform/forms/controls.h"

namespace zx::app {

inline constexpr std::string_view kQuitCaption = "&Quit";

// The entries the pane's file source would list in a folder the walk holds: names that match
// the criteria, hidden and system ones only where the pane shows them, links to folders left
// out (links to files, broken links and special files are listed, as the source lists them).
class Listing {
 public:
  // `forChanges`: the walk is to change the files it lists, and the caller reads their
  // attributes through the descriptor it writes with and asks Shows itself; else they are
  // read here, only for the names that match.
  Listing(std::string_view patterns, const forms::FileListBox& source, bool forChanges = false);
  // Whether hidden or system files are left out.
  bool NeedsAttributes() const { return !hidden_ || !system_; }
  bool Selects(std::string_view shownName) const;
  bool Lists(const dosfs::TreeEntry& entry) const;
  // Whether an entry of these attributes is listed.
  bool Shows(unsigned attributes) const;

 private:
  std::vector<std::string> patterns_;
  bool all_ = false;
  bool hidden_ = false;
  bool system_ = false;
  bool forChanges_ = false;
};

// A listed file of a walked folder, with the DOS path of that folder; false stops the walk.
using FileStep = std::function<bool(const dosfs::TreeEntry& file, const std::string& dir)>;

class PaneWalkWindow : public app::ToolWindow {
 public:
  using app::ToolWindow::ToolWindow;

 protected:
  // The criteria box, its chooser, the two buttons and the running flag of the window: Enter in
  // the box, a choice in the chooser and the two clicks are wired here.
  void Wire(forms::TextBox& criteria, forms::ComboBox& chooser, forms::CommandButton& first,
            forms::CommandButton& second, forms::Label& runningFlag, std::function<void()> firstClick,
            std::function<void()> secondClick);
  bool Running() const;
  // Both panes (directory and file source) back to these directories; one that has gone leaves
  // its pane where it is.
  void PanesBackTo(const std::string& left, const std::string& right);
  // One pane's directory and file source at `dir`, as PanesBackTo.
  static void PaneAt(app::Form1::Pane& pane, const std::string& dir);

  // Walks the directory `dir` (the DOS path the pane's sources stand at): pending events run once
  // as each folder is entered, a folder's subfolders come last to first before its own listed
  // files, and a stop asked for is seen before each subfolder. `done` runs after each folder's
  // files and once more at the end, however the walk ends. Returns false when it stopped (a
  // stop asked for, or `file` said so); throws a failure of the host, and a folder that is not
  // what the walk saw any more (a link put in its place) as "Path/File access error".
  bool WalkTree(app::Form1::Pane& pane, const std::string& dir, const Listing& listing, const FileStep& file,
                const std::function<void()>& done);
  // The entries of the one directory `dir`, as the pane's file source would list them, read
  // through the folder held open: each listed one to `file` (false stops: returns false).
  bool EachListed(const std::string& dir, const Listing& listing, const FileStep& file);

 private:
  forms::Label* runningFlag_ = nullptr;
};

}  // namespace zx::app
