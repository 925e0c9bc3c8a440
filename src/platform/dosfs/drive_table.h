#pragma once
// The drive table: which letter stands for which host folder. Fixed drives come from the
// `drives` file of the prefix; mounted volumes (removable disks, optical discs, network file
// systems) get the next free letters while they are mounted, read from and watched in
// /proc/self/mountinfo; a letter may name a network share that is mounted on first use. Whether
// a volume or share is there, its free space and the first calls of a listing are asked with a
// time limit, so that a dead network does not hang the window. A window mounts a share in the
// background (its engine may wait for a password) and picks the result up on Update().
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/host_ops.h"

namespace zx::dosfs {

enum class DriveKind { kFixed, kRemovable, kCdRom, kNetwork };
// "fixed", "removable", "cdrom", "network".
std::string_view DriveKindName(DriveKind kind);

// Lexical form of an absolute host path: no "//", ".", ".." or trailing "/"; empty when the path
// is not absolute.
std::string NormalizeHostPath(std::string_view path);

// One line of /proc/<pid>/mountinfo.
struct MountEntry {
  int id = 0;
  std::string device;  // "major:minor"
  std::string root;    // the folder of the file system that is mounted there
  std::string mountPoint;
  std::string fsType;
  std::string source;
};
// The lines of a mountinfo text, octal escapes ("\040" for a blank) decoded; lines that are not
// mountinfo lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// Where the table learns about the machine's volumes; tests point it at recorded trees.
struct MachineFiles {
  std::string mountInfo = "/proc/self/mountinfo";
  std::string sys = "/sys";           // dev/block/<major:minor>/removable
  std::string devDisk = "/dev/disk";  // by-uuid/, by-label/
};

// A network share named in the drives file: "sftp://user@host:port/path", "smb://server/share".
struct ShareUrl {
  std::string url;
  std::string scheme;  // "sftp" or "smb"
  std::string user;    // may be empty
  std::string host;
  std::string port;  // may be empty
  std::string path;  // "/" when none is given; "%XX" escapes decoded
};
// Splits a share URL; returns why it cannot be used (a password in it, a name that an engine
// would take for an option, ...), or "" when it can.
std::string ParseShareUrl(std::string_view text, ShareUrl& out);

// Mounts named shares through an engine the desktop already has (the system layer's).
class ShareMounter {
 public:
  virtual ~ShareMounter() = default;
  // Mounts the share and gives the host folder it shows up at; returns the engine's reason on
  // failure, "" on success. `gvfs` says whether the desktop's GVfs FUSE folder is mounted;
  // `mountPoint` is a folder of ours that an engine without one of its own can use.
  virtual std::string Mount(const ShareUrl& share, bool gvfs, const std::string& mountPoint,
                            std::string& folder) = 0;
  // Undoes a mount made at one of our own mount points.
  virtual void Unmount(const std::string& folder) = 0;
  // A mounter that needs the caller's terminal (to ask for a password there) mounts on the
  // caller's thread only; the others may be called from a worker.
  virtual bool NeedsTerminal() const { return false; }
};

struct Drive {
  char letter = 0;
  std::string root;  // host folder; empty for a share not mounted yet
  DriveKind kind = DriveKind::kFixed;
  std::string label;
  std::string share;      // the URL of a share named in the drives file
  std::string problem;    // why that share cannot be used
  bool present = true;    // false for a volume that went away (its letter stays reserved)
  bool ownMount = false;  // mounted by us at one of our mount points
  dev_t device = 0;       // of a mounted share's folder: another one means the mount is gone
  std::string key;        // a volume's identity: its UUID or mount source
};

class DriveTable {
 public:
  explicit DriveTable(HostOps& ops);
  DriveTable(const DriveTable&) = delete;
  DriveTable& operator=(const DriveTable&) = delete;
  ~DriveTable();

  // Reads the text of the drives file: "C: /host/folder" or "N: sftp://user@host/path" lines,
  // ";" and "#" comments; the first line for a letter counts, lines that are no drive are
  // skipped.
  void Load(std::string_view text);
  // Gives mounted volumes letters from now on, and watches the mounts.
  void FollowMounts(MachineFiles files = {});
  // Asks the kernel without waiting whether the mounts changed, and reads them again when they
  // did (and every second while GVfs is mounted, whose shares come and go without a mount):
  // true when a drive came, went or changed.
  bool Update();
  // Reads the mounts again now; true when a drive came, went or changed.
  bool Rescan();
  // Starts mounting a share that is not mounted yet in the background, unless its mounter needs
  // the terminal: true while such a mount runs. The drive is not ready meanwhile; Update() takes
  // the result in when the engine is done.
  bool StartMount(char letter);
  // Whether any use of a share not mounted yet starts its mount in the background (and finds
  // the drive not ready until it is done, then once with the engine's reason if it failed)
  // rather than waiting for the engine: for a window.
  void MountInBackground(bool on) { backgroundMounts_ = on; }
  bool Mounting(char letter) const;
  // Why the last background mount of the drive failed, as "Disk not ready: <reason>"; "" when
  // it did not fail. Told once: the next use tries again.
  std::string TakeMountFailure(char letter);
  void UseMounter(ShareMounter* mounter) { mounter_ = mounter; }
  // Where our own mounts of named shares go.
  void SetMountFolder(std::string folder) { mountFolder_ = std::move(folder); }
  // How long a drive may take to answer before it counts as not ready.
  void SetTimeLimit(std::chrono::milliseconds limit) { limit_ = limit; }

  const Drive* Find(char letter) const;
  // Letters of the drives that are there (a volume that went away is not), sorted.
  std::vector<char> Letters() const;
  const std::map<char, Drive>& All() const { return drives_; }
  // Changes with every change of the table.
  std::uint64_t Generation() const { return generation_; }

  // The host folder for using a drive now. A share not mounted yet is mounted (or its mount
  // started, see MountInBackground); a volume that
  // went away, a share that cannot be mounted or a network drive that does not answer in time
  // throw 71 "Disk not ready" (with the engine's reason where there is one); 68 for a letter
  // not in the table.
  std::string RootForUse(char letter);
  // Whether the drive's folder is there, asked with the time limit. A drive that did not answer
  // is not asked again before its earlier answer has come.
  bool Ready(char letter);
  // Free bytes of a ready drive, with the time limit: 0 or the DOS error number.
  int FreeBytes(char letter, std::uint64_t& bytes);

  // The host's calls, but on a folder of a volume or share with the time limit: ETIMEDOUT when
  // the drive does not answer in time or has not yet answered an earlier call. A listing of a
  // drive on a dead network then ends as "Disk not ready" instead of freezing the window.
  int Stat(const std::string& path, struct stat& st);
  int Lstat(const std::string& path, struct stat& st);
  // `batch` as for HostOps::ListDir; on a slow drive it runs on the thread that reads, which
  // may go on after the time ran out.
  int ListDir(const std::string& path, std::vector<RawEntry>& out, const EntryBatch& batch = {});

 private:
  struct Probe;
  struct Pending;
  struct Runner;
  struct MountJob;
  enum class Call { kStat, kLstat, kListDir };
  // The letter of the volume or share that holds a host path, 0 for none (or a host whose calls
  // may not overlap).
  char SlowDriveOf(const std::string& path) const;
  int RunTimed(char letter, Call call, const std::string& path, struct stat* st,
               std::vector<RawEntry>* entries, const EntryBatch& batch = {});
  struct Answer {
    bool answered = false;
    int statErr = 0;
    bool isDir = false;
    dev_t device = 0;
    int vfsErr = 0;
    std::uint64_t freeBytes = 0;
  };
  Answer Ask(char letter, const std::string& root);
  std::string ReadText(const std::string& path) const;
  void Mount(Drive& d);
  // What every mount needs before its engine runs: the share's URL and our mount point.
  void PrepareMount(Drive& d, ShareUrl& url, std::string& point);
  // Takes the engine's folder for the drive and asks it once.
  void Mounted(Drive& d, const std::string& point, const std::string& folder);
  // Takes in the background mounts that have ended: true when one did.
  bool CollectMounts();
  // Takes back a share whose mount has gone, so that choosing it mounts it again.
  void Forget(char letter);

  HostOps& ops_;
  std::map<char, Drive> drives_;
  std::map<std::string, char> letterOfKey_;  // every volume seen while the program runs
  MachineFiles files_;
  bool following_ = false;
  int watchFd_ = -1;
  bool gvfsMounted_ = false;
  std::chrono::system_clock::time_point lastScan_{};
  std::map<char, std::chrono::system_clock::time_point> lastGood_;
  ShareMounter* mounter_ = nullptr;
  std::string mountFolder_;
  std::chrono::milliseconds limit_{1500};
  std::map<char, std::unique_ptr<Probe>> probes_;
  std::map<char, std::shared_ptr<Pending>> pending_;
  // A kept thread per drive for its timed calls, which come one at a time.
  std::map<char, std::shared_ptr<Runner>> runners_;
  std::map<char, std::shared_ptr<MountJob>> mounting_;
  std::map<char, std::string> mountFailures_;
  bool backgroundMounts_ = false;
  std::uint64_t generation_ = 0;
};

// The table as `zandorix --list-drives` prints it: one drive a line, letter, host folder (the URL
// of a share not mounted yet), kind and label, separated by tabs.
std::string DescribeDrives(const DriveTable& table);

}  // namespace zx::dosfs
