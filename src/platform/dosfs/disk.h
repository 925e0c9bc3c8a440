#pragma once
// The DOS machine the program sees: drive letters over host folders, "\" paths matched without
// regard to case, DOS attributes, DOS wildcards and the runtime's error numbers. Every other
// part of the program reaches the host file system only through a Disk.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/dos_attrib.h"
#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/drive_table.h"
#include "platform/dosfs/folder.h"
#include "platform/dosfs/host_ops.h"

namespace zx::dosfs {

enum class EntryKind {
  kFile,        // a regular file
  kDirectory,   // a real directory
  kLinkToDir,   // a symbolic link that leads to a directory
  kLinkToFile,  // a symbolic link that leads to a file
  kBrokenLink,  // a symbolic link that leads nowhere
  kOther,       // device, socket, fifo: listed as a file, never opened by tree operations
};

struct DirEntry {
  std::string name;      // as the DOS view shows it (a look-alike form where the host name cannot be)
  std::string hostName;  // as stored on the host
  EntryKind kind = EntryKind::kFile;

  bool IsLink() const {
    return kind == EntryKind::kLinkToDir || kind == EntryKind::kLinkToFile || kind == EntryKind::kBrokenLink;
  }
  // What a directory list shows: real directories and links that lead to one.
  bool ListsAsDirectory() const { return kind == EntryKind::kDirectory || kind == EntryKind::kLinkToDir; }
};

using FileTime = std::chrono::system_clock::time_point;

struct FileInfo {
  std::uint64_t size = 0;
  FileTime modified{};
  unsigned attributes = 0;  // DOS bits, kDirectory included for directories
  EntryKind kind = EntryKind::kFile;
};

// An open host file for record and binary access (the settings file, archives).
class BinaryFile {
 public:
  BinaryFile(HostOps& ops, int fd) : ops_(&ops), fd_(fd) {}
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;
  ~BinaryFile();

  std::uint64_t Size();
  // Reads up to n bytes at offset; returns the count read (short only at the end of the file).
  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n);
  // Reads exactly n bytes at offset or throws 62 "Input past end of file".
  void ReadExactAt(std::uint64_t offset, void* buf, std::size_t n);
  void WriteAt(std::uint64_t offset, const void* buf, std::size_t n);
  void Sync();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  HostOps* ops_;
  int fd_;
};

class Disk {
 public:
  // Opens the machine under `prefix`, creating the prefix, its drive table and drive C: with
  // C:\WINDOWS on first use. The current drive and directory come from the host working
  // directory seen through the table (longest matching root), else C:\.
  explicit Disk(std::string prefix, HostOps& ops = HostOps::Real());
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;
  ~Disk();

  // $ZANDORIX_PREFIX when set, else $XDG_DATA_HOME/zandorix, else ~/.local/share/zandorix.
  static std::string DefaultPrefix(HostOps& ops = HostOps::Real());

  const std::string& Prefix() const { return prefix_; }
  HostOps& Ops() const { return *ops_; }
  // The file that holds the drive table: one line per drive, "C: /host/folder".
  std::string DriveTablePath() const;

  // ---- drives and current directories
  // Letters of the drives that are there, upper case, sorted (a volume that went away is not).
  std::vector<char> DriveLetters() const;
  // A letter of the table, a volume that went away included (it is not ready).
  bool HasDrive(char letter) const;
  // Host folder of a drive (the URL of a share not mounted yet); throws 68 for a letter not in
  // the table.
  std::string DriveRoot(char letter) const;
  // A drive whose folder is missing is a drive without a medium; a drive that does not answer
  // within the table's time limit is not ready either, nor is a share not mounted yet.
  bool DriveReady(char letter) const;
  // The whole table, with the drives' kinds and labels.
  DriveTable& Drives() const { return *drives_; }
  // Gives mounted volumes letters from now on and watches the mounts. Called at start: when
  // the host working directory is on a volume, its drive becomes the current drive.
  void FollowMounts(MachineFiles files = {});
  // Takes in mounts and unmounts the kernel has signalled, without waiting: true when the
  // table changed.
  bool UpdateDrives();
  char CurrentDrive() const { return currentDrive_; }
  // Throws 68 (not in the table) or 71 (no medium, or a share that could not be mounted, with
  // the engine's reason). Mounts a share not mounted yet.
  void SetCurrentDrive(char letter);
  // Current directory of a drive as a full DOS path ("C:\A\B"); the root when never set.
  std::string CurrentDir(char letter) const;
  // Makes a directory the current directory of its drive (not the current drive).
  void ChDir(std::string_view dosPath);

  // ---- paths
  // Lexical full path: drive upper case, "\" separators, "." and ".." resolved, no trailing "\"
  // except at a root. A path without a drive letter is on `base`'s drive when a base is given,
  // else on the current drive. Relative forms resolve against `base` (a DOS directory path)
  // when it is on the same drive, else against the drive's current directory. Wildcards are
  // kept. Throws 64 for a name that cannot be a path (empty, NUL, control characters, invalid
  // UTF-8, ":" past the drive, a component over 255 bytes, over 4096 bytes in all), 68 for a
  // drive not in the table, 76 for ".." above a root.
  std::string FullPath(std::string_view dosPath, std::string_view base = {}) const;
  // Full path of an existing directory (or a link to one) with every component in its stored
  // case. Throws 76 when it does not exist, 71 when its drive has no medium, 64 for wildcards.
  std::string ExistingDir(std::string_view dosPath, std::string_view base = {}) const;
  // Host path for a DOS path: existing components matched without regard to case (the exact
  // name first; among names that differ only in case the first in byte order), a missing last
  // component kept as given (so that it can be created). Throws 76 when a directory on the way
  // does not exist, 71 when the drive has no medium, 64 for wildcards.
  std::string ToHost(std::string_view dosPath) const;
  // The DOS path of a host path through the drive table (longest root), if any drive holds it.
  std::optional<std::string> ToDos(std::string_view hostPath) const;
  // "C:\A" + "b" -> "C:\A\b"; "C:\" + "b" -> "C:\b".
  static std::string Join(std::string_view dir, std::string_view name);
  // Whether a host name can be written as a DOS path component (valid UTF-8, no "\", ":",
  // control characters, and no "*" or "?", which would make a pattern of it). Other names are
  // listed and matched by their look-alike form (dos_names.h).
  static bool IsRepresentable(std::string_view hostName);

  // ---- folder handles for tree operations (see tree_walker.h)
  // Opens an existing directory (it may be reached through links, as navigation may): 76 when
  // it does not exist, 71 without a medium.
  Folder OpenFolder(std::string_view dosDir) const;
  // The identity (device and inode, kind) of what a DOS path names, the last step not followed
  // when `followLast` is false; nullopt when nothing is there or the path is no path.
  std::optional<NodeStat> Identify(std::string_view dosPath, bool followLast) const;
  // Whether two DOS paths name the same entry (links not followed), whatever the spelling.
  bool SameEntry(std::string_view a, std::string_view b) const;
  // The host name that a shown name stands for in an open folder: the entry of exactly that
  // name, else the one whose look-alike form it is. Never another spelling of the case: a
  // selected "a.txt" that has gone is not its twin "A.TXT". nullopt when there is none.
  std::optional<std::string> ExactName(const Folder& folder, std::string_view shownName) const;

  // ---- queries (every path is a DOS path, relative forms allowed)
  // The stored name of a file (regular file or a link to one) at the path, hidden and system
  // files included; nullopt when there is none or it is a directory. Never throws.
  std::optional<std::string> FindFile(std::string_view dosPath) const;
  bool FileExists(std::string_view dosPath) const { return FindFile(dosPath).has_value(); }
  bool DirExists(std::string_view dosPath) const;
  // The entry itself: a link is not followed (its own size and time; `kind` says where it
  // leads). Directories have size 0. Throws 53 / 76.
  FileInfo Info(std::string_view dosPath) const;
  // Every entry of a directory, sorted by shown name without regard to case.
  // Throws 76 when the directory does not exist; a directory that can only partly be read
  // yields what was read.
  std::vector<DirEntry> List(std::string_view dosDir) const;
  // Names of the subdirectories (and links to directories), sorted.
  std::vector<std::string> Subdirectories(std::string_view dosDir) const;
  // Names of the files that match a ";"-joined DOS pattern list, sorted. Hidden and system
  // files only when asked for.
  std::vector<std::string> Files(std::string_view dosDir, std::string_view patterns,
                                 bool includeHidden = true, bool includeSystem = true) const;
  // The same from a listing of that directory taken a moment ago.
  std::vector<std::string> FilesOf(std::string_view dosDir, const std::vector<DirEntry>& entries,
                                   std::string_view patterns, bool includeHidden = true,
                                   bool includeSystem = true) const;

  // Attributes of the entry itself. Read-only is the owner write bit (never set on a link);
  // hidden, system and archive come from user.DOSATTRIB, else a leading "." reads hidden and a
  // file (or a link to one) reads archive; directories and links to them add 16.
  unsigned GetAttr(std::string_view dosPath) const;
  // Sets read-only, hidden, system and archive (other bits are ignored). The extended attribute
  // is written only when hidden, system or archive would otherwise read differently; where the
  // file system refuses it the call fails with 75 and nothing is changed. A link cannot keep
  // attributes of its own: 75 unless they already read as asked.
  void SetAttr(std::string_view dosPath, unsigned attributes);

  // ---- changes
  // 75 when the name exists (as anything), 76 when the parent does not.
  void MkDir(std::string_view dosPath);
  // Removes an empty directory (not a link to one): 75 when not empty, 76 when missing.
  void RmDir(std::string_view dosPath);
  // Removes a file or a link (never what it leads to): 53 when missing, 75 for a directory,
  // 70 for a read-only file.
  void RemoveFile(std::string_view dosPath);
  // Renames a file, directory or link without ever replacing: 58 when the target exists,
  // 74 when the host cannot rename across file systems (drive letters on one file system are
  // fine), 75 for a root or a directory moved below itself. A new name that differs only in case
  // from the old one changes the case; the very same name changes nothing.
  void Rename(std::string_view fromDos, std::string_view toDos);
  // Sets the modification time of the entry itself (a link is not followed).
  void SetFileTime(std::string_view dosPath, FileTime when);
  // Forgets every listing kept for lookups and for listing again, so that the next look reads
  // the host afresh (benchmarks measure a cold read this way).
  void DropCaches();

  // Free bytes of a drive; throws 68 / 71.
  std::uint64_t FreeBytes(char letter) const;

  // Opens a file (53 when missing, 75 for a directory or a device).
  BinaryFile OpenRead(std::string_view dosPath) const;
  // Opens for reading and writing, creating the file when asked (53 when missing otherwise,
  // 70 for a read-only file).
  BinaryFile OpenReadWrite(std::string_view dosPath, bool create);

 private:
  struct Impl;
  std::string prefix_;
  HostOps* ops_;
  std::unique_ptr<DriveTable> drives_;
  std::map<char, std::string> currentDirs_;  // letter -> full DOS path
  char currentDrive_ = 'C';
  std::unique_ptr<Impl> impl_;
};

}  // namespace zx::dosfs
