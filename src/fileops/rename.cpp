// "&Rename": an input box for each selected directory and file, proposing its name; the name
// typed replaces it. It never makes the window busy: the boxes are modal.
#include <cctype>

#include "desk/program.h"
#include "fileops/file_operations.h"
#include "fileops/run_frame.h"
#include "platform/forms/host.h"

namespace zx::fileops {

using app::Form1;
using dosfs::DosError;
using dosfs::EntryKind;

namespace {

// Whether the source directory holds a subdirectory (or a link to one) stored under exactly
// this name. A name that only matches without regard to case is another entry.
bool IsSubdirectory(const dosfs::Disk& disk, const std::string& dir, const std::string& name) {
  try {
    const EntryKind kind = disk.Info(dosfs::Disk::Join(dir, name)).kind;
    if (kind != EntryKind::kDirectory && kind != EntryKind::kLinkToDir) return false;
    const std::string stored = disk.ExistingDir(dosfs::Disk::Join(dir, name));
    return stored.size() >= name.size() &&
           stored.compare(stored.size() - name.size(), name.size(), name) == 0;
  } catch (const DosError&) {
    return false;
  }
}

// The new path of an entry of `dir` for a typed name. The name is joined to the directory, so
// "..\x" moves the entry up. A name that starts with a drive stands for itself, and another
// drive is refused the way a rename across drives always was.
std::string NewPath(const dosfs::Disk& disk, const std::string& dir, const std::string& typed) {
  if (typed.size() >= 2 && typed[1] == ':' && std::isalpha(static_cast<unsigned char>(typed[0]))) {
    const std::string full = disk.FullPath(typed, dir);
    if (std::toupper(static_cast<unsigned char>(full[0])) != std::toupper(static_cast<unsigned char>(dir[0])))
      throw DosError(dosfs::kRenameAcrossDrives);
    return full;
  }
  return dosfs::Disk::Join(dir, typed);
}

// The directory an entry lands in, for rebuilding the other pane's list when it shows it.
std::string ParentOf(const dosfs::Disk& disk, const std::string& path) {
  const std::string full = disk.FullPath(path);
  const std::size_t cut = full.rfind('\\');
  return full.substr(0, cut == 2 ? 3 : cut);
}

}  // namespace

void Rename(Form1& w) {
  RunFrame run(w);
  if (!run.StartQuiet()) return;
  if (!run.TakeSelection()) return;
  dosfs::Disk& disk = run.Disk();
  const std::string& source = run.SourceDir();
  const std::string& other = run.TargetDir();
  bool cancelled = false;
  bool intoOther = false;  // an entry moved into the other pane's directory

  // False when a rename failed: the error window says why and nothing more is done.
  const auto rename = [&](const std::string& oldName, const std::string& typed) {
    try {
      const std::string to = NewPath(disk, source, typed);
      disk.Rename(dosfs::Disk::Join(source, oldName), to);
      if (!intoOther) {
        const std::string parent = ParentOf(disk, to);
        intoOther = !run.IsSourceDir(parent) && disk.SameEntry(parent, other);
      }
      return true;
    } catch (const DosError& e) {
      run.ReportInWindow(dosfs::ErrorReport(e));
      w.RestoreSavedPaths();
      return false;
    }
  };
  const auto ask = [&](const std::string& prompt, const std::string& name) {
    std::string answer = run.Host().InputBox(prompt + name, "", name);
    cancelled = answer.empty();
    return answer;
  };

  for (const SelectedEntry& sel : run.Selection()) {
    if (run.WindowGone()) return;
    if (sel.isDirEntry && !sel.dirName.empty() && IsSubdirectory(disk, source, sel.dirName)) {
      const std::string answer = ask("Rename Directory: ", sel.dirName);
      if (cancelled) break;
      if (!rename(sel.dirName, answer)) return;
    }
    if (std::optional<SourceFile> f = run.FileInSource(sel); f && f->name == sel.entry) {
      const std::string answer = ask("Rename File: ", sel.entry);
      if (cancelled) break;
      if (!rename(sel.entry, answer)) return;
    }
  }

  if (!cancelled && !run.WindowGone()) {
    const bool sameDir = run.IsSourceDir(other);
    if (sameDir || intoOther) w.FillPaneList(run.TargetSide());
    w.FillPaneList(run.SourceSide());
  }
  w.RestoreSavedPaths();
}

}  // namespace zx::fileops
