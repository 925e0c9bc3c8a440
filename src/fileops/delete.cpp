// "De&lete": the selected files, then the selected directories with everything inside them.
// Files with read-only, hidden or system attributes are always confirmed one by one; plain
// files and whole directories when the settings ask for it. Links are removed, never followed.
#include "app/program.h"
#include "app/status.h"
#include "fileops/file_operations.h"
#include "fileops/run_frame.h"
#include "platform/forms/host.h"

namespace zx::fileops {

using app::FlagValue;
using app::Form1;
using dosfs::DosError;
using dosfs::EntryKind;

namespace {

std::string AttributeQuestion(unsigned value, const std::string& name) {
  return "Are you sure you want to delete a " + app::AttributeName(value) + " File" + "  (" + name + ")";
}

// Takes the attributes away so that the file can be deleted. Where the file system keeps no
// DOS attributes (75) only the read-only bit can go, and only it stands in the way.
void ClearAttributes(dosfs::Disk& disk, const std::string& path, unsigned attributes) {
  try {
    disk.SetAttr(path, dosfs::kNormal);
  } catch (const DosError& e) {
    if (e.number() != dosfs::kPathFileAccessError) throw;
    disk.SetAttr(path, attributes & ~unsigned(dosfs::kReadOnly | dosfs::kDirectory));
  }
}

// Puts back the attributes of a file that stays after all; failures are ignored, the file's
// own failure is what the user hears about.
void RestoreAttributes(dosfs::Disk& disk, const std::string& path, unsigned attributes) {
  try {
    disk.SetAttr(path, attributes & ~unsigned(dosfs::kDirectory));
  } catch (const DosError&) {
  }
}

class DeleteRun {
 public:
  explicit DeleteRun(Form1& window) : run_(window), disk_(window.Prog().Disk()) {}
  void Go();

 private:
  void End() {
    // Both lists when both panes show the directory the entries were deleted from.
    const Form1& w = run_.Window();
    run_.CleanUp(kSourcePane | (w.savedLeftPath == w.savedRightPath ? kTargetPane : kNoPane));
  }
  // Post-order: the subdirectories last to first, then the files, then the directory itself.
  // False on abort; throws on a failure.
  bool DeleteTree(const std::string& dir, const Listing& listing);

  RunFrame run_;
  dosfs::Disk& disk_;
};

bool DeleteRun::DeleteTree(const std::string& dir, const Listing& listing) {
  for (auto it = listing.dirs.rbegin(); it != listing.dirs.rend() && run_.Running(); ++it) {
    const std::string sub = dosfs::Disk::Join(dir, *it);
    if (!DeleteTree(sub, ReadListing(disk_, sub))) return false;
  }
  if (!run_.Running()) return false;
  // Never a file of the pane's own directory, whatever name led here.
  if (run_.IsSourceDir(dir)) return true;
  run_.AddToTotal(static_cast<long>(listing.items.size()));
  for (const dosfs::DirEntry& item : listing.items) {
    const std::string path = dosfs::Disk::Join(dir, item.name);
    bool stays = false;
    // A link to a directory is an item here too; its directory bit is no attribute to ask about.
    const unsigned attributes = disk_.GetAttr(path) & ~unsigned(dosfs::kDirectory);
    const unsigned value = app::AttributeValueWithoutArchive(attributes);
    bool cleared = false;
    if (value != 0) {
      if (run_.Ask(AttributeQuestion(value, item.name)) == forms::kNo) {
        stays = true;
        run_.CountDone();
      } else {
        ClearAttributes(disk_, path, attributes);
        cleared = true;
      }
    }
    if (run_.AbortRequested()) {
      if (cleared) RestoreAttributes(disk_, path, attributes);
      return false;
    }
    if (!stays) run_.CountDone();
    run_.Progress();
    if (stays) continue;
    // The walk only goes on inside a real directory: one swapped for a link meanwhile would
    // lead the deletion outside the selection.
    if (disk_.Info(dir).kind != EntryKind::kDirectory) {
      if (cleared) RestoreAttributes(disk_, path, attributes);
      throw DosError(dosfs::kPathFileAccessError);
    }
    try {
      disk_.RemoveFile(path);
    } catch (const DosError&) {
      if (cleared) RestoreAttributes(disk_, path, attributes);
      throw;
    }
  }
  RemoveIfEmpty(disk_, dir);
  return true;
}

void DeleteRun::Go() {
  if (!run_.Start(RunFrame::DoneCount::kEmpty)) return;
  if (!run_.ScanSelection()) return;
  Form1& w = run_.Window();

  for (const SelectedEntry& sel : run_.Selection()) {
    int answer = 0;
    unsigned value = 0;
    std::optional<SourceFile> file = run_.FileInSource(sel.entry);
    const std::string path = file ? run_.InSource(file->name) : std::string();
    if (file) {
      value = app::AttributeValueWithoutArchive(file->attributes);
      if (value != 0) {
        answer = run_.Ask(AttributeQuestion(value, file->name));
        if (answer == forms::kNo) {
          run_.CountDone();  // it stays, and counts as done
        } else {
          try {
            ClearAttributes(disk_, path, file->attributes);
          } catch (const DosError& e) {
            run_.ReportInBox("Error ID: " + e.message());
            return End();
          }
        }
      }
    }
    const bool cleared = file && value != 0 && answer != forms::kNo;
    if (run_.AbortRequested()) {
      if (cleared) RestoreAttributes(disk_, path, file->attributes);
      return End();
    }
    if (file && value == 0 && FlagValue(w.Label9.Caption()) == 1)
      answer = run_.Ask("Are you sure you want to delete " + sel.entry);
    const bool yes = answer != forms::kNo;
    if (file && yes) run_.CountDone();
    run_.Progress(yes);
    if (!file || !yes) continue;
    try {
      disk_.RemoveFile(path);
    } catch (const DosError& e) {
      if (cleared) RestoreAttributes(disk_, path, file->attributes);
      run_.ReportInBox("Error ID: " + e.message());
      return End();
    }
  }

  for (const SelectedEntry& sel : run_.Selection()) {
    if (sel.entry == app::kParentEntry) continue;
    if (!sel.isDirEntry) break;  // the first file entry ends the phase
    if (sel.dirName.empty()) break;
    const std::string path = run_.InSource(sel.dirName);
    try {
      const dosfs::FileInfo info = disk_.Info(path);
      if (info.kind != EntryKind::kDirectory && info.kind != EntryKind::kLinkToDir) break;
      if (info.kind == EntryKind::kDirectory) ReadListing(disk_, path);
    } catch (const DosError&) {
      break;  // cannot be entered: the phase ends normally
    }
    if (FlagValue(w.Label10.Caption()) == 1 &&
        run_.Ask("Are you sure you want to delete " + sel.dirName) == forms::kNo)
      continue;
    try {
      // Looked at again after the question: the answer may have taken a while.
      if (disk_.Info(path).kind == EntryKind::kLinkToDir) {
        disk_.RemoveFile(path);  // the link only, never what it leads to
      } else if (!DeleteTree(path, ReadListing(disk_, path))) {
        return End();
      }
    } catch (const DosError& e) {
      run_.ReportInWindow("Error ID: " + e.message());
      return End();
    }
  }
  End();
}

}  // namespace

void Delete(Form1& window) { DeleteRun(window).Go(); }

}  // namespace zx::fileops
