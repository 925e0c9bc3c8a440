#pragma once
// An open handle on a host folder, and the calls that work relative to it. Tree operations hold
// one for every folder of the path they stand in: a folder swapped for a link after it was
// opened cannot redirect them, and no path is ever too long. Nothing here follows a link inside
// the folder, and a child folder on another mount is never opened as an ordinary child.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/host_ops.h"

namespace zx::dosfs {

// What an entry is on the host, by its own lstat (a link is a link, never what it leads to).
enum class NodeKind { kFile, kDirectory, kLink, kFifo, kSocket, kCharDevice, kBlockDevice, kUnknown };

NodeKind NodeKindOf(mode_t mode);
// getdents' d_type; kUnknown for DT_UNKNOWN.
NodeKind NodeKindOfDirentType(unsigned char type);

// The lstat of an entry as the walker and the folder calls see it.
struct NodeStat {
  NodeKind kind = NodeKind::kUnknown;
  mode_t mode = 0;           // type and permission bits
  std::uint64_t size = 0;    // bytes (a link: the length of its target text)
  std::uint64_t blocks = 0;  // 512-byte blocks in use (sparse files use fewer than size needs)
  std::uint64_t dev = 0;     // device and inode: the entry's identity
  std::uint64_t ino = 0;
  std::uint64_t mountId = 0;  // the mount it lies on (0 where the host cannot tell)
  bool mountRoot = false;     // the root of a mount (a mount point inside its folder)
  std::uint64_t nlink = 1;
  std::uint64_t rdev = 0;  // devices
  timespec mtime{};
  timespec atime{};
  // Kind and identity only, from the folder's listing (its device, the listing's inode
  // number); nothing else of it is known.
  bool listedOnly = false;
  bool SameEntry(const NodeStat& o) const { return dev == o.dev && ino == o.ino; }
};

// What a change of a file's attributes replaced, so that it can be put back.
struct AttributeUndo {
  bool changed = false;  // anything was written
  NodeStat now;          // the file as it was changed (its identity)
  mode_t mode = 0;       // its permission bits before
  bool fat = false;
  std::uint32_t fatBits = 0;
  bool wroteXattr = false;
  bool present = false;  // the extended attribute was there, as `value`
  std::string value;
};

class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  ~Folder();

  // Opens a folder by its host path. The path may pass through links (a pane's folder can be
  // reached through one); what it leads to must be a folder (76 otherwise).
  static Folder Open(HostOps& ops, const std::string& hostPath);

  // A second handle on this very folder (its "."), for work that may outlast this one.
  Folder Again() const;

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  HostOps& Ops() const { return *ops_; }
  // The host path it was reached by: for messages and for the fault seam's rules only, never
  // to reach the disk again.
  const std::string& HostPath() const { return path_; }
  std::string ChildPath(const std::string& name) const;
  // The folder's own stat, taken when it was opened.
  const NodeStat& Self() const { return self_; }
  // Whether the folder's file system is FAT (its own DOS attributes then).
  bool IsFat() const;

  // Whether this folder is the folder `top` or lies anywhere below it, by identity: whatever
  // names, drive letters or links led to either.
  bool LiesWithin(const NodeStat& top) const;

  // ---- entries (names are host names, single components)
  // lstat of an entry: 0 or the errno.
  int StatChild(const std::string& name, NodeStat& st) const;
  // The kind of what an entry leads to with links followed: 0, or the errno (a broken link).
  int FollowedKind(const std::string& name, NodeKind& kind) const;
  // Every entry, once, in the host's order; "." and ".." left out. A listing that fails
  // part-way throws (no half listing is taken for a whole one).
  std::vector<RawEntry> ReadEntries() const;
  // Opens a child folder: never through a link (75), never onto another mount (75), never
  // anything that is not a folder (76). `expected`, when given, must be the entry opened (a
  // swap between the look and the open gives 75).
  Folder OpenChild(const std::string& name, const NodeStat* expected = nullptr) const;
  // Opens the folder this one lies in, which must be `expected` (75 otherwise: this folder was
  // moved, or that one swapped); `path` is the path it is known by.
  Folder OpenParent(const NodeStat& expected, std::string path) const;
  // Opens a child that is not a folder for reading, never through a link (75).
  int OpenFileChild(const std::string& name, int& fd) const;

  // DOS attributes of an entry (read-only 1, hidden 2, system 4, directory 16, archive 32), by
  // the rules of the disk: the owner write bit, and user.DOSATTRIB (or on FAT the disk's own
  // attributes), else a leading "." hidden and a file archive. A link keeps none of its own
  // beyond these defaults.
  unsigned Attributes(const std::string& name, const NodeStat& st) const;
  // Sets read-only, hidden, system and archive of an entry that is not a link. 75 where the
  // file system can hold neither the extended attribute nor FAT attributes.
  void SetAttributes(const std::string& name, const NodeStat& st, unsigned attributes) const;
  // The same for a regular file a walk listed as `st`, through one descriptor opened without
  // following a link and checked to be that very file: false, with nothing changed, when it is
  // not (a link or anything else put in its place). Nothing is written where the mode and the
  // attributes are right already.
  // `proceed`, when given, is asked first with the file's attributes as they stand (read through
  // that descriptor): false leaves the file as it is.
  // `undo`, when given, gets what was replaced.
  bool SetFileAttributes(const std::string& name, const NodeStat& st, unsigned attributes,
                         const std::function<bool(unsigned)>& proceed = {},
                         AttributeUndo* undo = nullptr) const;
  // Puts back what SetFileAttributes replaced, through a descriptor checked to be that file; a
  // file that is no longer the one changed is left alone. Best effort: failures are ignored
  // (the failure that made the change go back is the one to tell).
  void PutBack(const std::string& name, const AttributeUndo& undo) const;

  // The stored part of an open entry's attributes (hidden, system, archive; on FAT read-only
  // too), by its descriptor; the defaults for `name` where nothing is stored.
  unsigned StoredBitsOf(int fd, const std::string& name, bool isDir) const;
  // Writes them to an open entry of this folder (a copy's new file or folder): the FAT
  // attributes, else user.DOSATTRIB where the bits differ from what the name reads as without
  // it. 0 or the errno (ENOTSUP where the file system keeps neither).
  int WriteStoredBitsOf(int fd, const std::string& name, bool isDir, unsigned bits, bool readOnly) const;

  // ---- changes (all throw DosError)
  // 58 when the name exists (as anything).
  void MakeDir(const std::string& name, mode_t mode) const;
  // A file, link, fifo, socket or device node; 75 for a folder. Nothing of it is changed first.
  void RemoveEntry(const std::string& name) const;
  // An empty folder: 75 when not empty.
  void RemoveDir(const std::string& name) const;
  // Renames into `to` (which may be this folder) without ever replacing: 58 when the target
  // exists, 74 across file systems.
  void RenameTo(const std::string& name, const Folder& to, const std::string& toName) const;

 private:
  Folder(HostOps& ops, int fd, std::string path);
  void LoadSelf();
  // Opens an entry for its attributes (never through a link): 0, or the errno; `now` its stat.
  int OpenForAttributes(const std::string& name, int& fd, NodeStat& now) const;
  // What an open entry keeps of its attributes: the FAT bits, or the extended attribute.
  struct Kept {
    bool fat = false;
    std::uint32_t fatBits = 0;
    bool present = false;  // the extended attribute is there
    std::string value;
  };
  Kept ReadKept(int fd) const;
  // The DOS attributes that makes, as Attributes reads them.
  unsigned BitsOf(const Kept& kept, const std::string& name, const NodeStat& now) const;
  // Writes the attributes of the entry open on `fd` (its stat `now`, what it keeps `kept`).
  void SetAttributesOf(int fd, const std::string& name, const NodeStat& now, unsigned attributes,
                       const Kept& kept, AttributeUndo* undo = nullptr) const;

  HostOps* ops_ = nullptr;
  int fd_ = -1;
  std::string path_;
  NodeStat self_;
  mutable int fat_ = -1;  // -1 not yet known
};

// Gives regular files of open folders their attributes, each as Folder::SetFileAttributes does
// (its own descriptor, opened without following a link and checked against the listing; nothing
// written where it is right already), with a few workers at once. What comes of it is what one
// file after the other gives: the first failure in the order the files were handed over is the
// one thrown, and the files handed over after it are left as they were (put back where a worker
// had got to them already). A folder is held by a handle of its own until its files are done, so
// the caller may close its own meanwhile.
class AttributeWriter {
 public:
  // `workers` 0, or a host whose calls may not overlap: each file is written at once, on the
  // caller's thread.
  AttributeWriter(HostOps& ops, unsigned workers);
  AttributeWriter(const AttributeWriter&) = delete;
  AttributeWriter& operator=(const AttributeWriter&) = delete;
  // Finishes what was handed over (a failure is then put back and dropped: call Drain to hear
  // of it).
  ~AttributeWriter();

  // The file `name` of `folder`, listed as `st`. `proceed` as for SetFileAttributes; it runs on a
  // worker, so it may only read what it holds itself. Throws the first failure of the files
  // handed over before (or of this one, written at once).
  void Submit(const Folder& folder, const std::string& name, const NodeStat& st, unsigned attributes,
              std::function<bool(unsigned)> proceed = {});
  // Waits until every file handed over is done; throws the first failure.
  void Drain();

 private:
  struct Job {
    std::shared_ptr<const Folder> folder;
    std::string name;
    NodeStat st;
    unsigned attributes = 0;
    std::function<bool(unsigned)> proceed;
    bool done = false;
    std::exception_ptr failure;
    AttributeUndo undo;
  };
  // Jobs handed to the workers at a time, and taken by one worker at a time: one lock and one
  // wake-up for several files.
  static constexpr std::size_t kBatch = 32;
  static constexpr std::size_t kTake = 8;
  // Files under way at most: enough to keep the workers busy, few enough that a failure puts
  // back little, and that a deep tree of one file a folder holds few folder handles at once.
  static constexpr std::size_t kWindow = 128;
  void Flush();
  void Work();
  // Drops the finished jobs at the front, in order (with the lock held).
  void Retire();

  HostOps& ops_;
  unsigned workers_ = 0;
  std::vector<std::thread> threads_;
  std::vector<Job> batch_;  // handed over, not yet given to the workers
  // The folder of the last file handed over, and the handle the workers use for it.
  const Folder* lastFolder_ = nullptr;
  std::shared_ptr<const Folder> shared_;
  std::mutex mutex_;
  std::condition_variable wake_, room_;
  std::deque<Job> jobs_;     // given to the workers and not retired, in order
  std::size_t next_ = 0;     // index in jobs_ of the next one to take
  std::size_t running_ = 0;  // taken and not done
  std::size_t idle_ = 0;     // workers waiting for work
  bool waiting_ = false;     // the caller waits for room or for the end
  bool failed_ = false;      // a job failed: none is taken any more
  bool closing_ = false;
};

// statx into a NodeStat.
void FillNodeStat(const struct statx& sx, NodeStat& st);

// The mask and flags the folder calls ask statx with.
unsigned NodeStatMask();

}  // namespace zx::dosfs
