// The controls over the Disk: the drive, directory and file list boxes.
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/dosfs/disk.h"
#include "platform/dosfs/wildcard.h"
#include "platform/forms/controls.h"

namespace zx::forms {

using dosfs::DosError;

// ---------------------------------------------------------------- DriveListBox

DriveListBox::DriveListBox(Form& owner, std::string name, dosfs::Disk& disk)
    : Control(owner, std::move(name), Kind::kDriveListBox), disk_(&disk) {
  letters_ = disk.DriveLetters();
  drive_ = disk.CurrentDrive();
}

std::string DriveListBox::Drive() const {
  std::string d;
  d.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(drive_))));
  d.push_back(':');
  return d;
}

// Only the first letter counts, so an entry as List returns it can be passed back whole. Both
// checks come before any change, so a refused letter leaves the selector as it was.
void DriveListBox::SetDrive(std::string_view text) {
  if (text.empty()) throw DosError(dosfs::kDeviceUnavailable);
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (!disk_->HasDrive(letter)) throw DosError(dosfs::kDeviceUnavailable);
  if (letter == drive_) return;
  const char left = drive_;
  drive_ = letter;
  // A disk taken out is listed only while it is this selector's drive.
  const std::vector<char> now = disk_->DriveLetters();
  const auto in = [](const std::vector<char>& v, char c) {
    return std::find(v.begin(), v.end(), c) != v.end();
  };
  // The entries need rebuilding in two cases: the drive being left has gone from the table and was
  // still listed here, or the new drive is not listed yet. Otherwise only the selected row moved.
  if ((!in(now, left) && in(letters_, left)) || !in(letters_, drive_)) {
    Refresh();
  } else {
    Notify(Prop::kListIndex);
  }
  // Raised last, so that a handler finds the drive and the list already in agreement.
  Change.Raise();
}

int DriveListBox::ListCount() const { return static_cast<int>(letters_.size()); }

std::string DriveListBox::List(int index) const {
  if (index < 0 || index >= ListCount()) return {};
  char letter = letters_[static_cast<std::size_t>(index)];
  std::string s;
  s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
  s += ": [";
  // A volume or share shows its label; a fixed drive its folder.
  const dosfs::Drive* d = disk_->Drives().Find(letter);
  // The whole condition picks between the two texts: a drive that is not found, is fixed or has an
  // empty label shows its root folder.
  s += d && d->kind != dosfs::DriveKind::kFixed && !d->label.empty() ? d->label : disk_->DriveRoot(letter);
  s += "]";
  return s;
}

int DriveListBox::ListIndex() const {
  auto it = std::find(letters_.begin(), letters_.end(), drive_);
  return it == letters_.end() ? -1 : static_cast<int>(it - letters_.begin());
}

// Keeps the selected drive and raises no Change. The insertion by upper_bound relies on
// DriveLetters giving the letters in ascending order.
void DriveListBox::Refresh() {
  letters_ = disk_->DriveLetters();
  // A disk taken out under the selector stays listed while it is the selector's drive, as a
  // drive without a medium, so that the selector still says where its pane is.
  if (disk_->HasDrive(drive_) && std::find(letters_.begin(), letters_.end(), drive_) == letters_.end())
    letters_.insert(std::upper_bound(letters_.begin(), letters_.end(), drive_), drive_);
  Notify(Prop::kItems);
}

void DriveListBox::UserSelect(int index) {
  if (index < 0 || index >= ListCount()) return;
  // The letter is copied into a string of its own, because SetDrive may replace letters_ through
  // Refresh.
  SetDrive(std::string(1, letters_[static_cast<std::size_t>(index)]));
}

// ---------------------------------------------------------------- DiskSource

DiskSource::DiskSource(Form& owner, std::string name, Kind kind, dosfs::Disk& disk)
    : Control(owner, std::move(name), kind), disk_(&disk), path_(disk.CurrentDir(disk.CurrentDrive())) {}

// ExistingDir throws before anything is assigned, so a failed move keeps the old path, selection
// and cached entries. Moving to the present path still drops the selection and makes the next
// access read the disk again, but returns false, so the SetPath callers raise no event.
bool DiskSource::MoveTo(std::string_view path) {
  std::string full = disk_->ExistingDir(path, path_);
  stale_ = true;
  listIndex_ = -1;
  if (full == path_) return false;
  path_ = std::move(full);
  Notify(Prop::kItems);
  return true;
}

// Unlike SetPath, this raises neither Change nor PathChange; the front end alone is told, through
// the items notification.
void DiskSource::ShowWalked(std::string path) {
  stale_ = true;
  listIndex_ = -1;
  if (path == path_) return;
  path_ = std::move(path);
  Notify(Prop::kItems);
}

// Reads nothing itself: the next call that goes through Load does. The selected index is kept.
void DiskSource::Refresh() {
  stale_ = true;
  Notify(Prop::kItems);
}

// ---------------------------------------------------------------- DirListBox

DirListBox::DirListBox(Form& owner, std::string name, dosfs::Disk& disk)
    : DiskSource(owner, std::move(name), Kind::kDirListBox, disk) {}

void DirListBox::SetPath(std::string_view path) {
  if (MoveTo(path)) Change.Raise();
}

// Const because the getters call it; it fills only mutable members. The stale mark is cleared
// before the read, so an unreadable directory is not tried again at each call, only after a
// Refresh or a path change.
void DirListBox::Load() const {
  if (!stale_) return;
  stale_ = false;
  subdirs_.clear();
  try {
    for (const dosfs::DirEntry& e : disk_->List(path_))
      if (e.ListsAsDirectory()) subdirs_.push_back(e.name);
  } catch (const DosError&) {
    subdirs_.clear();  // an unreadable directory lists nothing
  }
}

std::string DirListBox::List(int index) const {
  // Answered ahead of Load, so asking for the path itself never reads the disk.
  if (index == -1) return path_;
  Load();
  if (index < 0 || index >= static_cast<int>(subdirs_.size())) return {};
  return dosfs::Disk::Join(path_, subdirs_[static_cast<std::size_t>(index)]);
}

int DirListBox::ListCount() const {
  Load();
  return static_cast<int>(subdirs_.size());
}

// ---------------------------------------------------------------- FileListBox

FileListBox::FileListBox(Form& owner, std::string name, dosfs::Disk& disk)
    : DiskSource(owner, std::move(name), Kind::kFileListBox, disk) {}

void FileListBox::SetPath(std::string_view path) {
  if (MoveTo(path)) PathChange.Raise();
}

// Setting the same pattern again still forces a new read on next use, without a notification or
// event.
void FileListBox::SetPattern(std::string_view pattern) {
  stale_ = true;
  if (pattern == pattern_) return;
  pattern_ = std::string(pattern);
  Notify(Prop::kItems);
  PatternChange.Raise();
}

// The names are read with the new flag at the next Names, List or ListCount.
void FileListBox::SetHidden(bool on) {
  hidden_ = on;
  stale_ = true;
}

void FileListBox::SetSystem(bool on) {
  system_ = on;
  stale_ = true;
}

void FileListBox::Load() const {
  if (!stale_) return;
  stale_ = false;
  try {
    names_ = disk_->Files(path_, pattern_, hidden_, system_);
  } catch (const DosError&) {
    // When Files throws, the assignment has not happened and the names of the earlier read are
    // still there, perhaps from another directory.
    names_.clear();
  }
}

// The reference is to the cache itself, so its contents change when a later call reads the
// directory again.
const std::vector<std::string>& FileListBox::Names() const {
  Load();
  return names_;
}

std::string FileListBox::List(int index) const {
  Load();
  if (index < 0 || index >= static_cast<int>(names_.size())) return {};
  return names_[static_cast<std::size_t>(index)];
}

int FileListBox::ListCount() const {
  Load();
  return static_cast<int>(names_.size());
}

}  // namespace zx::forms
