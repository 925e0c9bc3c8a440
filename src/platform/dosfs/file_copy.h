#pragma once
// Copies entries between open folders for the tree operations. A file is written unnamed (or
// under a temporary name) in its target folder, its data flushed, and only then given its name:
// a failure or a crash never leaves a short file under a real name, and never loses the old
// one. The flush is shared by a batch of files, so that many small files cost one wait.
// Modes, DOS attributes, the modification time and sparse holes travel with the data; links
// are recreated, never followed; fifos, sockets and device nodes are made anew.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dosfs/folder.h"

namespace zx::dosfs {

class FileCopier {
 public:
  explicit FileCopier(HostOps& ops);
  FileCopier(const FileCopier&) = delete;
  FileCopier& operator=(const FileCopier&) = delete;
  // Files still waiting for their names are dropped: nothing of them stays on the disk.
  ~FileCopier();

  // Copies the entry `name` of `from` (its lstat `st`) to `toName` in `to`. A file replaces only
  // an entry of exactly that name: a file (70 when it is read-only) or a link, never a folder
  // (75); onto itself (the very same entry) nothing happens. A link replaces only a link (58
  // otherwise); a fifo, socket or device node needs a free name (58). Throws DosError; the
  // target is then as it was. A file may get its name only at the next Commit.
  // `freshTarget`: `to` was made by this copy and held nothing, so nothing there needs a look.
  void Copy(const Folder& from, const std::string& name, const NodeStat& st,
            const std::shared_ptr<const Folder>& to, const std::string& toName, bool freshTarget = false);
  // Gives every file written so far its name, after one flush of their data. Throws the first
  // failure (the others are still named).
  void Commit();
  // Files and bytes waiting for Commit.
  std::size_t Pending() const;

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
  // once the files still waiting have their names (at once when none wait), so that naming
  // them changes neither the time nor meets a folder that is read-only already.
  void FinishFolder(const Folder& source, std::shared_ptr<const Folder> target);
  // The same in two steps, for a folder whose handle is gone before it can be finished.
  struct FolderLook {
    std::string name;
    unsigned bits = 0;
    bool readOnly = false;
    mode_t mode = 0;
    timespec mtime{};
  };
  FolderLook Look(const Folder& source) const;
  void FinishFolder(const FolderLook& look, std::shared_ptr<const Folder> target);

  // How many files got their data by cloning, by a kernel copy or by read and write (for the
  // tests and the bench).
  struct Counts {
    std::uint64_t cloned = 0, copied = 0, sparse = 0, flushes = 0;
  };
  const Counts& Stats() const { return counts_; }

 private:
  struct Waiting;
  void RunFinishes();
  std::vector<std::pair<FolderLook, std::shared_ptr<const Folder>>> finishes_;
  void CopyFile(const Folder& from, const std::string& name, const NodeStat& st,
                const std::shared_ptr<const Folder>& to, const std::string& toName, bool fresh);
  // Waits for the data of a batch and names its files; the first failure is kept in `first`.
  void NameBatch(std::vector<Waiting>& batch, std::optional<DosError>& first);
  // Starts the write-back of every file of a batch, without waiting.
  void StartWriteBack(const std::vector<Waiting>& batch);
  // Names the batch before the last and makes the last one wait.
  void Rotate();
  void CopyData(int in, int out, const NodeStat& st, std::uint64_t devPair);
  // What travels with a copied file's data: hidden and system (archive set), the time stamp and
  // read-only, written to the open target `out`.
  void KeepWhatTravels(const Folder& from, int in, const std::string& name, const NodeStat& src,
                       const Folder& to, int out, const std::string& toName, mode_t mode);
  void Name(Waiting& w);

  HostOps& ops_;
  // Files are named a batch behind: while one batch is written, the one before it reaches the
  // disk, so that waiting for it costs little.
  std::vector<Waiting> pending_;
  std::vector<Waiting> previous_;
  std::uint64_t pendingBytes_ = 0;
  std::vector<std::uint64_t> noClone_;  // device pairs that refused a clone
  bool noTmpFile_ = false;
  mode_t umask_ = 022;
  Counts counts_;
};

}  // namespace zx::dosfs
