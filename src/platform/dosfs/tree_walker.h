#pragma once
// The one tree walk every tree operation uses (copy, move, delete, size, search, protect). It
// stands in a folder by an open handle on it and works relative to it, so a folder swapped for a
// link cannot redirect it and path length never matters. It holds the root and the folders
// nearest the current one open (kHeldFolders); a folder above them is opened again on the way
// back up, from the folder below it (its "..") or from the nearest held one down by name, and
// checked by device and inode against what the walk saw, so depth is no limit either and a
// folder moved or swapped meanwhile is a kSwapped problem, never a walk into something else. It never follows
// a link and never enters another mount: a link is an entry like a file, and a mount point inside the tree is
// handed to the visitor as a problem and left alone.
//
// Order: a folder is entered (pre-order), then its entries follow, then it is left
// (post-order). Within a folder, entries are sorted by their shown name without regard to case
// (case twins both come, byte order between them); the walk's order says whether the
// non-folders come before the subfolders (copy) or after them (delete), and subfolders are
// taken last to first, as the program's operations always have.
//
// Where the host lets calls overlap and the disk is not known to rotate, a few workers open and
// read the folders the walk comes to next (their listings and the looks at their entries: only
// reading) while it visits the ones before; the visitor still gets everything in the one order above, on the
// walking thread, and a problem met ahead is reported when the walk comes to it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/folder.h"

namespace zx::dosfs {

// One entry of the walk. Every reference stays valid for the duration of the call it is
// passed to; copy what must live longer.
struct TreeEntry {
  const Folder* folder = nullptr;  // the open folder that holds the entry
  // For a folder being entered or left: its own open handle (null otherwise).
  const Folder* self = nullptr;
  std::string name;         // the host name, as stored
  std::string dosName;      // the name the DOS view shows (a look-alike form where needed)
  NodeStat st;              // its own lstat (never what a link leads to)
  unsigned attributes = 0;  // DOS attributes, when the walk reads them
  int depth = 0;            // 0 for the walk's root folder
  // The folder entry that holds this one (null for the walk's root, a level read on its own and
  // a walk without paths): the walk's chain of folders, from which RelDos builds a path.
  const TreeEntry* up = nullptr;

  // The entry's path below the walk's root folder, in DOS form ("A\B\c.txt"); "" for the root,
  // its own name alone where it has no `up` (a walk without WalkOptions::paths). Built on each
  // call from the folders the walk holds: only during the call the entry is passed to.
  std::string RelDos() const;

  bool IsFolder() const { return st.kind == NodeKind::kDirectory; }
  bool IsLink() const { return st.kind == NodeKind::kLink; }
  // fifo, socket or device node.
  bool IsSpecial() const {
    return st.kind == NodeKind::kFifo || st.kind == NodeKind::kSocket || st.kind == NodeKind::kCharDevice ||
           st.kind == NodeKind::kBlockDevice;
  }
};

// What a visitor tells the walk after each call.
enum class Step {
  kGo,    // on
  kSkip,  // from EnterFolder: do not go into this folder (it is not left either)
  kStop,  // end the walk now (abort, or a failure the visitor has dealt with)
};

// Why a problem was reported.
enum class Problem {
  kHostError,   // a host call failed on the entry (its stat, opening or listing it)
  kListingCut,  // the folder's listing failed part-way: none of its entries were visited
  kMountPoint,  // another file system is mounted there: left alone
  kSwapped,     // the entry changed between the look and the open (a link put in its place), or
                // a folder opened again on the way back up is no longer the one walked
};

class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // A folder before anything inside it, once its listing has been read. kSkip leaves it
  // unentered.
  virtual Step EnterFolder(const TreeEntry& folder) {
    (void)folder;
    return Step::kGo;
  }
  // Right before a folder's entries that are not folders are visited (also when it has none),
  // with their number: after EnterFolder, or after its subfolders in the folders-first order.
  virtual Step BeforeEntries(const TreeEntry& folder, std::size_t count) {
    (void)folder;
    (void)count;
    return Step::kGo;
  }
  // Every entry that is not a folder: files, links of every kind, fifos, sockets, devices.
  virtual Step Visit(const TreeEntry& entry) = 0;
  // A folder after everything inside it. `self` is still open.
  virtual Step LeaveFolder(const TreeEntry& folder) {
    (void)folder;
    return Step::kGo;
  }
  // An entry the walk could not take as it stands. kGo passes it over (a folder that cannot be
  // read whole is neither entered nor left); kStop ends the walk. `at.self` is open for a
  // folder whose listing failed. A folder that is no longer inside the one above it on the way
  // back up is reported as kSwapped and not left; one that cannot be opened again as it was is
  // reported so too, and the rest of it and of the folders below it is passed over (none of
  // them is left).
  virtual Step OnProblem(const TreeEntry& at, Problem why, const DosError& error) {
    (void)at;
    (void)why;
    (void)error;
    return Step::kStop;
  }
};

struct WalkOptions {
  enum class Order {
    kEntriesFirst,  // a folder's files (and links, ...) before its subfolders: copy, move
    kFoldersFirst,  // its subfolders before its files: delete
  };
  WalkOptions() = default;
  WalkOptions(Order order_, bool reverseFolders_, bool attributes_)
      : order(order_), reverseFolders(reverseFolders_), attributes(attributes_) {}

  Order order = Order::kEntriesFirst;
  // Subfolders last to first in the sorted order (the program's own order), else first to last.
  bool reverseFolders = true;
  // Read the DOS attributes of every entry (one more call per entry).
  bool attributes = false;
  // Look at (lstat) the entries that the folder's listing says are not folders; without it
  // such an entry comes with what the listing says alone (st.listedOnly: its kind, the
  // folder's device and the listing's inode number), for walks that need no more of it.
  bool lookAtEntries = true;
  // Link every entry to its folder's, for RelDos; a walk that keeps its own paths does without.
  bool paths = true;
  // When set, an entry that the listing says is not a folder comes only when its shown name
  // is selected, and one that does not is not looked at either.
  std::function<bool(std::string_view shownName)> select;
};

class TreeWalker {
 public:
  // Folders held open besides the walk's root: the ones nearest the current folder.
  static constexpr std::size_t kHeldFolders = 64;

  explicit TreeWalker(WalkOptions options = {}) : options_(options) {}

  // Walks the folder `name` inside `parent`: EnterFolder for it, its tree, LeaveFolder. The
  // root itself must be a real folder (a link or another mount there is a problem reported
  // for the root, never entered). Returns false when the visitor stopped the walk.
  bool Walk(const Folder& parent, const std::string& name, TreeVisitor& visitor);
  // Walks the entries of an open folder (the folder itself is neither entered nor left).
  bool WalkInside(const Folder& folder, TreeVisitor& visitor);

  // One folder's entries, sorted by shown name without regard to case and split as the walk
  // takes them; for windows that look at one level (and for the walk itself).
  struct Level {
    std::vector<TreeEntry> entries;  // everything that is not a folder
    std::vector<TreeEntry> folders;  // subfolders, mount points included (st.mountRoot)
  };
  // `holder` is the folder's own entry, for the entries' RelDos (null: their names alone); it
  // must outlive their use. Throws the listing's failure.
  Level ReadLevel(const Folder& folder, int depth, const TreeEntry* holder) const;

 private:
  struct Frame;
  struct Prepared;
  class ReadAhead;
  // Opens and reads the folder of `entry` (inside `parent`), keeping what failed: the reading
  // half of OpenFrame, safe on a worker.
  void Prepare(const Folder& parent, TreeEntry entry, Prepared& out) const;
  // The visitor's half: reports what Prepare met; true with the frame ready to be entered.
  bool Report(Prepared& prepared, TreeVisitor& visitor);
  // Reports a level's read (its listing's errno, cut, the entries whose look failed).
  bool ReportRead(const TreeEntry& self, int err, bool cut, std::vector<std::pair<TreeEntry, int>>& failed,
                  TreeVisitor& visitor);
  // Asks the workers for the next folders of the walk (nearest first), within their budget.
  void AskAhead(std::vector<std::unique_ptr<Frame>>& frames, ReadAhead& ahead) const;
  // Closes a frame's folder, dropping what was read ahead inside it first.
  static void LetGo(Frame& frame, ReadAhead* ahead);
  // Opens the folder of `entry` (inside `parent`) and reads it; true with the frame ready to be
  // entered, false when it was reported instead (stopped_ tells whether the walk ends).
  bool OpenFrame(const Folder& parent, TreeEntry entry, std::unique_ptr<Frame>& frame, TreeVisitor& visitor);
  // Reads a folder's level; false when it cannot be read (reported; stopped_ tells whether the
  // visitor ended the walk there).
  bool ReadOrReport(const Folder& folder, const TreeEntry& self, Level& level, TreeVisitor& visitor);
  // Walks from the frames given (the first one entered already) until they are all done.
  bool Run(std::vector<std::unique_ptr<Frame>>& frames, TreeVisitor& visitor);
  // How many workers read ahead for a walk below `top` (0: none).
  static unsigned ReadersFor(const Folder& top);
  // Makes the folder of frames[k] open again if it was let go, from the nearest folder held
  // above it down, each by name and checked; false when one of the way is not the folder
  // walked any more (reported; `abandon` is the first frame that cannot go on).
  bool Hold(std::vector<std::unique_ptr<Frame>>& frames, std::size_t k, std::size_t& abandon,
            TreeVisitor& visitor, ReadAhead* ahead);
  // On the way up from `done`: its folder above open again (from `done` itself, checked),
  // false when `done` is no longer inside it (reported; it is not left then).
  bool BackUp(std::vector<std::unique_ptr<Frame>>& frames, Frame& done, TreeVisitor& visitor,
              ReadAhead* ahead);
  WalkOptions options_;
  bool stopped_ = false;
};

}  // namespace zx::dosfs
