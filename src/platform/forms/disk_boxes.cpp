// The controls over the Disk: the drive, directory and file list boxes.
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/dosfs/disk.h"
#include "platform/dosfs/folder.h"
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
  if ((!in(now, left) && in(letters_, left)) || !in(letters_, drive_)) {
    Refresh();
  } else {
    Notify(Prop::kListIndex);
  }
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
  s += d && d->kind != dosfs::DriveKind::kFixed && !d->label.empty() ? d->label : disk_->DriveRoot(letter);
  s += "]";
  return s;
}

int DriveListBox::ListIndex() const {
  auto it = std::find(letters_.begin(), letters_.end(), drive_);
  return it == letters_.end() ? -1 : static_cast<int>(it - letters_.begin());
}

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
  SetDrive(std::string(1, letters_[static_cast<std::size_t>(index)]));
}

// ---------------------------------------------------------------- DiskSource

DiskSource::DiskSource(Form& owner, std::string name, Kind kind, dosfs::Disk& disk)
    : Control(owner, std::move(name), kind), disk_(&disk), path_(disk.CurrentDir(disk.CurrentDrive())) {}

bool DiskSource::MoveTo(std::string_view path) {
  std::string full = disk_->ExistingDir(path, path_);
  stale_ = true;
  listIndex_ = -1;
  if (full == path_) return false;
  path_ = std::move(full);
  Notify(Prop::kItems);
  return true;
}

void DiskSource::ShowWalked(std::string path) {
  stale_ = true;
  listIndex_ = -1;
  if (path == path_) return;
  path_ = std::move(path);
  Notify(Prop::kItems);
}

void DiskSource::Refresh() {
  stale_ = true;
  Notify(Prop::kItems);
}

// ---------------------------------------------------------------- DirListBox

DirListBox::DirListBox(Form& owner, std::string name, dosfs::Disk& disk)
    : DiskSource(owner, std::move(name), Kind::kDirListBox, disk) {}

DirListBox::~DirListBox() = default;

void DirListBox::SetPath(std::string_view path) {
  if (MoveTo(path)) Change.Raise();
}

void DirListBox::Load() const {
  if (!stale_) return;
  stale_ = false;
  folder_.reset();
  entries_.clear();
  subdirs_.clear();
  links_.clear();
  ++readings_;
  try {
    entries_ = disk_->List(path_);
    for (const dosfs::DirEntry& e : entries_) {
      if (!e.ListsAsDirectory()) continue;
      subdirs_.push_back(e.name);
      links_.push_back(e.kind == dosfs::EntryKind::kLinkToDir ? 1 : 0);
    }
  } catch (const DosError&) {
    entries_.clear();  // an unreadable directory lists nothing
    subdirs_.clear();
    links_.clear();
  }
}

std::vector<dosfs::DirEntry> DirListBox::TakeEntries() const {
  Load();
  return std::exchange(entries_, {});
}

bool DirListBox::Walkable(int index) const {
  Load();
  if (index < 0 || index >= static_cast<int>(subdirs_.size()) || links_[static_cast<std::size_t>(index)])
    return false;
  try {
    if (!folder_)
      folder_ = std::make_unique<dosfs::Folder>(dosfs::Folder::Open(disk_->Ops(), disk_->ToHost(path_)));
    // The entry itself, as it is now: it may have become a link since the list was read. A
    // plain ASCII name is shown as it is stored; any other is looked up.
    const std::string& name = subdirs_[static_cast<std::size_t>(index)];
    std::string host = name;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
      host = disk_->ToHost(dosfs::Disk::Join(path_, name));
      host = host.substr(host.rfind('/') + 1);
    }
    dosfs::NodeStat st;
    if (folder_->StatChild(host, st) != 0) return false;
    return st.kind == dosfs::NodeKind::kDirectory && !st.mountRoot && st.dev == folder_->Self().dev;
  } catch (const DosError&) {
    return false;
  }
}

std::string DirListBox::List(int index) const {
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
  followed_ = nullptr;
  if (MoveTo(path)) PathChange.Raise();
}

void FileListBox::Follow(const DirListBox& dir) {
  stale_ = true;
  listIndex_ = -1;
  followed_ = &dir;
  followedAt_ = dir.Readings();
  if (dir.Path() == path_) return;
  path_ = dir.Path();
  Notify(Prop::kItems);
  PathChange.Raise();
}

void FileListBox::SetPattern(std::string_view pattern) {
  stale_ = true;
  if (pattern == pattern_) return;
  pattern_ = std::string(pattern);
  Notify(Prop::kItems);
  PatternChange.Raise();
}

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
  regular_.clear();
  // A walk moves the directory source and then takes its subdirectories and these files: one
  // reading of the directory serves both.
  if (followed_ && followed_->Path() == path_) {
    const std::vector<dosfs::DirEntry> entries = followed_->TakeEntries();
    if (followed_->Readings() > followedAt_) {
      followedAt_ = followed_->Readings();
      try {
        names_ = disk_->FilesOf(path_, entries, pattern_, hidden_, system_);
      } catch (const DosError&) {
        names_.clear();
      }
      regular_.assign(names_.size(), 0);
      std::size_t n = 0;
      for (const dosfs::DirEntry& e : entries) {
        if (n == names_.size()) break;
        if (e.name != names_[n]) continue;
        regular_[n++] = e.kind == dosfs::EntryKind::kFile ? 1 : 0;
      }
      return;
    }
  }
  try {
    names_ = disk_->Files(path_, pattern_, hidden_, system_);
  } catch (const DosError&) {
    names_.clear();
  }
}

bool FileListBox::RegularFile(int index) const {
  Load();
  if (index < 0 || index >= static_cast<int>(names_.size())) return false;
  if (regular_.size() != names_.size()) {
    // The names are a part of the directory's list, in its order.
    regular_.assign(names_.size(), 0);
    try {
      std::size_t n = 0;
      for (const dosfs::DirEntry& e : disk_->List(path_)) {
        if (n == names_.size()) break;
        if (e.name != names_[n]) continue;
        regular_[n++] = e.kind == dosfs::EntryKind::kFile ? 1 : 0;
      }
    } catch (const DosError&) {
      // Unreadable now: nothing counts as a regular file.
    }
  }
  return regular_[static_cast<std::size_t>(index)] != 0;
}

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
