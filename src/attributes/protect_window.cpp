#include "attributes/protect_window.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "desk/pattern_chooser.h"
#include "desk/program.h"
#include "platform/dosfs/folder.h"

namespace zx::attributes {

using app::Form1;
using app::Side;
using dosfs::DosError;

namespace {

using app::kAbortCaption;
using app::kQuitCaption;

// What an entry of the pane is in its directory; nullopt when there is no such entry (a failing
// look counts as none).
std::optional<dosfs::EntryKind> KindOf(const dosfs::Disk& disk, const std::string& path) {
  try {
    return disk.Info(path).kind;
  } catch (const DosError&) {
    return std::nullopt;
  }
}

// Workers that write the files' attributes: a file costs several calls (open, the check, the
// attribute read, the writes, close), which overlap well across files, even of one folder.
unsigned Writers() {
  constexpr unsigned kMaxWriters = 4;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 0 : std::min(cores, kMaxWriters);
}

// Where the pane leaves hidden or system files out, a file's attributes decide whether it is
// listed: looked at again through the descriptor it is written with, in case they changed since.
std::function<bool(unsigned)> ShownTest(const app::Listing& listing) {
  if (!listing.NeedsAttributes()) return {};
  auto shown = std::make_shared<const app::Listing>(listing);
  return [shown](unsigned attributes) { return shown->Shows(attributes); };
}

}  // namespace

Form6::Form6(app::Program& program)
    : app::PaneWalkWindow(program, "Form6", "Protect", 5460, 1860,
                          app::kSetsDialogFlag | app::kCentred | app::kShowNormal),
      Label1(*this, "Label1"),
      Text1(*this, "Text1"),
      Combo1(*this, "Combo1"),
      Check1(*this, "Check1"),
      Check2(*this, "Check2"),
      Check3(*this, "Check3"),
      Check4(*this, "Check4"),
      Command1(*this, "Command1"),
      Command2(*this, "Command2"),
      Label2(*this, "Label2"),
      Label3(*this, "Label3"),
      Label4(*this, "Label4") {
  // The main window's measures: 252 for labels and check boxes, 288 for text boxes, 372 for the
  // command buttons.
  Place({{Label1, 120, 156, 1680, 252, -1, "&Protect Criteria:"},
         {Text1, 1860, 120, 1212, 288, 0},
         {Combo1, 3180, 120, 2160, 288, 1},
         {Check1, 120, 540, 1335, 252, 2, "&Hidden"},
         {Check2, 1500, 540, 1335, 252, 3, "&Read Only"},
         {Check3, 2880, 540, 1215, 252, 4, "&System"},
         {Check4, 120, 900, 3000, 252, 5, "Protect sub &directorys"},
         {Command1, 2820, 1320, 1212, 372, 6, "&Ok"},
         {Command2, 4128, 1320, 1212, 372, 7, kQuitCaption},
         {Label2, 0, 0, 15, 15},
         {Label3, 0, 0, 15, 15},
         {Label4, 0, 0, 15, 15}});
  for (forms::Label* l : {&Label2, &Label3, &Label4}) l->SetVisible(false);
  Combo1.SetSorted(true);
  Text1.SetBackColor(forms::kWindowGrey);

  Wire(
      Text1, Combo1, Command1, Command2, Label4, [this] { OkClick(); }, [this] { QuitClick(); });
}

void Form6::OnLoad() {
  Form1& main = Main();
  main.ResetPatterns();
  app::FillPatternChooser(Combo1, app::AllFilesEntry::kProtect);
  Combo1.SetText("*.*   (All files)");
  Check4.SetValue(1);
  Text1.SetText(main.File1.Pattern());
}

void Form6::OnUnload(bool&) {
  // An operation still running stops at its next look at the flag.
  Label4.SetCaption("0");
}

void OpenProtectWindow(Form1& main) {
  if (!main.GuardsPass(app::kAllGuards)) return;
  main.RestoreSavedPaths();
  Form6& window = main.Prog().Window<Form6>();
  window.Label2.SetCaption(main.Dir1.Path());
  window.Label3.SetCaption(main.Dir2.Path());
}

unsigned Form6::AttributeValue() const {
  return (Check1.Value() != 0 ? dosfs::kHidden : 0u) | (Check2.Value() != 0 ? dosfs::kReadOnly : 0u) |
         (Check3.Value() != 0 ? dosfs::kSystem : 0u);
}

bool Form6::Give(const dosfs::TreeEntry& file, const app::Listing& listing, bool yield,
                 const std::function<bool(unsigned)>& shown) {
  if (listing.NeedsAttributes() && !listing.Shows(file.folder->Attributes(file.name, file.st))) return true;
  if (yield) {
    Prog().Host().DoEvents();
    if (!Running()) return false;
  }
  // Through one descriptor opened and checked: a file that is no longer the one listed (a
  // link or anything else put in its place) is passed over, as links are.
  if (file.st.kind == dosfs::NodeKind::kFile)
    writer_->Submit(*file.folder, file.name, file.st, AttributeValue(), shown);
  return true;
}

void Form6::OkClick() {
  // A second press while running would walk the panes away under the running operation.
  if (working_) return;
  Form1& main = Main();
  Label4.SetCaption("1");
  Label2.SetCaption(main.Dir1.Path());
  Label3.SetCaption(main.Dir2.Path());
  okPressed_ = true;
  std::optional<Side> active = main.ActivePane();
  if (!active) return;
  main.PaneOf(*active).file.SetPattern(Text1.Text());
  working_ = true;
  try {
    Protect(*active);
  } catch (const DosError& e) {
    main.ReportError(e);
    Label4.SetCaption("0");
    Command2.SetCaption(kQuitCaption);
  } catch (...) {
    working_ = false;
    throw;
  }
  working_ = false;
  // The pane lists still show the start directories: a next "&Ok" takes its entries from there.
  BackToStart();
}

void Form6::BackToStart() { PanesBackTo(Label2.Caption(), Label3.Caption()); }

void Form6::Protect(Side side) {
  if (Main().PaneOf(side).list.SelCount() == 0) return;
  dosfs::AttributeWriter writer(Prog().Disk().Ops(), Writers());
  writer_ = &writer;
  struct Unset {
    dosfs::AttributeWriter*& writer;
    ~Unset() { writer = nullptr; }
  } unset{writer_};
  try {
    Phases(side);
  } catch (...) {
    writer.Drain();  // the failure of a file handed over before comes first
    throw;
  }
  // Every file handed over is done before the operation ends, its failure told.
  writer.Drain();
}

void Form6::Phases(Side side) {
  dosfs::Disk& disk = Prog().Disk();
  Form1::Pane& pane = Main().PaneOf(side);
  const std::string start = side == Side::kLeft ? Label2.Caption() : Label3.Caption();

  // The selected files themselves, changed through the start directory held open, each by
  // its own descriptor.
  Command2.SetCaption(kAbortCaption);
  std::optional<dosfs::Folder> here;
  for (int i = 0; i < pane.list.ListCount(); ++i) {
    if (!pane.list.Selected(i)) continue;
    const std::string path = dosfs::Disk::Join(start, pane.list.List(i));
    const std::optional<dosfs::EntryKind> kind = KindOf(disk, path);
    if (!kind) continue;
    Prog().Host().DoEvents();
    if (!Running()) {
      Command2.SetCaption(kQuitCaption);
      return;
    }
    // A link is passed over: what it leads to lies outside the selection.
    if (*kind != dosfs::EntryKind::kFile) continue;
    if (!here) here.emplace(dosfs::Folder::Open(disk.Ops(), disk.ToHost(start)));
    const std::string host = disk.ToHost(path);
    const std::string name = host.substr(host.rfind('/') + 1);
    dosfs::NodeStat st;
    if (int e = here->StatChild(name, st)) throw DosError(dosfs::ErrnoToDosError(e));
    // A file that is no longer the one looked at is passed over, as links are.
    if (st.kind == dosfs::NodeKind::kFile) writer_->Submit(*here, name, st, AttributeValue());
  }

  // The selected directories.
  for (int i = 0; i < pane.list.ListCount(); ++i) {
    PaneAt(pane, start);
    if (!pane.list.Selected(i)) continue;
    const std::string entry = pane.list.List(i);
    if (entry == app::kParentEntry) continue;
    const std::string path = dosfs::Disk::Join(start, entry);
    if (KindOf(disk, path)) {
      // Directories are listed before files: the first selected file ends the phase.
      Command2.SetCaption(kQuitCaption);
      return;
    }
    pane.file.SetPattern(Text1.Text());
    const std::string dir = dosfs::Disk::Join(start, app::DirNameOfEntry(entry));
    if (KindOf(disk, dir) == dosfs::EntryKind::kLinkToDir) continue;  // never followed
    pane.dir.SetPath(dir);
    pane.file.SetPath(pane.dir.Path());
    if (Check4.Value() == 0) {
      ProtectListed(pane, true);
      Command2.SetCaption(kQuitCaption);
      return;
    }
    ProtectListed(pane, false);
    if (!Walk(pane)) return;
  }
  Command2.SetCaption(kQuitCaption);
}

bool Form6::ProtectListed(Form1::Pane& pane, bool yield) {
  const app::Listing listing(Text1.Text(), pane.file, true);
  const std::function<bool(unsigned)> shown = ShownTest(listing);
  const bool whole = EachListed(
      pane.dir.Path(), listing,
      [&](const dosfs::TreeEntry& file, const std::string&) { return Give(file, listing, yield, shown); });
  if (!whole) Command2.SetCaption(kQuitCaption);
  return whole;
}

bool Form6::Walk(Form1::Pane& pane) {
  const app::Listing listing(Text1.Text(), pane.file, true);
  const std::function<bool(unsigned)> shown = ShownTest(listing);
  const bool whole = WalkTree(
      pane, pane.dir.Path(), listing,
      [&](const dosfs::TreeEntry& file, const std::string&) { return Give(file, listing, true, shown); },
      [] {});
  if (!whole) Command2.SetCaption(kQuitCaption);
  return whole;
}

void Form6::QuitClick() {
  if (Command2.Caption() == kAbortCaption) {
    Label4.SetCaption("0");
    return;
  }
  if (okPressed_) BackToStart();
  Main().ResetPatterns();
  Unload();
}

}  // namespace zx::attributes
