#pragma once
// What the tree operations' walks share: the walk's problems taken the same way, and the
// copy of the walked tree's folders in the target that Copy and Move fill.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileops/run_frame.h"
#include "platform/dosfs/file_copy.h"

namespace zx::fileops {

// The walk's words, in every tree operation's own file.
using dosfs::DosError;
using dosfs::Step;
using dosfs::TreeEntry;

class TreeRun : public dosfs::TreeVisitor {
 public:
  explicit TreeRun(app::Form1& window) : run_(window) {}
  // Another file system mounted inside the selection is said and left alone, and the rest goes
  // on; the selected directory that cannot be entered ends the run without a message (when
  // `quietRoot`); anything else is a failure that ends the run.
  dosfs::Step OnProblem(const dosfs::TreeEntry& at, dosfs::Problem why, const dosfs::DosError& e) override;
  // A folder's files join the total as the walk reaches them.
  dosfs::Step BeforeEntries(const dosfs::TreeEntry& folder, std::size_t count) override;

 protected:
  // Before each file of a tree: the abort test, then the count and the bar. False: the run
  // ends here.
  bool NextFile();
  // Removes a folder the walk leaves, once it is empty; one that still holds something (a file
  // left in place, a mount left alone, an entry another program put there) stays silently.
  static void RemoveIfEmpty(const dosfs::TreeEntry& folder);
  // Says why the run ends (each operation in its own window).
  virtual void Fail(const dosfs::DosError& e, bool inTree) = 0;
  // Whether the walk stands at its top, above the selected directory's own folder.
  virtual bool AtTop() const = 0;

  RunFrame run_;
  std::string dirName_;  // the selected directory being walked
  bool failed_ = false;
  bool unentered_ = false;
  bool quietRoot_ = true;
};

// How many entries that are not folders the folder `name` of `parent` holds, its whole tree
// included: what a walk of it would count. From the listings' entry types (an entry without one
// is looked at), at any depth; -1 when a folder of it cannot be opened or read.
long CountEntries(const dosfs::Folder& parent, const std::string& name);

// The target's counterpart of every folder the walk stands in: found or made as the walk enters
// a folder, given what its source keeps as the walk leaves it. Like the walk, it holds only the
// first target folder and the ones nearest the current level open; one above them is opened
// again from the folder below it when the walk comes back up, and must be the very folder made or
// entered there (by device and inode), so nothing is ever written into a folder put in its place.
class TargetTree {
 public:
  // Target folders held open besides the first one.
  static constexpr std::size_t kHeldFolders = 64;

  // `everything`: a folder made here keeps all that its source had (a move).
  TargetTree(dosfs::FileCopier& copier, bool everything) : copier_(copier), everything_(everything) {}
  // The folder `f.name` inside the current one (inside `top` at the walk's top). Throws. A folder
  // far above may be let go: a file still under way into it keeps it open until it is named.
  void Enter(const dosfs::Folder& top, const dosfs::TreeEntry& f);
  // Ends the innermost level: the folder above is open again and a folder made here is finished.
  // Returns what finishing met; throws when the folder above cannot be had as it was (the run
  // must end: Here is no folder then).
  std::optional<dosfs::DosError> Leave();
  // Every level still open, as a finished walk would leave it (after an abort or a failure).
  void LeaveAll();
  bool Empty() const { return stack_.empty(); }
  const std::shared_ptr<const dosfs::Folder>& Here() const { return stack_.back().target; }
  // The innermost folder was made by this walk: it held nothing before.
  bool Fresh() const { return stack_.back().created; }

 private:
  struct Level {
    std::shared_ptr<const dosfs::Folder> target;  // null while let go
    dosfs::NodeStat self;                         // what it was when made or entered
    dosfs::FileCopier::FolderLook look;
    bool created = false;
  };
  dosfs::FileCopier& copier_;
  bool everything_;
  std::vector<Level> stack_;
};

}  // namespace zx::fileops
