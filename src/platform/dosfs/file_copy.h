#pragma once
// Copies entries between open folders for the tree operations. A file is written unnamed (or
// under a temporary name) in its target folder and only then given its name: a failure or a
// crash never leaves a short file under a real name, and never loses the old one. Naming does
// not wait for the disk (the source still holds the data); a run onto a removable disk ends,
// at Commit, once that disk has its data. A temporary name carries the writer's pid, so the
// next copy into that folder removes what a killed one left (and the lock the writer holds while
// it writes keeps a new process under a reused pid from losing its own).
// Modes, DOS attributes, the modification time and sparse holes travel with the data; links
// are recreated, never followed; fifos, sockets and device nodes are made anew.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dosfs/folder.h"

namespace zx::dosfs {

// The folders where other file systems are mounted, as the kernel names them, read once; and
// whether one of them lies inside an open folder's child `name` (a move of that folder in one
// rename would carry the mount along).
class MountPoints {
 public:
  explicit MountPoints(HostOps& ops);
  bool Below(const Folder& parent, const std::string& name) const;

 private:
  HostOps& ops_;
  std::vector<std::string> points_;
  bool known_ = false;
};

// Removes the files of open folders for a delete, in order and at once, each as
// Folder::RemoveEntry does. What the disk does to free the data of a file whose last name went
// (which waits for the disk where it discards freed blocks) is left to a worker: a handle taken
// on the file before its name goes is closed there, so the next name goes meanwhile.
class FileRemover {
 public:
  explicit FileRemover(HostOps& ops);
  FileRemover(const FileRemover&) = delete;
  FileRemover& operator=(const FileRemover&) = delete;
  ~FileRemover();  // waits until the workers are through
  void Remove(const Folder& folder, const std::string& name, const NodeStat& st);

 private:
  void Work();
  HostOps& ops_;
  unsigned workers_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, room_;
  std::deque<int> handles_;
  bool stop_ = false;
};

class FileCopier {
 public:
  explicit FileCopier(HostOps& ops);
  FileCopier(const FileCopier&) = delete;
  FileCopier& operator=(const FileCopier&) = delete;
  // Files still waiting for their names are dropped: nothing of them stays on the disk.
  ~FileCopier();

  // Copies the entry `name` of `from` (its lstat `st`; for a file, the folder's listing alone
  // will do: the file is looked at through the descriptor opened) to `toName` in `to`. A file
  // replaces only
  // an entry of exactly that name: a file (70 when it is read-only) or a link, never a folder
  // (75); onto itself (the very same entry) nothing happens. A link replaces only a link (58
  // otherwise); a fifo, socket or device node needs a free name (58). Throws DosError; the
  // target is then as it was.
  // `freshTarget`: `to` was made by this copy and held nothing, so nothing there needs a look.
  void Copy(const Folder& from, const std::string& name, const NodeStat& st,
            const std::shared_ptr<const Folder>& to, const std::string& toName, bool freshTarget = false);
  // Several files at once: up to `n` workers copy the data of the files handed to Submit while
  // the caller goes on; their names are given in the order they were handed over. None where
  // the host's calls may not overlap (a stand-in that scripts them).
  void UseWorkers(unsigned n);
  // As Copy, but a file's data may still be under way when it returns. A failure shows at a
  // later Submit or at Drain, the first in order: the files handed over after it are not named
  // (DiscardedAfterFailure tells how many). Anything but a file is copied in order, at once.
  void Submit(const Folder& from, const std::string& name, const NodeStat& st,
              const std::shared_ptr<const Folder>& to, const std::string& toName, bool fresh);
  // Waits for every file handed over and names them; throws the first failure.
  void Drain();
  std::size_t DiscardedAfterFailure() const { return discarded_; }

  // The end of a run: every removable disk written to has its data written out (one sync of
  // its file system), so that it can be pulled out. Throws the first failure.
  void Commit();

  // Opens the folder `name` in `to`, creating it (owner-writable while it is filled) when it is
  // not there; an existing folder is used. Never through a link, and never a file standing
  // there (75 for both: nothing may land anywhere else).
  struct Target {
    Folder folder;
    bool created = false;
  };
  Target EnsureFolder(const Folder& to, const std::string& name);
  // What a folder the copy created keeps of its source once it is filled: its mode, its DOS
  // attributes and its time. Where the target keeps no attributes, the rest still comes. Done
  // at once. `everything`: its other extended attributes (ACLs among them) and its owner, where
  // allowed, come too (a move, which keeps what the folder was).
  void FinishFolder(const Folder& source, std::shared_ptr<const Folder> target);
  // The same in two steps, for a folder whose handle is gone before it can be finished.
  struct FolderLook {
    std::string name;
    unsigned bits = 0;
    bool readOnly = false;
    mode_t mode = 0;
    timespec mtime{};
    bool everything = false;
    std::vector<std::pair<std::string, std::string>> xattrs;  // for `everything`
    uid_t uid = 0;
    gid_t gid = 0;
  };
  FolderLook Look(const Folder& source, bool everything = false) const;
  void FinishFolder(const FolderLook& look, std::shared_ptr<const Folder> target);

  // How many files got their data by cloning, by a kernel copy or by read and write, and how
  // many removable disks were synced (for the tests and the bench).
  struct Counts {
    std::uint64_t cloned = 0, copied = 0, sparse = 0, synced = 0;
  };
  const Counts& Stats() const { return counts_; }

 private:
  struct Waiting;
  struct Job;
  static constexpr std::size_t kWindow = 64;
  // Opens the source and writes its data and what travels with it into an unnamed (or
  // temporary) file: false when there is nothing to name (onto itself, or `direct`: an empty
  // file made under its name at once).
  bool Prepare(const Folder& from, const std::string& name, const NodeStat& st,
               const std::shared_ptr<const Folder>& to, const std::string& toName, bool fresh, bool direct,
               Waiting& w);
  void NameOrDrop(Waiting& w);
  void Drop(Waiting& w);
  void Work();
  // Takes the files that have their names (or failed) off the list, in order; waits while more
  // than `atMost` are under way; throws the first failure.
  void NameDone(std::size_t atMost);
  // On a worker, with `mutex_` held: names the ready files at the head of the list.
  void NameInOrder(std::unique_lock<std::mutex>& lock);
  // Drops every file handed over and not named yet.
  void DropAll();
  void CopyFile(const Folder& from, const std::string& name, const NodeStat& st,
                const std::shared_ptr<const Folder>& to, const std::string& toName, bool fresh);
  void CopyData(int in, int out, const NodeStat& st, std::uint64_t devPair);
  // What travels with a copied file's data: hidden and system (archive set), the time stamp and
  // read-only, written to the open target `out`.
  void KeepWhatTravels(const Folder& from, int in, const std::string& name, const NodeStat& src,
                       const Folder& to, int out, const std::string& toName, mode_t mode);
  void Name(Waiting& w);
  // Gives the unnamed file open as `fd` the name `name` in the folder `dir`.
  int LinkUnnamed(int fd, int dir, const std::string& name);
  // A temporary name for this process, and the lock that says its writer is alive.
  std::string TempName();
  void HoldLock(int fd);
  // Once per folder written into that was there before: temporaries of writers that are gone
  // are removed.
  void SweepOnce(const Folder& to);
  // Notes the disk a target folder lies on, for the sync at the end.
  void NoteDisk(const std::shared_ptr<const Folder>& to);

  HostOps& ops_;
  std::vector<std::uint64_t> noClone_;  // device pairs that refused a clone
  // Folders looked through: a set, as a tree of many folders asks once for each.
  std::set<std::pair<std::uint64_t, std::uint64_t>> swept_;
  // Disks written to: removable ones keep a folder to sync through.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const Folder>>> disks_;
  std::atomic<bool> noTmpFile_{false};
  std::atomic<bool> noEmptyPathLink_{false};
  mode_t umask_ = 022;
  std::mutex stateMutex_;  // noClone_ and counts_, which the workers share
  Counts counts_;

  unsigned workers_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job*> queue_;                 // handed over, not yet taken by a worker
  std::deque<std::unique_ptr<Job>> jobs_;  // handed over, not yet named, in order
  bool stop_ = false;
  bool holdNames_ = false;  // the files not named yet are being dropped
  std::size_t discarded_ = 0;
};

}  // namespace zx::dosfs
