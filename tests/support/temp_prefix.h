#pragma once
// A fresh temporary folder used as the program's prefix, with its own drive table:
//   C: = <prefix>/drive_c (holding WINDOWS), D: = <prefix>/drive_d,
// plus optional extra drives and a drive whose folder is missing. It builds fixture trees,
// takes snapshots of them for "nothing else changed" checks, and removes itself at the end
// without ever following a link.
//
// Paths given to the helpers are host paths relative to the prefix ("drive_c/A/b.txt"); parent
// folders are created as needed.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/disk.h"

namespace zx::test {

class TempPrefix {
 public:
  struct Options {
    // Extra drives: letter and folder relative to the prefix (created).
    std::vector<std::pair<char, std::string>> extraDrives;
    // A drive whose folder does not exist (0 for none); its folder is <prefix>/missing_<letter>.
    char missingDrive = 0;
    // Write no drive table, so that the Disk finds a first run.
    bool noTable = false;
  };

  TempPrefix();
  explicit TempPrefix(Options options);
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;
  ~TempPrefix();

  const std::string& Path() const { return path_; }
  std::string Host(std::string_view rel) const;
  std::string DriveC() const { return Host("drive_c"); }
  std::string DriveD() const { return Host("drive_d"); }
  std::unique_ptr<dosfs::Disk> OpenDisk(dosfs::HostOps& ops = dosfs::HostOps::Real()) const;

  // ---- building
  void Dir(std::string_view rel) const;
  void File(std::string_view rel, std::string_view content = {}) const;
  // A file of `size` bytes of a pattern that depends on `seed`.
  void FileOfSize(std::string_view rel, std::uint64_t size, unsigned seed = 0) const;
  // `levels` folders named `name`, each inside the one before, below the folder `rel` (made
  // by descriptor: the chain may be far longer than a path may be), with the file `file` (one
  // byte) in each of them when given, or only in the deepest one.
  void Chain(std::string_view rel, int levels, const std::string& name, const std::string& file = {},
             bool onlyDeepest = false) const;
  void Link(std::string_view rel, std::string_view target) const;
  // The raw user.DOSATTRIB value, as another program would write it (not following links).
  void SetDosAttrib(std::string_view rel, std::string_view raw) const;
  void SetMode(std::string_view rel, mode_t mode) const;
  void SetMTime(std::string_view rel, dosfs::FileTime when) const;
  static std::string Pattern(std::uint64_t size, unsigned seed = 0);

  // ---- looking
  bool Exists(std::string_view rel) const;  // the entry itself (a broken link exists)
  std::string Read(std::string_view rel) const;
  std::optional<std::string> DosAttrib(std::string_view rel) const;
  mode_t Mode(std::string_view rel) const;
  dosfs::FileTime MTime(std::string_view rel) const;
  std::vector<std::string> Names(std::string_view rel) const;  // sorted, "." and ".." left out

  struct Node {
    char type = '?';         // 'f' file, 'd' directory, 'l' link, 'o' other
    std::uint64_t size = 0;  // files
    std::uint64_t hash = 0;  // files: contents
    mode_t mode = 0;         // permission bits (not for links)
    std::string dosAttrib;   // raw user.DOSATTRIB, empty when absent
    std::string linkTarget;  // links
    long long mtimeNs = 0;   // files and links
    bool operator==(const Node&) const = default;
  };
  using Snapshot = std::map<std::string, Node>;  // path relative to the snapshot's root
  // Every entry below rel (rel itself not included), links not followed.
  Snapshot Snap(std::string_view rel = {}) const;
  // Readable differences, for failure messages; empty when equal.
  static std::string Diff(const Snapshot& before, const Snapshot& after);

 private:
  std::string path_;
};

// Lowers the process's open-file limit for its lifetime (the common default of 1,024), and
// puts it back.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(unsigned long limit = 1024);
  ~OpenFileLimit();
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  unsigned long soft_ = 0;
  bool lowered_ = false;
};

}  // namespace zx::test
