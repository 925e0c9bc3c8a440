// "Mo&ve": the selection into the other pane's directory by renaming. A directory is moved by
// creating its counterpart, renaming its files into it, doing the same for its whole tree and
// removing each source directory once it is empty. There is no copy-and-delete fallback: a
// move between file systems fails on its first file and nothing is lost.
#include "app/program.h"
#include "fileops/file_operations.h"
#include "fileops/run_frame.h"
#include "platform/forms/host.h"

namespace zx::fileops {

using app::FlagValue;
using app::Form1;
using dosfs::DosError;
using dosfs::EntryKind;

namespace {

class MoveRun {
 public:
  explicit MoveRun(Form1& window) : run_(window), disk_(window.Prog().Disk()) {}
  void Go();

 private:
  void End() { run_.CleanUp(kBothPanes); }
  void Fail(const DosError& e) {
    run_.ReportInWindow("Error ID: " + e.message());
    End();
  }
  bool Ask(const std::string& what) {
    return run_.Ask("Are you sure you want to move " + what) != forms::kNo;
  }
  // The files (and links) of one listed directory. False on abort; throws on a failure.
  bool MoveItems(const std::string& from, const std::string& to, const Listing& listing);
  // The subdirectories of `from`, last to first, then `from` itself once it is empty. False on
  // abort; throws on a failure.
  bool MoveTree(const std::string& from, const std::string& to, const Listing& listing);

  RunFrame run_;
  dosfs::Disk& disk_;
  std::string realTop_;
};

bool MoveRun::MoveItems(const std::string& from, const std::string& to, const Listing& listing) {
  return run_.EachItem(listing.items, [&](const dosfs::DirEntry& item) {
    disk_.Rename(dosfs::Disk::Join(from, item.name), dosfs::Disk::Join(to, item.name));
  }, {from, to});
}

bool MoveRun::MoveTree(const std::string& from, const std::string& to, const Listing& listing) {
  for (auto it = listing.dirs.rbegin(); it != listing.dirs.rend() && run_.Running(); ++it) {
    const std::string source = dosfs::Disk::Join(from, *it);
    const std::string target = dosfs::Disk::Join(to, *it);
    EnsureTargetDir(disk_, target, realTop_);
    const Listing inner = ReadListing(disk_, source);
    run_.AddToTotal(static_cast<long>(inner.items.size()));
    if (!MoveItems(source, target, inner)) return false;
    RemoveIfEmpty(disk_, source);
    if (!MoveTree(source, target, inner)) return false;
  }
  // An abort anywhere below leaves every directory as it is.
  if (!run_.Running()) return false;
  RemoveIfEmpty(disk_, from);
  return true;
}

void MoveRun::Go() {
  if (!run_.Start(RunFrame::DoneCount::kEmpty)) return;
  if (!run_.ScanSelection()) return;
  Form1& w = run_.Window();

  for (const SelectedEntry& sel : run_.Selection()) {
    if (run_.AbortRequested()) return End();
    bool yes = true;
    std::optional<SourceFile> file = run_.FileInSource(sel.entry);
    if (file && FlagValue(w.Label11.Caption()) == 1) yes = Ask(sel.entry);
    if (file && yes) run_.CountDone();
    run_.Progress(yes);
    if (!file || !yes) continue;
    try {
      disk_.Rename(run_.InSource(file->name), run_.InTarget(file->name));
    } catch (const DosError& e) {
      return Fail(e);
    }
  }

  for (const SelectedEntry& sel : run_.Selection()) {
    if (sel.entry == app::kParentEntry) continue;
    // A file entry ends the phase; the files moved above no longer exist, so the marker says it.
    if (!sel.isDirEntry || sel.dirName.empty() || run_.FileInSource(sel.entry)) break;
    const std::string from = run_.InSource(sel.dirName);
    const std::string to = run_.InTarget(sel.dirName);
    if (!disk_.DirExists(from)) break;
    if (FlagValue(w.Label16.Caption()) == 1 && !Ask(sel.dirName)) {
      // Moving from the right pane has always counted a declined directory's files.
      if (run_.SourceSide() == app::Side::kRight) {
        try {
          run_.AddToTotal(static_cast<long>(ReadListing(disk_, from).items.size()));
        } catch (const DosError&) {
        }
      }
      continue;
    }
    try {
      if (disk_.Info(from).kind == EntryKind::kLinkToDir) {
        disk_.Rename(from, to);  // the link itself, never what it leads to
        continue;
      }
      realTop_ = RefuseIntoOwnTree(disk_, from, run_.TargetDir(), sel.dirName);
    } catch (const DosError& e) {
      return Fail(e);
    }
    Listing listing;
    try {
      listing = ReadListing(disk_, from);
    } catch (const DosError&) {
      return End();  // a directory that cannot be entered ends the run without a message
    }
    try {
      EnsureTargetDir(disk_, to, realTop_);
      run_.AddToTotal(static_cast<long>(listing.items.size()));
      if (!MoveItems(from, to, listing) || !MoveTree(from, to, listing)) return End();
    } catch (const DosError& e) {
      return Fail(e);
    }
  }
  End();
}

}  // namespace

void Move(Form1& window) { MoveRun(window).Go(); }

}  // namespace zx::fileops
