/*
 * Carries the state a file command needs from its opening checks to its final clean-up. Start or
 * StartQuiet passes the guards, fixes which pane is the source and opens both folders;
 * TakeSelection then turns the highlighted list lines into names that can be looked up in the
 * source folder. Entries are looked at afresh whenever a command asks for one, so what vanished
 * since the listing is passed over. Progress and the running flag live in the window's label
 * captions, which the counting and abort methods read back and rewrite.
 */
#include "fileops/run_frame.h"

#include <unordered_map>

#include "desk/program.h"
#include "desk/status.h"
#include "platform/dosfs/wildcard.h"
#include "platform/forms/host.h"

namespace zx::fileops {

using app::Form1;
using dosfs::DosError;
using dosfs::EntryKind;

namespace {

// A slash would lead out of the folder on the host, so it is refused along with the empty name and
// the two dot names.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         dosfs::Disk::IsRepresentable(name);
}

}  // namespace

RunFrame::RunFrame(Form1& window) : w_(&window) {}

dosfs::Disk& RunFrame::Disk() const { return w_->Prog().Disk(); }
forms::Host& RunFrame::Host() const { return w_->Prog().Host(); }

// The active pane is dereferenced without a check, so the guards have to pass first. The saved
// paths are taken here because CleanUp returns both panes to them.
bool RunFrame::Start(DoneCount done) {
  if (!w_->GuardsPass(app::kDialogGuard | app::kBusyGuard | app::kPaneGuard)) return false;
  source_ = *w_->ActivePane();
  // This caption is the flag Running reads: once it reads as 0, the run counts as aborted.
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
  OpenFolders();
  return true;
}

// Unlike Start, this neither raises the running flag nor clears the counters, and it goes back to
// the saved paths instead of taking new ones. The pane paths are read after that, or they could
// name the directory shown before.
bool RunFrame::StartQuiet() {
  if (!w_->GuardsPass(app::kDialogGuard | app::kBusyGuard | app::kPaneGuard)) return false;
  source_ = *w_->ActivePane();
  w_->ResetPatterns();
  w_->RestoreSavedPaths();
  sourceDir_ = w_->PaneOf(source_).dir.Path();
  targetDir_ = w_->PaneOf(TargetSide()).dir.Path();
  OpenFolders();
  return true;
}

void RunFrame::OpenFolders() {
  // Cleared first, so a failed open leaves null and not the folder of an earlier start.
  sourceFolder_.reset();
  targetFolder_.reset();
  try {
    sourceFolder_ = std::make_unique<dosfs::Folder>(Disk().OpenFolder(sourceDir_));
  } catch (const DosError&) {
    // Nothing selected there can be found: every entry is passed over.
  }
  try {
    targetFolder_ = std::make_shared<const dosfs::Folder>(Disk().OpenFolder(targetDir_));
  } catch (const DosError&) {
  }
}

bool RunFrame::TakeSelection() {
  Form1::Pane& pane = w_->PaneOf(source_);
  const forms::ListBox& list = pane.list;
  const forms::DirListBox& dir = pane.dir;
  const std::string& path = dir.Path();
  // A root such as "C:\" already ends in its backslash, so 3 characters go; "C:\DOS" needs 7,
  // which leaves "GAMES" of "C:\DOS\GAMES".
  const std::size_t skip = path.size() == 3 ? 3 : path.size() + 1;
  // A list entry holds at most 60 characters of a directory's name. The full name is taken
  // from the directory source: by position while the list was built from what the source
  // holds now, else only when one subdirectory alone can stand behind the entry.
  std::vector<std::string> stored;
  for (int i = 0, n = dir.ListCount(); i < n; ++i) {
    const std::string full = dir.List(i);
    // An empty string holds the place of a path that is too short, so positions still match the
    // list.
    stored.push_back(full.size() > skip ? full.substr(skip) : std::string());
  }
  std::vector<int> dirEntries;  // list positions of the "[DIR] " entries
  for (int i = 0, n = list.ListCount(); i < n; ++i)
    if (list.At(static_cast<std::size_t>(i)).rfind(app::kDirMarker, 0) == 0) dirEntries.push_back(i);
  // One differing count or name drops matching by position for the whole list, since a single
  // added or removed directory shifts those after it.
  bool inStep = dirEntries.size() == stored.size();
  for (std::size_t k = 0; inStep && k < stored.size(); ++k)
    inStep =
        app::DirNameOfEntry(list.At(static_cast<std::size_t>(dirEntries[k]))) == app::Utf8Left(stored[k], 60);
  // Two names alike in their first 60 characters give 2, and the entry then keeps its shown text
  // rather than a guess between them.
  std::unordered_map<std::string, int> sharing;  // first 60 characters -> how many names
  for (const std::string& name : stored) ++sharing[app::Utf8Left(name, 60)];

  selection_.clear();
  std::size_t dirIndex = 0;
  for (int i = 0, n = list.ListCount(); i < n; ++i) {
    const std::string& text = list.At(static_cast<std::size_t>(i));
    const bool isDir = text.rfind(app::kDirMarker, 0) == 0;
    if (list.Selected(i)) {
      SelectedEntry e{text, isDir, {}, {}, {}};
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
      // Done for directory entries too, marker included, so a file whose real name starts with the
      // marker is still found as a file.
      e.fileHost = HostNameOf(e.entry);
      if (!e.dirName.empty()) e.dirHost = HostNameOf(e.dirName);
      selection_.push_back(std::move(e));
    }
    // Unselected directories count as well: when only the third is selected, its name is
    // stored[2].
    if (isDir) ++dirIndex;
  }
  return !selection_.empty();
}

// An empty result means not found, and FileInSource and DirInSource both take it as gone.
std::string RunFrame::HostNameOf(const std::string& shown) const {
  if (!sourceFolder_ || !IsPlainName(shown)) return {};  // a name in this directory only
  return Disk().ExactName(*sourceFolder_, shown).value_or(std::string());
}

long RunFrame::CountSelectedFiles() const {
  long count = 0;
  for (const SelectedEntry& e : selection_)
    if (FileInSource(e)) ++count;
  return count;
}

void RunFrame::EnterBusy() { w_->Command1.SetCaption(app::kAbortCaption); }

// An empty selection returns before the button changes to abort; after that, CleanUp is what puts
// the caption back.
bool RunFrame::ScanSelection() {
  if (!TakeSelection()) return false;
  // With only directories selected the total stays empty until their files are counted.
  if (long files = CountSelectedFiles(); files > 0) w_->Label12.SetCaption(std::to_string(files));
  EnterBusy();
  return true;
}

std::optional<SourceFile> RunFrame::FileInSource(const SelectedEntry& sel) const {
  if (!sourceFolder_ || sel.fileHost.empty()) return std::nullopt;  // gone since it was listed
  const std::string* host = &sel.fileHost;
  SourceFile f;
  // The host name is fixed at selection but the node is read on each call, which lets a caller
  // compare the entry before and after a question.
  if (sourceFolder_->StatChild(*host, f.st) != 0) return std::nullopt;
  switch (f.st.kind) {
    case dosfs::NodeKind::kDirectory: return std::nullopt;
    case dosfs::NodeKind::kFile: f.kind = EntryKind::kFile; break;
    case dosfs::NodeKind::kLink: {
      dosfs::NodeKind leadsTo{};
      if (sourceFolder_->FollowedKind(*host, leadsTo) != 0) f.kind = EntryKind::kBrokenLink;
      else if (leadsTo == dosfs::NodeKind::kDirectory)
        return std::nullopt;  // a link to a directory is a directory entry
      else f.kind = EntryKind::kLinkToFile;
      break;
    }
    // Devices and other special nodes go with the files.
    default: f.kind = EntryKind::kOther; break;
  }
  f.name = sel.entry;
  f.hostName = *host;
  f.attributes = sourceFolder_->Attributes(*host, f.st);
  return f;
}

std::optional<SelectedDir> RunFrame::DirInSource(const SelectedEntry& sel) const {
  if (!sourceFolder_ || sel.dirHost.empty()) return std::nullopt;
  const std::string* host = &sel.dirHost;
  SelectedDir d;
  d.hostName = *host;
  if (sourceFolder_->StatChild(*host, d.st) != 0) return std::nullopt;
  // A link to a directory is returned too, with its kind still kLink, so callers can handle the
  // link itself instead of walking into it.
  if (d.st.kind == dosfs::NodeKind::kDirectory) return d;
  if (d.st.kind != dosfs::NodeKind::kLink) return std::nullopt;
  dosfs::NodeKind leadsTo{};
  if (sourceFolder_->FollowedKind(*host, leadsTo) != 0 || leadsTo != dosfs::NodeKind::kDirectory)
    return std::nullopt;
  return d;
}

// OpenFolders swallows a failed open; here it is tried again and the error reaches the caller, at
// the first entry that needs the target.
const std::shared_ptr<const dosfs::Folder>& RunFrame::RequireTargetFolder() {
  if (!targetFolder_) targetFolder_ = std::make_shared<const dosfs::Folder>(Disk().OpenFolder(targetDir_));
  return targetFolder_;
}

bool RunFrame::IsSourceDir(const dosfs::NodeStat& folder) const {
  return sourceFolder_ && sourceFolder_->Self().SameEntry(folder);
}

bool RunFrame::IsSourceDir(const std::string& dir) const {
  try {
    if (dosfs::EqualNoCase(Disk().FullPath(dir), sourceDir_)) return true;
  } catch (const DosError&) {
    return false;
  }
  // The paths differ, but both may still lead to one directory, so the nodes are compared.
  if (!sourceFolder_) return false;
  const std::optional<dosfs::NodeStat> st = Disk().Identify(dir, true);
  return st && st->SameEntry(sourceFolder_->Self());
}

std::string RunFrame::WalkedPath(const std::string& dirName, const dosfs::TreeEntry& e) const {
  const std::string top = InSource(dirName);
  const std::string rel = e.RelDos();
  return rel.empty() ? top : dosfs::Disk::Join(top, rel);
}

bool RunFrame::Running() const { return app::FlagValue(w_->Label13.Caption()) != 0; }

bool RunFrame::AbortRequested() {
  // Pending clicks are handled before the flag is read, so an abort counts before the next file.
  // Handlers may also close the window, which ends the run too.
  Host().DoEvents();
  return !Running() || WindowGone();
}

// A negative n takes files back, as a copy does after a failure: "12" with -3 becomes "9".
void RunFrame::CountDone(long n) {
  w_->Label3.SetCaption(std::to_string(app::FlagValue(w_->Label3.Caption()) + n));
}

void RunFrame::AddToTotal(long n) {
  w_->Label12.SetCaption(std::to_string(app::FlagValue(w_->Label12.Caption()) + n));
}

void RunFrame::Progress(bool draw) {
  const long total = app::FlagValue(w_->Label12.Caption());
  if (total <= 0) return;
  // Stored even when nothing is drawn, so the next drawing starts from the current value.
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
  // With no window left to ask in, the answer is No, so nothing is deleted or moved unasked.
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

void RefuseIntoOwnTree(const dosfs::NodeStat& source, const dosfs::Folder& target, const std::string& name) {
  // Refuses a target inside the source's own tree, where a walk would meet what it had just made.
  // The second check refuses an entry that would land on itself, as when both panes show one
  // directory.
  if (target.LiesWithin(source)) throw DosError(dosfs::kPathFileAccessError);
  dosfs::NodeStat there{};
  if (target.StatChild(name, there) == 0 && there.SameEntry(source))
    throw DosError(dosfs::kPathFileAccessError);
}

std::string ErrorText(const DosError& e, const std::string& where) {
  std::string text = dosfs::ErrorReport(e);
  if (!where.empty()) text += "  (" + where + ")";
  return text;
}

}  // namespace zx::fileops
