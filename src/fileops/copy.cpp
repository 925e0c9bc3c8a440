// "&Copy": the selected files one by one, then the selected directories with their whole
// trees, into the other pane's directory.
#include "app/program.h"
#include "fileops/file_operations.h"
#include "fileops/run_frame.h"

namespace zx::fileops {

using app::Form1;
using dosfs::DosError;
using dosfs::EntryKind;

namespace {

bool IsLinkKind(EntryKind k) {
  return k == EntryKind::kLinkToDir || k == EntryKind::kLinkToFile || k == EntryKind::kBrokenLink;
}

// Copies one entry that is not a directory. A link is recreated, never followed; a link of
// that name in the target is replaced, anything else there is kept (58).
void CopyItem(dosfs::Disk& disk, EntryKind kind, const std::string& from, const std::string& to) {
  if (!IsLinkKind(kind)) {
    disk.CopyFile(from, to);
    return;
  }
  std::optional<dosfs::FileInfo> there;
  try {
    there = disk.Info(to);
  } catch (const DosError&) {
  }
  if (there) {
    if (SameEntry(disk, from, to)) return;  // onto itself
    if (IsLinkKind(there->kind)) disk.RemoveFile(to);
  }
  disk.CopyLink(from, to);
}

class CopyRun {
 public:
  explicit CopyRun(Form1& window) : run_(window), disk_(window.Prog().Disk()) {}
  void Go();

 private:
  // Every end: the target pane rebuilt, the bar back at 0.
  void End() {
    run_.CleanUp(kTargetPane);
    run_.ResetProgress();
  }
  void Fail(const DosError& e, bool inTree) {
    // The tree copy from the right pane to the left has always written it without the space.
    const bool tight = inTree && run_.SourceSide() == app::Side::kRight;
    run_.ReportInBox((tight ? "Error ID:" : "Error ID: ") + e.message());
  }
  // The files (and links) of one listed directory. False on abort; throws on a failure.
  bool CopyItems(const std::string& from, const std::string& to, const Listing& listing);
  // The subdirectories of `from`, last to first, each created, filled and then descended into.
  // Reports its own failures; false when the run must end.
  bool CopyTree(const std::string& from, const std::string& to, const Listing& listing);

  RunFrame run_;
  dosfs::Disk& disk_;
  std::string realTop_;  // the selected directory on the host, which no target may lie in
};

bool CopyRun::CopyItems(const std::string& from, const std::string& to, const Listing& listing) {
  return run_.EachItem(listing.items, [&](const dosfs::DirEntry& item) {
    CopyItem(disk_, item.kind, dosfs::Disk::Join(from, item.name), dosfs::Disk::Join(to, item.name));
  }, {from, to});
}

bool CopyRun::CopyTree(const std::string& from, const std::string& to, const Listing& listing) {
  try {
    for (auto it = listing.dirs.rbegin(); it != listing.dirs.rend() && run_.Running(); ++it) {
      const std::string source = dosfs::Disk::Join(from, *it);
      const std::string target = dosfs::Disk::Join(to, *it);
      EnsureTargetDir(disk_, target, realTop_);
      const Listing inner = ReadListing(disk_, source);
      run_.AddToTotal(static_cast<long>(inner.items.size()));
      if (!CopyItems(source, target, inner)) return false;
      if (!CopyTree(source, target, inner)) return false;
    }
  } catch (const DosError& e) {
    Fail(e, true);
    return false;
  }
  return run_.Running();
}

void CopyRun::Go() {
  if (!run_.Start(RunFrame::DoneCount::kFromZero)) return;
  if (!run_.ScanSelection()) return;

  for (const SelectedEntry& sel : run_.Selection()) {
    if (run_.AbortRequested()) return End();
    std::optional<SourceFile> file = run_.FileInSource(sel.entry);
    if (file) run_.CountDone();
    run_.Progress();
    if (!file) continue;  // a directory entry, or a file that has gone since it was listed
    try {
      CopyItem(disk_, file->kind, run_.InSource(file->name), run_.InTarget(file->name));
    } catch (const DosError& e) {
      Fail(e, false);
      return End();
    }
  }

  // Directory entries come first in the list, so the first file entry ends this phase.
  for (const SelectedEntry& sel : run_.Selection()) {
    if (sel.entry == app::kParentEntry) continue;
    if (!sel.isDirEntry || sel.dirName.empty() || run_.FileInSource(sel.entry)) break;
    const std::string from = run_.InSource(sel.dirName);
    const std::string to = run_.InTarget(sel.dirName);
    if (!disk_.DirExists(from)) break;
    try {
      if (disk_.Info(from).kind == EntryKind::kLinkToDir) {
        CopyItem(disk_, EntryKind::kLinkToDir, from, to);
        continue;
      }
      realTop_ = RefuseIntoOwnTree(disk_, from, run_.TargetDir(), sel.dirName);
    } catch (const DosError& e) {
      Fail(e, false);
      return End();
    }
    Listing listing;
    try {
      listing = ReadListing(disk_, from);
    } catch (const DosError&) {
      // A directory that cannot be entered ends the run without a message.
      run_.CleanUp(kBothPanes);
      return;
    }
    try {
      EnsureTargetDir(disk_, to, realTop_);
      run_.AddToTotal(static_cast<long>(listing.items.size()));
      if (!CopyItems(from, to, listing)) return End();
    } catch (const DosError& e) {
      Fail(e, false);
      return End();
    }
    if (!CopyTree(from, to, listing)) return End();
  }
  End();
}

}  // namespace

void Copy(Form1& window) { CopyRun(window).Go(); }

}  // namespace zx::fileops
