// Pane listing and navigation: building a pane's list, moving a pane through the tree by
// double-click, Enter, the parent buttons, the drive selectors and typed paths.
#include <cctype>

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/dosfs/wildcard.h"
#include "platform/forms/host.h"

namespace zx::app {

using dosfs::DosError;

namespace {
bool IsRoot(const std::string& path) { return path.size() == 3; }
}  // namespace

void Form1::AddDirEntries(Side side) {
  Pane& p = PaneOf(side);
  const std::string& path = p.dir.Path();
  std::size_t skip = IsRoot(path) ? 3 : path.size() + 1;
  int dirs = p.dir.ListCount();
  p.list.Reserve(static_cast<std::size_t>(p.list.ListCount() + dirs));
  std::string entry;
  for (int i = 0; i < dirs; ++i) {
    std::string full = p.dir.List(i);
    entry.assign(kDirMarker);
    entry += Utf8Left(std::string_view(full).substr(std::min(skip, full.size())), 60);
    p.list.AddItem(entry);
  }
}

void Form1::AddFileEntries(Side side) {
  Pane& p = PaneOf(side);
  const std::vector<std::string>& files = p.file.Names();
  p.list.Reserve(static_cast<std::size_t>(p.list.ListCount()) + files.size());
  for (const std::string& name : files) p.list.AddItem(name);
}

void Form1::AddDirsAndFiles(Side side) {
  AddDirEntries(side);
  AddFileEntries(side);
}

void Form1::FillPaneList(Side side) {
  Pane& p = PaneOf(side);
  p.list.Clear();
  if (!IsRoot(p.dir.Path())) p.list.AddItem(kParentEntry);
  p.dir.Refresh();
  // From here on failures are ignored.
  try {
    p.file.SetPath(p.dir.Path());
  } catch (const DosError&) {
  }
  p.file.Refresh();
  AddDirsAndFiles(side);
}

void Form1::RefreshPanes() {
  RestoreSavedPaths();
  Dir1.Refresh();
  Dir2.Refresh();
  try {
    File1.SetPath(Dir1.Path());
  } catch (const DosError&) {
  }
  try {
    File2.SetPath(Dir2.Path());
  } catch (const DosError&) {
  }
  File1.Refresh();
  File2.Refresh();
  Text1.SetText(Dir1.Path());
  Text2.SetText(Dir2.Path());
}

// ------------------------------------------------------------------ list events

void Form1::ListClick(Side side) {
  if (Busy()) return;
  ResetPatterns();
  MakeActive(side);
  Pane& p = PaneOf(side);
  Label2.SetCaption(p.list.List(p.list.ListIndex()));
}

void Form1::ListMouseDown(Side side) {
  if (Busy()) return;
  Pane& p = PaneOf(side);
  try {
    p.list.SetFocus();
  } catch (const DosError&) {
  }
  MakeActive(side);
  Label2.SetCaption(p.list.List(p.list.ListIndex()));
}

void Form1::EnterDirectory(Side side, const std::string& entry) {
  Pane& p = PaneOf(side);
  std::string name = DirNameOfEntry(entry);
  try {
    p.dir.SetPath(PrefixOf(side) + name);
  } catch (const DosError&) {
    return;  // a directory that cannot be entered leaves the pane where it was
  }
  p.dir.Refresh();
  p.pathBox.SetText(p.dir.Path());
  try {
    p.file.SetPath(p.dir.Path());
  } catch (const DosError&) {
  }
  p.savedPath = p.dir.Path();
  FillPaneList(side);
}

void Form1::GoUp(Side side, bool onlyDeviceErrorFallsBack) {
  Pane& p = PaneOf(side);
  try {
    try {
      p.dir.SetPath("..");
    } catch (const DosError& e) {
      if (onlyDeviceErrorFallsBack && e.number() != dosfs::kDeviceUnavailable) throw;
      p.dir.SetPath("\\");
    }
  } catch (const DosError& e) {
    ReportError(e);
    ShowFreeSpace();
    FillPaneList(side);
    if (onlyDeviceErrorFallsBack) RestoreSavedPaths();
    return;
  }
  try {
    p.file.SetPath(p.dir.Path());
  } catch (const DosError&) {
  }
  p.pathBox.SetText(p.dir.Path());
  p.savedPath = p.dir.Path();
  FillPaneList(side);
}

void Form1::OpenEntry(Side side) {
  if (Busy()) return;
  ResetPatterns();
  Pane& p = PaneOf(side);
  std::string entry = p.list.List(p.list.ListIndex());
  std::string full = PrefixOf(side) + entry;
  // From here on failures are ignored.
  if (p.list.ListIndex() >= 0 && Prog().Disk().FileExists(full)) {
    try {
      OpenFileEntry(side, full, entry);
    } catch (const DosError&) {
    }
    return;
  }
  if (Label2.Caption() == kParentEntry) {
    GoUp(side, false);
    return;
  }
  if (entry.rfind(kDirMarker, 0) == 0) EnterDirectory(side, entry);
}

namespace {
// The name an entry is found by when its first letter is typed: a folder's after "[DIR] ".
std::string_view TypedName(std::string_view entry) {
  if (entry.substr(0, kDirMarker.size()) == kDirMarker) entry.remove_prefix(kDirMarker.size());
  return entry;
}
bool StartsWithLetter(std::string_view name, int ascii) {
  if (name.empty()) return false;
  return std::tolower(static_cast<unsigned char>(name[0])) == std::tolower(ascii);
}
}  // namespace

void Form1::JumpToLetter(Side side, int ascii) {
  forms::ListBox& list = PaneOf(side).list;
  const int n = list.ListCount();
  // The next entry that starts with it, after the one with the focus, round to the top.
  for (int step = 1; step <= n; ++step) {
    const int i = (std::max(list.ListIndex(), -1) + step + n) % n;
    if (StartsWithLetter(TypedName(list.At(static_cast<std::size_t>(i))), ascii)) {
      list.SetListIndex(i);
      return;
    }
  }
}

void Form1::ListKeyDown(Side side) { keyIndexBefore_ = PaneOf(side).list.ListIndex(); }

void Form1::ListKeyUp(Side side) {
  // The focus moved by the keyboard: the pane, the current entry and the status follow as for
  // a click, without touching the selection.
  Pane& p = PaneOf(side);
  if (Busy() || p.list.ListIndex() == keyIndexBefore_ || p.list.ListIndex() < 0) return;
  keyIndexBefore_ = p.list.ListIndex();
  ResetPatterns();
  MakeActive(side);
  Label2.SetCaption(p.list.List(p.list.ListIndex()));
  if (Label1.Visible()) ShowEntryStatus(side);
}

void Form1::ListKeyPress(Side side, int& keyAscii) {
  if (keyAscii > ' ' && keyAscii != 127 && keyAscii != forms::kKeyReturn) {
    if (Busy()) return;
    JumpToLetter(side, keyAscii);
    keyAscii = 0;
    return;
  }
  if (keyAscii != forms::kKeyReturn) return;
  if (Busy()) return;
  Pane& p = PaneOf(side);
  std::string entry = p.list.List(p.list.ListIndex());
  Label2.SetCaption(entry);
  keyAscii = 0;
  // Enter does not open files.
  for (const std::string& name : p.file.Names())
    if (name == entry) return;
  MakeActive(side);
  if (Label2.Caption() == kParentEntry) {
    GoUp(side, true);
    return;
  }
  if (entry.rfind(kDirMarker, 0) == 0) EnterDirectory(side, entry);
}

// ------------------------------------------------------------------ parent buttons

void Form1::ParentButtonClick(Side side) {
  if (Busy()) return;
  ResetPatterns();
  Pane& p = PaneOf(side);
  if (IsRoot(p.dir.Path())) return;
  MakeActive(side);
  try {
    p.dir.SetPath("..");
  } catch (const DosError& e) {
    ShowFreeSpace();
    FillPaneList(side);
    std::string text;
    if (e.number() == dosfs::kDeviceUnavailable) text = e.message();
    else if (side == Side::kLeft) text = dosfs::ErrorReport(e) + std::to_string(e.number());
    else text = dosfs::ErrorReport(e);
    Prog().Host().MsgBox(text, forms::kOkOnly, "ZANDORIX");
    RestoreSavedPaths();
    return;
  }
  try {
    p.file.SetPath(p.dir.Path());
  } catch (const DosError&) {
  }
  p.pathBox.SetText(p.dir.Path());
  FillPaneList(side);
  savedLeftPath = Dir1.Path();
  savedRightPath = Dir2.Path();
  RefreshPanes();
}

// ------------------------------------------------------------------ drive selectors

void Form1::DriveChange(Side side) {
  Pane& p = PaneOf(side);
  std::string paneDrive = p.dir.Path().substr(0, 1);
  std::string newDrive = p.drive.Drive();  // "d:"
  if (Busy()) {
    try {
      p.drive.SetDrive(paneDrive);
    } catch (const DosError&) {
    }
    return;
  }
  // Choosing the drive the pane is on keeps the pane in its directory: only a real drive
  // change moves it to that drive's current directory.
  if (dosfs::EqualNoCase(newDrive.substr(0, 1), paneDrive)) return;
  // A later choice overrides one that still waits for its share.
  AwaitedOf(side) = {};
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(newDrive[0])));
  if (Prog().Disk().Drives().StartMount(letter)) {
    // The share's engine may take long (or wait for a password): the pane stays where it is and
    // follows from the timer once the share is there.
    try {
      p.drive.SetDrive(paneDrive);
    } catch (const DosError&) {
    }
    AwaitedOf(side) = {letter, paneDrive, {}};
    ShowMountingHint(true);
    return;
  }
  ResetPatterns();
  try {
    p.dir.SetPath(newDrive);
    p.file.SetPath(newDrive);
    p.dir.SetPath(newDrive + "\\");
    p.list.Clear();
    // The drive's own current directory: a bare "d:" would now be read against the root the
    // source was just set to.
    p.dir.SetPath(
        Prog().Disk().CurrentDir(static_cast<char>(std::toupper(static_cast<unsigned char>(newDrive[0])))));
    p.file.SetPath(p.dir.Path());
    p.pathBox.SetText(p.dir.Path());
  } catch (const DosError& e) {
    ReportError(e);
    // Putting the selector back is a change to the pane's own drive, which keeps the pane
    // where it is: a failed change is undone once and never loops.
    try {
      p.drive.SetDrive(paneDrive);
    } catch (const DosError&) {
    }
    RestoreSavedPaths();
    return;
  }
  if (!IsRoot(p.dir.Path())) p.list.AddItem(kParentEntry);
  p.dir.Refresh();
  p.file.Refresh();
  AddDirsAndFiles(side);
  p.freeBox.SetCaption(std::to_string(DriveFreeBytes(newDrive[0])));
  savedLeftPath = Dir1.Path();
  savedRightPath = Dir2.Path();
}

void Form1::FollowMountedShares() {
  dosfs::DriveTable& drives = Prog().Disk().Drives();
  // Both panes may have waited for the same share: its failure is told once.
  std::string told;
  for (Side side : {Side::kLeft, Side::kRight}) {
    AwaitedShare& awaited = AwaitedOf(side);
    if (!awaited.letter || drives.Mounting(awaited.letter)) continue;
    const AwaitedShare done = awaited;
    awaited = {};
    Pane& p = PaneOf(side);
    if (!dosfs::EqualNoCase(p.dir.Path().substr(0, 1), done.from)) continue;  // the user went on
    const dosfs::Drive* d = drives.Find(done.letter);
    if (d && !d->root.empty()) {
      if (!done.path.empty()) {
        // The drive's current directory is where the pane lands: a folder that is not there
        // leaves it at the root.
        try {
          Prog().Disk().ChDir(done.path);
        } catch (const DosError&) {
        }
      }
      try {
        p.drive.SetDrive(
            std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(done.letter)))) + ":");
      } catch (const DosError& e) {
        ReportError(e);
      }
      continue;
    }
    if (told.find(done.letter) != std::string::npos) continue;
    told.push_back(done.letter);
    if (std::string why = drives.TakeMountFailure(done.letter); !why.empty())
      ReportError(DosError(dosfs::kDiskNotReady, why));
  }
}

bool Form1::AwaitShareAtStart(Side side, const std::string& dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':') return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
  dosfs::DriveTable& drives = Prog().Disk().Drives();
  const dosfs::Drive* d = drives.Find(letter);
  if (!d || d->share.empty() || !d->root.empty() || !drives.StartMount(letter)) return false;
  // The drive the pane is on is known once the start-up has placed it.
  AwaitedOf(side) = {letter, {}, dosPath};
  ShowMountingHint(true);
  return true;
}

void Form1::ShowMountingHint(bool now) {
  const dosfs::DriveTable& drives = Prog().Disk().Drives();
  std::string text;
  for (const auto& [letter, d] : drives.All()) {
    if (!drives.Mounting(letter)) continue;
    text = "Mounting " + std::string(1, letter) + ": " + (d.label.empty() ? d.share : d.label) + " ...";
    break;
  }
  const bool ours = !mountingHint_.empty() && Label1.Caption() == mountingHint_;
  if (text.empty()) {
    if (ours) Label1.SetCaption("");
    mountingHint_.clear();
    return;
  }
  // A hint the user asked for by pointing stays; the mount shows again once the label is free.
  if (now || ours || Label1.Caption().empty()) {
    Label1.SetCaption(text);
    mountingHint_ = text;
  }
}

// ------------------------------------------------------------------ path boxes

void Form1::PathBoxKeyPress(Side side, int& keyAscii) {
  Pane& p = PaneOf(side);
  if (Busy()) {
    // The box hands its focus on while busy; a key that still arrives is dropped.
    keyAscii = 0;
    return;
  }
  MakeActive(side);
  if (keyAscii != forms::kKeyReturn) return;
  keyAscii = 0;
  try {
    ALL.SetFocus();
  } catch (const DosError&) {
  }
  p.drive.Refresh();
  p.dir.Refresh();
  p.file.Refresh();
  std::string remembered = p.dir.Path();
  try {
    p.dir.SetPath(p.pathBox.Text());
    p.file.SetPath(p.dir.Path());
  } catch (const DosError& e) {
    ReportError(e);
    try {
      p.dir.SetPath(remembered);
    } catch (const DosError&) {
    }
    p.pathBox.SetText(remembered);
    return;
  }
  p.list.Clear();
  if (!IsRoot(p.dir.Path())) p.list.AddItem(kParentEntry);
  if (p.pathBox.Text().size() == 2) p.pathBox.SetText(p.pathBox.Text() + "\\");
  p.file.Refresh();
  AddDirsAndFiles(side);
  p.savedPath = p.dir.Path();
  // The selector follows a typed path onto another drive before the free-space figures are
  // asked for; for the pane's own drive this is no drive change and leaves the pane where it is.
  try {
    p.drive.SetDrive(p.dir.Path());
  } catch (const DosError&) {
  }
  RefreshPanes();
  ShowFreeSpaceForNewFolder();
}

void Form1::PathBoxClick(Side side) {
  if (Busy()) return;
  MakeActive(side);
}

void Form1::PathBoxGotFocus(Side side) {
  // No path can be typed while an operation runs.
  if (!Busy()) return;
  try {
    Command1.SetFocus();
  } catch (const DosError&) {
  }
}

}  // namespace zx::app
