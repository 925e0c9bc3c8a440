// The status strip and the busy state: hints, the entry status, free space, the timer's clock
// and free-memory display, the progress bar, and select all / select none.
#include "desk/status.h"

#include <cmath>

#include "desk/main_window.h"
#include "desk/program.h"
#include "platform/system/date_text.h"

namespace zx::app {

using dosfs::DosError;

std::string AttributeName(unsigned value) {
  static const char* const kNames[] = {"Normal",
                                       "Read Only",
                                       "Hidden",
                                       "Hidden and Read Only",
                                       "System",
                                       "Read Only and System",
                                       "Hidden and System",
                                       "Hidden, Read Only and System"};
  return value < 8 ? kNames[value] : "";
}

unsigned AttributeValueWithoutArchive(unsigned attributes) {
  return attributes > 7 ? attributes & ~static_cast<unsigned>(dosfs::kArchive) : attributes;
}

int ProgressPercentOf(long done, long total) {
  // Rounded to the nearest whole number, a half to the even neighbour.
  return static_cast<int>(std::nearbyint(static_cast<double>(done) * 100.0 / static_cast<double>(total)));
}

std::uint64_t Form1::DriveFreeBytes(char driveLetter) {
  try {
    Prog().Disk().SetCurrentDrive(static_cast<char>(std::toupper(static_cast<unsigned char>(driveLetter))));
    return Prog().Windows().GetAvailDisk(0);
  } catch (const DosError&) {
    return 0;  // an unreadable drive shows 0 free bytes
  }
}

void Form1::ShowFreeSpace() {
  freeSpaceAsked_ = FreeSpaceKey();
  Label4.SetCaption(std::to_string(DriveFreeBytes(Drive1.Drive()[0])));
  Label5.SetCaption(std::to_string(DriveFreeBytes(Drive2.Drive()[0])));
}

std::string Form1::FreeSpaceKey() const {
  return Drive1.Drive() + '|' + Drive2.Drive() + '|' + Dir1.Path() + '|' + Dir2.Path();
}

void Form1::ShowFreeSpaceForNewFolder() {
  // A keystroke in a path box changes no folder: asking the disk each time would let a hung
  // network drive freeze the window while the user types.
  if (FreeSpaceKey() == freeSpaceAsked_) return;
  ShowFreeSpace();
}

void Form1::ShowEntryStatus(Side side) {
  Pane& p = PaneOf(side);
  std::string entry = p.list.List(p.list.ListIndex());
  std::string path = PrefixOf(side) + entry;
  dosfs::Disk& disk = Prog().Disk();
  // Failures are ignored throughout: a file that cannot be read has no size part.
  if (p.list.ListIndex() >= 0 && disk.FileExists(path)) {
    unsigned attributes = 0;
    std::string sizePart;
    try {
      dosfs::FileInfo info = disk.Info(path);
      attributes = info.attributes;
      sizePart = ", " + std::to_string(info.size) + " Bytes";
    } catch (const DosError&) {
      try {
        attributes = disk.GetAttr(path);
      } catch (const DosError&) {
      }
    }
    Label1.SetCaption(AttributeName(AttributeValueWithoutArchive(attributes)) + sizePart);
    Label2.SetCaption(entry);
    return;
  }
  std::string text;
  int files = p.file.ListCount();
  int dirs = p.dir.ListCount();
  if (files > 0) text += std::to_string(files) + " File(s) ";
  if (dirs > 0) text += std::to_string(dirs) + " directory(s) ";
  Label1.SetCaption(text);
}

void Form1::SetProgress(long done, long total) {
  if (total <= 0) return;  // the percentage cannot be formed yet and keeps its value
  progressPercent = ProgressPercentOf(done, total);
  DrawProgress();
}

void Form1::DrawProgress() {
  if (drawnPercent_ == progressPercent && !Picture1.Ops().empty()) return;
  drawnPercent_ = progressPercent;
  Picture1.Scale(0, 0, 100, 1);
  Picture1.FillBox(progressPercent, 0, 100, 1, forms::Rgb(192, 192, 192));
  Picture1.FillBox(0, 0, progressPercent, 1, forms::Rgb(0, 0, 255));
  std::string text;
  if (progressPercent != 0) text = " " + std::to_string(progressPercent) + "% ";
  if (progressPercent < 50) {
    Picture1.SetCurrentX(progressPercent);
    Picture1.SetForeColor(forms::Rgb(0, 0, 255));
  } else {
    Picture1.SetCurrentX(progressPercent - Picture1.TextWidth(text));
    Picture1.SetForeColor(forms::Rgb(255, 255, 255));
  }
  Picture1.SetCurrentY((1 - Picture1.TextHeight(text)) / 2);
  Picture1.Print(text);
}

void Form1::TimerTick() {
  // A disk that came or went shows in every drive selector at once. While an operation runs the
  // change waits: the kernel keeps the mark until the mounts are read.
  if (!Busy() && Prog().Disk().UpdateDrives()) {
    // Before anything else asks the drive, so that a pane that waited is told why its share
    // failed.
    FollowMountedShares();
    for (forms::Form* form : Prog().App().Forms()) {
      for (forms::Control* c : form->Controls()) {
        if (c->GetKind() == forms::Kind::kDriveListBox) static_cast<forms::DriveListBox*>(c)->Refresh();
      }
    }
    ShowFreeSpace();
  }
  ShowMountingHint();
  if (Label15.Visible())
    Label15.SetCaption("FREE MEM:" + std::to_string(Prog().Windows().GetFreeSpace(0)) + " Bytes");
  if (Label14.Visible()) {
    const sys::DateTime local = sys::HostLocalTime(Prog().Host(), Prog().Host().Now());
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", local.hour % 100, local.minute % 100);
    Label14.SetCaption(buf);
  }
}

forms::ListBox* Form1::ActiveListOrReport() {
  std::optional<Side> active = ActivePane();
  if (!active) {
    ReportError("No directory choosen");
    return nullptr;
  }
  return &PaneOf(*active).list;
}

void Form1::SelectAll() {
  if (Busy()) return;
  forms::ListBox* list = ActiveListOrReport();
  if (!list) return;
  int n = list->ListCount();
  for (int i = 0; i < n; ++i) {
    list->SetSelected(i, true);
    if (list->List(i) == kParentEntry) list->SetSelected(i, false);
  }
  // The second entry is unselected and selected again at once.
  if (n >= 2) {
    list->SetSelected(1, false);
    list->SetSelected(1, true);
  }
}

void Form1::UnselectAll() {
  if (Busy()) return;
  forms::ListBox* list = ActiveListOrReport();
  if (!list) return;
  for (int i = 0, n = list->ListCount(); i < n; ++i) list->SetSelected(i, false);
}

}  // namespace zx::app
