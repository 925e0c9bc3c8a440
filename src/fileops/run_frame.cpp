#include "fileops/run_frame.h"

#include <cstdint>
#include <unordered_map>

#include <sys/stat.h>

#include "app/program.h"
#include "app/status.h"
#include "platform/dosfs/wildcard.h"
#include "platform/forms/host.h"

namespace zx::fileops {

using app::Form1;
using dosfs::DosError;
using dosfs::EntryKind;

namespace {

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         dosfs::Disk::IsRepresentable(name);
}

}  // namespace

RunFrame::RunFrame(Form1& window) : w_(&window) {}

dosfs::Disk& RunFrame::Disk() const { return w_->Prog().Disk(); }
forms::Host& RunFrame::Host() const { return w_->Prog().Host(); }

bool RunFrame::Start(DoneCount done) {
  if (!w_->GuardsPass(app::kDialogGuard | app::kBusyGuard | app::kPaneGuard)) return false;
  source_ = *w_->ActivePane();
  w_->Label13.SetCaption("1");
  w_->savedLeftPath = w_->Dir1.Path();
  w_->savedRightPath = w_->Dir2.Path();
  w_->ResetPatterns();
  if (done != DoneCount::kUntouched) {
    w_->Label3.SetCaption(done == DoneCount::kFromZero ? "0" : "");
    w_->Label12.SetCaption("");
  }
  sourceDir_ = w_->PaneOf(source_).dir.Path();
  targetDir_ = w_->PaneOf(TargetSide()).dir.Path();
  return true;
}

bool RunFrame::StartQuiet() {
  if (!w_->GuardsPass(app::kDialogGuard | app::kBusyGuard | app::kPaneGuard)) return false;
  source_ = *w_->ActivePane();
  w_->ResetPatterns();
  w_->RestoreSavedPaths();
  sourceDir_ = w_->PaneOf(source_).dir.Path();
  targetDir_ = w_->PaneOf(TargetSide()).dir.Path();
  return true;
}

bool RunFrame::TakeSelection() {
  Form1::Pane& pane = w_->PaneOf(source_);
  const forms::ListBox& list = pane.list;
  const forms::DirListBox& dir = pane.dir;
  const std::string& path = dir.Path();
  const std::size_t skip = path.size() == 3 ? 3 : path.size() + 1;
  // A list entry holds at most 60 characters of a directory's name. The full name is taken
  // from the directory source: by position while the list was built from what the source
  // holds now, else only when one subdirectory alone can stand behind the entry.
  std::vector<std::string> stored;
  for (int i = 0, n = dir.ListCount(); i < n; ++i) {
    const std::string full = dir.List(i);
    stored.push_back(full.size() > skip ? full.substr(skip) : std::string());
  }
  std::vector<int> dirEntries;  // list positions of the "[DIR] " entries
  for (int i = 0, n = list.ListCount(); i < n; ++i)
    if (list.At(static_cast<std::size_t>(i)).rfind(app::kDirMarker, 0) == 0) dirEntries.push_back(i);
  bool inStep = dirEntries.size() == stored.size();
  for (std::size_t k = 0; inStep && k < stored.size(); ++k)
    inStep = app::DirNameOfEntry(list.At(static_cast<std::size_t>(dirEntries[k]))) == app::Utf8Left(stored[k], 60);
  std::unordered_map<std::string, int> sharing;  // first 60 characters -> how many names
  for (const std::string& name : stored) ++sharing[app::Utf8Left(name, 60)];

  selection_.clear();
  std::size_t dirIndex = 0;
  for (int i = 0, n = list.ListCount(); i < n; ++i) {
    const std::string& text = list.At(static_cast<std::size_t>(i));
    const bool isDir = text.rfind(app::kDirMarker, 0) == 0;
    if (list.Selected(i)) {
      SelectedEntry e{text, isDir, {}};
      if (isDir) {
        e.dirName = app::DirNameOfEntry(text);
        if (inStep) {
          e.dirName = stored[dirIndex];
        } else if (sharing[e.dirName] == 1) {
          for (const std::string& name : stored)
            if (app::Utf8Left(name, 60) == e.dirName) e.dirName = name;
        }
        // Only a name inside the source directory: never the directory itself, its parent
        // or a path that leads elsewhere.
        if (!IsPlainName(e.dirName)) e.dirName.clear();
      }
      selection_.push_back(std::move(e));
    }
    if (isDir) ++dirIndex;
  }
  return !selection_.empty();
}

long RunFrame::CountSelectedFiles() const {
  long count = 0;
  for (const SelectedEntry& e : selection_)
    if (FileInSource(e.entry)) ++count;
  return count;
}

void RunFrame::EnterBusy() { w_->Command1.SetCaption(app::kAbortCaption); }

bool RunFrame::ScanSelection() {
  if (!TakeSelection()) return false;
  // With only directories selected the total stays empty until their files are counted.
  if (long files = CountSelectedFiles(); files > 0) w_->Label12.SetCaption(std::to_string(files));
  EnterBusy();
  return true;
}

std::optional<SourceFile> RunFrame::FileInSource(const std::string& entry) const {
  if (!IsPlainName(entry)) return std::nullopt;  // a name in this directory, nothing else
  const std::string path = InSource(entry);
  dosfs::Disk& disk = Disk();
  try {
    dosfs::FileInfo info = disk.Info(path);
    if (info.kind == EntryKind::kDirectory || info.kind == EntryKind::kLinkToDir) return std::nullopt;
    SourceFile f;
    f.name = disk.FindFile(path).value_or(entry);
    f.kind = info.kind;
    f.attributes = info.attributes;
    return f;
  } catch (const DosError&) {
    return std::nullopt;  // gone since it was listed, or no name at all
  }
}

bool RunFrame::IsSourceDir(const std::string& dir) const {
  const dosfs::Disk& disk = Disk();
  auto identity = [&disk](const std::string& dosPath) -> std::optional<std::pair<unsigned long, unsigned long>> {
    struct stat st{};
    try {
      if (disk.Ops().Stat(disk.ToHost(dosPath), st) != 0) return std::nullopt;
    } catch (const DosError&) {
      return std::nullopt;
    }
    return std::make_pair(static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino));
  };
  try {
    if (dosfs::EqualNoCase(disk.FullPath(dir), sourceDir_)) return true;
  } catch (const DosError&) {
  }
  if (!sourceId_) sourceId_ = identity(sourceDir_);
  return sourceId_ && identity(dir) == sourceId_;
}

bool RunFrame::Running() const { return app::FlagValue(w_->Label13.Caption()) != 0; }

bool RunFrame::AbortRequested() {
  Host().DoEvents();
  return !Running() || WindowGone();
}

bool RunFrame::EachItem(const std::vector<dosfs::DirEntry>& items,
                        const std::function<void(const dosfs::DirEntry&)>& act,
                        const std::vector<std::string>& walkedDirs) {
  // Long waits (a question, a busy disk, the user at the window) are when a directory can be
  // swapped for a link behind the walk's back; checking after them keeps the walk cheap.
  constexpr std::uint64_t kRecheckAfterMs = 20;
  std::uint64_t checked = Host().TickCount();
  for (const dosfs::DirEntry& item : items) {
    if (AbortRequested()) return false;
    CountDone();
    Progress();
    if (!walkedDirs.empty() && Host().TickCount() - checked >= kRecheckAfterMs) {
      for (const std::string& dir : walkedDirs)
        if (Disk().Info(dir).kind != EntryKind::kDirectory) throw DosError(dosfs::kPathFileAccessError);
      checked = Host().TickCount();
    }
    act(item);
  }
  return true;
}

void RunFrame::CountDone() {
  w_->Label3.SetCaption(std::to_string(app::FlagValue(w_->Label3.Caption()) + 1));
}

void RunFrame::AddToTotal(long n) {
  w_->Label12.SetCaption(std::to_string(app::FlagValue(w_->Label12.Caption()) + n));
}

void RunFrame::Progress(bool draw) {
  const long total = app::FlagValue(w_->Label12.Caption());
  if (total <= 0) return;
  w_->progressPercent = app::ProgressPercentOf(app::FlagValue(w_->Label3.Caption()), total);
  if (draw) w_->DrawProgress();
}

void RunFrame::ResetProgress() {
  w_->progressPercent = 0;
  if (!WindowGone()) w_->DrawProgress();
}

bool RunFrame::WindowGone() const { return !w_->Loaded() || w_->Prog().Ended(); }

void RunFrame::ReportInWindow(const std::string& text) {
  if (!WindowGone()) w_->ReportError(text);
}

void RunFrame::ReportInBox(const std::string& text) {
  if (!WindowGone()) Host().MsgBox(text, forms::kOkOnly, "ZANDORIX");
}

int RunFrame::Ask(const std::string& question) {
  if (WindowGone()) return forms::kNo;
  return Host().MsgBox(question, forms::kYesNo | forms::kStopIcon, "ZANDORIX");
}

void RunFrame::CleanUp(unsigned panes) {
  w_->Command1.SetCaption(app::kExitCaption);
  // The program is ending: its windows are left as they are.
  if (WindowGone()) return;
  w_->ShowFreeSpace();
  w_->RefreshPanes();  // puts both directory sources back to the saved paths first
  if (panes & kSourcePane) w_->FillPaneList(source_);
  if (panes & kTargetPane) w_->FillPaneList(TargetSide());
}

// ------------------------------------------------------------------ tree pieces

void RemoveIfEmpty(dosfs::Disk& disk, const std::string& dir) {
  try {
    disk.RmDir(dir);
  } catch (const DosError&) {
    // It still holds something (a file left in place, a subdirectory not yet done): it stays,
    // without a message.
  }
}

Listing ReadListing(const dosfs::Disk& disk, const std::string& dir) {
  // A directory that was listed as one may have been swapped for a link since (a question can
  // keep a walk waiting for long): a tree walk never goes through it.
  if (disk.Info(dir).kind != EntryKind::kDirectory) throw DosError(dosfs::kPathFileAccessError);
  Listing l;
  for (dosfs::DirEntry& e : disk.List(dir)) {
    if (e.kind == EntryKind::kDirectory)
      l.dirs.push_back(std::move(e.name));
    else
      l.items.push_back(std::move(e));
  }
  return l;
}

namespace {

// The canonical host path of an existing DOS path, links resolved.
std::string RealPathOf(const dosfs::Disk& disk, const std::string& dosPath) {
  std::string resolved;
  if (int e = disk.Ops().RealPath(disk.ToHost(dosPath), resolved)) dosfs::ThrowErrno(e, true);
  return resolved;
}

bool Within(const std::string& path, const std::string& top) {
  if (top == "/") return true;
  return path == top ||
         (path.size() > top.size() && path.compare(0, top.size(), top) == 0 && path[top.size()] == '/');
}

}  // namespace

std::string RefuseIntoOwnTree(const dosfs::Disk& disk, const std::string& sourceDir,
                              const std::string& targetParent, const std::string& name) {
  const std::string top = RealPathOf(disk, sourceDir);
  if (Within(RealPathOf(disk, targetParent), top)) throw DosError(dosfs::kPathFileAccessError);
  // The target directory may exist already as the source itself or as a link into it.
  const std::string target = dosfs::Disk::Join(targetParent, name);
  if (disk.DirExists(target) && Within(RealPathOf(disk, target), top))
    throw DosError(dosfs::kPathFileAccessError);
  return top;
}

void EnsureTargetDir(dosfs::Disk& disk, const std::string& dir, const std::string& realSourceTop) {
  std::optional<DosError> failure;
  try {
    disk.MkDir(dir);
    return;
  } catch (const DosError& e) {
    failure = e;
  }
  dosfs::FileInfo info;
  try {
    info = disk.Info(dir);
  } catch (const DosError&) {
    throw *failure;  // the creation's own failure says why (no parent, permission denied, ...)
  }
  if (info.kind == EntryKind::kDirectory) return;
  if (info.kind == EntryKind::kLinkToDir) {
    if (Within(RealPathOf(disk, dir), realSourceTop)) throw DosError(dosfs::kPathFileAccessError);
    return;
  }
  throw *failure;  // a file stands there
}

bool SameEntry(const dosfs::Disk& disk, const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  try {
    if (disk.Ops().Lstat(disk.ToHost(a), sa) != 0 || disk.Ops().Lstat(disk.ToHost(b), sb) != 0)
      return false;
  } catch (const DosError&) {
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace zx::fileops
