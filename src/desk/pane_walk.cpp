#include "desk/pane_walk.h"

#include <algorithm>
#include <optional>

#include "desk/pattern_chooser.h"
#include "desk/program.h"
#include "platform/dosfs/dos_attrib.h"
#include "platform/dosfs/wildcard.h"

namespace zx::app {

using app::Form1;
using dosfs::DosError;
using dosfs::Step;
using dosfs::TreeEntry;

Listing::Listing(std::string_view patterns, const forms::FileListBox& source, bool forChanges)
    : patterns_(dosfs::SplitPatterns(patterns)),
      hidden_(source.Hidden()),
      system_(source.System()),
      forChanges_(forChanges) {
  all_ = std::any_of(patterns_.begin(), patterns_.end(),
                     [](const std::string& p) { return p == "*" || p == "*.*"; });
}

bool Listing::Selects(std::string_view shownName) const {
  return all_ || std::any_of(patterns_.begin(), patterns_.end(),
                             [&](const std::string& p) { return dosfs::MatchOne(shownName, p); });
}

bool Listing::Lists(const TreeEntry& e) const {
  if (e.IsFolder() || !Selects(e.dosName)) return false;
  if (e.IsLink()) {
    dosfs::NodeKind kind = dosfs::NodeKind::kUnknown;
    if (e.folder->FollowedKind(e.name, kind) == 0 && kind == dosfs::NodeKind::kDirectory) return false;
  }
  return forChanges_ || !NeedsAttributes() || Shows(e.folder->Attributes(e.name, e.st));
}

bool Listing::Shows(unsigned attributes) const {
  return (hidden_ || !(attributes & dosfs::kHidden)) && (system_ || !(attributes & dosfs::kSystem));
}

void PaneWalkWindow::Wire(forms::TextBox& criteria, forms::ComboBox& chooser, forms::CommandButton& first,
                          forms::CommandButton& second, forms::Label& runningFlag,
                          std::function<void()> firstClick, std::function<void()> secondClick) {
  runningFlag_ = &runningFlag;
  criteria.KeyPress = [this, &criteria, &first](int& key) {
    app::CriteriaKeyPress(Main(), criteria, first, key);
  };
  chooser.Click = [&criteria, &chooser] {
    if (chooser.ListIndex() >= 0) app::TakeChosenPattern(criteria, chooser.List(chooser.ListIndex()));
  };
  first.Click = std::move(firstClick);
  second.Click = std::move(secondClick);
}

bool PaneWalkWindow::Running() const { return app::FlagValue(runningFlag_->Caption()) == 1; }

void PaneWalkWindow::PanesBackTo(const std::string& left, const std::string& right) {
  PaneAt(Main().PaneOf(app::Side::kLeft), left);
  PaneAt(Main().PaneOf(app::Side::kRight), right);
}

void PaneWalkWindow::PaneAt(Form1::Pane& pane, const std::string& dir) {
  try {
    pane.dir.SetPath(dir);
    pane.file.SetPath(pane.dir.Path());
  } catch (const DosError&) {
    // A directory that has gone leaves the pane where it is.
  }
}

namespace {

// The DOS path of the folder that holds `path` (never above a drive root).
std::string ParentOf(const std::string& path) {
  const std::size_t cut = path.rfind('\\');
  if (cut == std::string::npos) return path;
  return path.substr(0, cut == 2 ? 3 : cut);
}

class PaneVisitor : public dosfs::TreeVisitor {
 public:
  PaneVisitor(app::Program& program, Form1::Pane& pane, std::string root, const Listing& listing,
              const FileStep& file, const std::function<void()>& done, std::function<bool()> running)
      : program_(program),
        pane_(pane),
        root_(std::move(root)),
        listing_(listing),
        file_(file),
        done_(done),
        running_(std::move(running)) {}

  Step EnterFolder(const TreeEntry& f) override {
    if (f.depth > 0 && !running_()) return Step::kStop;
    dir_ = f.depth == 0 ? root_ : dosfs::Disk::Join(dir_, f.dosName);
    // The pane's sources stand where the walk is, by the path it built: no lookup on the way.
    pane_.dir.ShowWalked(dir_);
    pane_.file.ShowWalked(dir_);
    program_.Host().DoEvents();
    return Step::kGo;
  }
  Step Visit(const TreeEntry& e) override {
    if (!listing_.Lists(e)) return Step::kGo;
    return file_(e, dir_) ? Step::kGo : Step::kStop;
  }
  Step LeaveFolder(const TreeEntry& f) override {
    done_();
    if (f.depth > 0) {
      dir_ = ParentOf(dir_);
      pane_.dir.ShowWalked(dir_);
      pane_.file.ShowWalked(dir_);
    }
    return Step::kGo;
  }
  Step OnProblem(const TreeEntry&, dosfs::Problem why, const DosError& error) override {
    // Another file system mounted inside the tree is not part of it: passed over, as the
    // pane's walks always have.
    if (why == dosfs::Problem::kMountPoint) return Step::kGo;
    failure_ = error;
    return Step::kStop;
  }
  const std::optional<DosError>& Failure() const { return failure_; }

 private:
  app::Program& program_;
  Form1::Pane& pane_;
  std::string root_;
  std::string dir_;
  const Listing& listing_;
  const FileStep& file_;
  const std::function<void()>& done_;
  std::function<bool()> running_;
  std::optional<DosError> failure_;
};

dosfs::WalkOptions OptionsFor(const Listing& listing) {
  dosfs::WalkOptions options;
  options.order = dosfs::WalkOptions::Order::kFoldersFirst;
  options.reverseFolders = true;
  // Names that do not match are not looked at, the others are known by the listing alone: a
  // change opens each file without following a link and checks it against the listing.
  options.lookAtEntries = false;
  options.paths = false;  // the pane's walk builds its own DOS paths
  options.select = [&listing](std::string_view name) { return listing.Selects(name); };
  return options;
}

}  // namespace

bool PaneWalkWindow::WalkTree(Form1::Pane& pane, const std::string& dir, const Listing& listing,
                              const FileStep& file, const std::function<void()>& done) {
  struct AtEnd {
    const std::function<void()>& done;
    ~AtEnd() { done(); }
  } atEnd{done};
  dosfs::Disk& disk = Prog().Disk();
  // The folder that holds the selected one is opened by its path (it is where the pane stands,
  // and may be reached through a link); from there on every call goes through held folders.
  const std::string host = disk.ToHost(dir);
  const std::size_t cut = host.rfind('/');
  if (cut == std::string::npos || cut + 1 == host.size()) throw DosError(dosfs::kPathFileAccessError);
  const dosfs::Folder parent = dosfs::Folder::Open(disk.Ops(), cut == 0 ? "/" : host.substr(0, cut));
  PaneVisitor visitor(Prog(), pane, dir, listing, file, done, [this] { return Running(); });
  dosfs::TreeWalker walker(OptionsFor(listing));
  const bool whole = walker.Walk(parent, host.substr(cut + 1), visitor);
  if (visitor.Failure()) throw *visitor.Failure();
  return whole;
}

bool PaneWalkWindow::EachListed(const std::string& dir, const Listing& listing, const FileStep& file) {
  dosfs::Disk& disk = Prog().Disk();
  const dosfs::Folder folder = dosfs::Folder::Open(disk.Ops(), disk.ToHost(dir));
  const dosfs::TreeWalker walker(OptionsFor(listing));
  for (const TreeEntry& e : walker.ReadLevel(folder, 1, {}).entries)
    if (listing.Lists(e) && !file(e, dir)) return false;
  return true;
}

}  // namespace zx::app
