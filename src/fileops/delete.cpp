// "De&lete": the selected files, then the selected directories with everything inside them.
// Files with read-only, hidden or system attributes are always confirmed one by one; plain
// files and whole directories when the settings ask for it. Links are removed, never followed;
// a mount inside a tree is left alone. Nothing is changed on the way to removing it: a file
// that stays after a No keeps its attributes, and so do the other names of a linked file.
#include "desk/program.h"
#include "desk/status.h"
#include "fileops/file_operations.h"
#include "fileops/tree_run.h"
#include "platform/dosfs/file_copy.h"
#include "platform/forms/host.h"

namespace zx::fileops {

using app::FlagValue;
using app::Form1;

namespace {

std::string AttributeQuestion(unsigned value, const std::string& name) {
  return "Are you sure you want to delete a " + app::AttributeName(value) + " File" + "  (" + name + ")";
}

class DeleteRun : public TreeRun {
 public:
  explicit DeleteRun(Form1& window) : TreeRun(window), remover_(window.Prog().Disk().Ops()) {
    quietRoot_ = false;
  }
  void Go();

  Step BeforeEntries(const TreeEntry& f, std::size_t count) override;
  Step Visit(const TreeEntry& e) override;
  Step LeaveFolder(const TreeEntry& f) override;

 private:
  void End() {
    // Both lists when both panes show the directory the entries were deleted from.
    const Form1& w = run_.Window();
    run_.CleanUp(kSourcePane | (w.savedLeftPath == w.savedRightPath ? kTargetPane : kNoPane));
  }
  void Fail(const DosError& e, bool = false) override {
    failed_ = true;
    run_.ReportInWindow(ErrorText(e));
  }
  bool AtTop() const override { return false; }

  dosfs::FileRemover remover_;

  // The folder at hand is the pane's own folder (reached again through a mount or a link
  // elsewhere): none of its files is deleted.
  bool ownFolder_ = false;
};

// Subfolders come first (last to first), then this: the files of the folder at hand.
Step DeleteRun::BeforeEntries(const TreeEntry& f, std::size_t count) {
  if (!run_.Running()) return Step::kStop;
  ownFolder_ = f.self && run_.IsSourceDir(f.self->Self());
  if (!ownFolder_) run_.AddToTotal(static_cast<long>(count));
  return Step::kGo;
}

Step DeleteRun::Visit(const TreeEntry& e) {
  if (ownFolder_) return Step::kGo;
  bool stays = false;
  // A link to a directory is an entry here too; its directory bit is no attribute to ask about.
  const unsigned value = app::AttributeValueWithoutArchive(e.attributes & ~unsigned(dosfs::kDirectory));
  if (value != 0 && run_.Ask(AttributeQuestion(value, e.dosName)) == forms::kNo) {
    stays = true;
    run_.CountDone();
  }
  if (run_.AbortRequested()) return Step::kStop;
  if (!stays) run_.CountDone();
  run_.Progress();
  if (stays) return Step::kGo;
  try {
    remover_.Remove(*e.folder, e.name, e.st);
  } catch (const DosError& err) {
    if (err.number() == dosfs::kFileNotFound) return Step::kGo;  // gone already
    Fail(err);
    return Step::kStop;
  }
  return Step::kGo;
}

Step DeleteRun::LeaveFolder(const TreeEntry& f) {
  if (!run_.Running()) return Step::kStop;
  RemoveIfEmpty(f);
  return Step::kGo;
}

void DeleteRun::Go() {
  if (!run_.Begin(RunFrame::DoneCount::kEmpty)) return;
  Form1& w = run_.Window();

  for (const SelectedEntry& sel : run_.Selection()) {
    int answer = 0;
    unsigned value = 0;
    std::optional<SourceFile> file = run_.FileInSource(sel);
    if (file) {
      value = app::AttributeValueWithoutArchive(file->attributes);
      if (value != 0) {
        answer = run_.Ask(AttributeQuestion(value, file->name));
        if (answer == forms::kNo) run_.CountDone();  // it stays, and counts as done
      }
    }
    if (run_.AbortRequested()) return End();
    if (file && value == 0 && FlagValue(w.Label9.Caption()) == 1)
      answer = run_.Ask("Are you sure you want to delete " + sel.entry);
    const bool yes = answer != forms::kNo;
    if (file && yes) run_.CountDone();
    run_.Progress(yes);
    if (!file || !yes) continue;
    // Looked for again after the questions: the very entry asked about, or nothing.
    const std::optional<SourceFile> now = run_.FileInSource(sel);
    if (!now || !now->st.SameEntry(file->st)) continue;
    try {
      run_.SourceFolder()->RemoveEntry(file->hostName);
    } catch (const DosError& e) {
      run_.ReportInBox(dosfs::ErrorReport(e));
      return End();
    }
  }

  for (const SelectedEntry& sel : run_.Selection()) {
    if (sel.entry == app::kParentEntry) continue;
    if (!sel.isDirEntry) break;  // the first file entry ends the phase
    if (sel.dirName.empty()) break;
    std::optional<SelectedDir> dir = run_.DirInSource(sel);
    if (!dir) break;  // cannot be found: the phase ends normally
    if (dir->st.kind == dosfs::NodeKind::kDirectory) {
      try {
        run_.SourceFolder()->OpenChild(dir->hostName, &dir->st);
      } catch (const DosError&) {
        break;  // cannot be entered: the phase ends normally
      }
    }
    if (FlagValue(w.Label10.Caption()) == 1 &&
        run_.Ask("Are you sure you want to delete " + sel.dirName) == forms::kNo)
      continue;
    // Looked at again after the question: the answer may have taken a while.
    const std::optional<SelectedDir> now = run_.DirInSource(sel);
    if (!now || !now->st.SameEntry(dir->st)) continue;
    if (now->st.kind == dosfs::NodeKind::kLink) {
      try {
        run_.SourceFolder()->RemoveEntry(now->hostName);  // the link only, never what it leads to
      } catch (const DosError& e) {
        Fail(e);
        return End();
      }
      continue;
    }
    dirName_ = sel.dirName;
    dosfs::WalkOptions options;
    options.order = dosfs::WalkOptions::Order::kFoldersFirst;
    options.attributes = true;
    const bool on = dosfs::TreeWalker(options).Walk(*run_.SourceFolder(), now->hostName, *this);
    if (!on || failed_) return End();
  }
  End();
}

}  // namespace

void Delete(Form1& window) { DeleteRun(window).Go(); }

}  // namespace zx::fileops
