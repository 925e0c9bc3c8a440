// Letters for mounted volumes and named shares, the mount watcher, and the time limit on drives
// that do not answer.
#include "platform/dosfs/drive_table.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "dosfs_test_util.h"
#include "platform/dosfs/disk.h"
#include "support/fault_ops.h"
#include "support/held_mounter.h"
#include "support/temp_prefix.h"

namespace zx::dosfs {
namespace {

using test::ErrorOf;
using test::HeldMounter;
using test::TempPrefix;

TEST(MountInfo, FieldsAndEscapes) {
  const auto m = ParseMountInfo(
      "36 35 98:0 /mnt1 /mnt/a\\040b\\011c\\134d rw,noatime master:1 shared:2 - ext3 /dev/my\\040disk rw\n"
      "not a line\n"
      "37 35 8:1 / relative rw - ext4 /dev/sda1 rw\n"  // no absolute mount point
      "38 35 8:2 / /x rw ext4 /dev/sda2 rw\n"          // no separator
      "39 35 0:50 / /net rw - nfs4 srv:/export rw");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].id, 36);
  EXPECT_EQ(m[0].device, "98:0");
  EXPECT_EQ(m[0].root, "/mnt1");
  EXPECT_EQ(m[0].mountPoint, "/mnt/a b\tc\\d");
  EXPECT_EQ(m[0].fsType, "ext3");
  EXPECT_EQ(m[0].source, "/dev/my disk");
  EXPECT_EQ(m[1].mountPoint, "/net");
  EXPECT_EQ(m[1].source, "srv:/export");
}

// A recorded machine: udev's links, sysfs, and the mounts of the moment.
class RecordedMachine {
 public:
  explicit RecordedMachine(const TempPrefix& tp) : tp_(tp) {
    tp.Dir("machine/dev/disk/by-uuid");
    tp.Dir("machine/dev/disk/by-label");
    tp.Link("machine/dev/disk/by-uuid/1234-ABCD", "../../sdb1");
    tp.Link("machine/dev/disk/by-label/MY\\x20STICK", "../../sdb1");
    tp.Link("machine/dev/disk/by-label/HOLIDAY", "../../sr0");
    tp.File("machine/sys/class/block/sdb1/dev", "8:17\n");
    tp.File("machine/sys/class/block/sr0/dev", "11:0\n");
    // A stick found through sysfs (a partition of a removable disk), and a fixed disk.
    tp.File("machine/sys/devices/sdc/removable", "1\n");
    tp.File("machine/sys/devices/sdc/sdc1/partition", "1\n");
    tp.Link("machine/sys/dev/block/8:33", "../../devices/sdc/sdc1");
    tp.File("machine/sys/devices/sdb/removable", "1\n");
    tp.File("machine/sys/devices/sdb/sdb1/partition", "1\n");
    tp.Link("machine/sys/dev/block/8:17", "../../devices/sdb/sdb1");
    tp.File("machine/sys/devices/sda/removable", "0\n");
    tp.File("machine/sys/devices/sda/sda2/partition", "2\n");
    tp.Link("machine/sys/dev/block/8:2", "../../devices/sda/sda2");
    tp.Dir("gvfs/sftp:host=example.com,user=u");
  }
  MachineFiles Files() const {
    return {tp_.Host("machine/mountinfo"), tp_.Host("machine/sys"), tp_.Host("machine/dev/disk")};
  }
  void Mounts(const std::string& lines) const {
    tp_.File("machine/mountinfo",
             "22 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
             "23 22 0:5 / /proc rw - proc proc rw\n" +
                 lines);
  }

 private:
  const TempPrefix& tp_;
};

TEST(MountedVolumes, GetLettersThatStayWithThem) {
  TempPrefix tp;
  RecordedMachine machine(tp);
  const std::string gvfs = tp.Host("gvfs");
  const std::string stick = "40 22 8:17 / /media/u/MY\\040STICK rw shared:1 - vfat /dev/sdb1 rw\n";
  const std::string cd = "41 22 11:0 / /media/u/HOLIDAY ro - iso9660 /dev/sr0 ro\n";
  const std::string nfs = "42 22 0:50 / /net/files rw - nfs4 files.example:/export rw\n";
  const std::string sshfs = "43 22 0:51 / /home/u/remote rw - fuse.sshfs u@host:/srv rw\n";
  const std::string twice = "44 22 8:17 / /mnt/again rw - vfat /dev/sdb1 rw\n";
  const std::string usb = "45 22 8:33 / /mnt/usb rw - ext4 /dev/sdc1 rw\n";
  const std::string others =
      "46 22 8:2 / /data rw - ext4 /dev/sda2 rw\n"                    // a fixed disk
      "47 22 0:60 / /run/user/1000/doc rw - fuse.portal portal rw\n"  // desktop plumbing
      "48 22 0:61 / " +
      gvfs +
      " rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"  // one share in it
      "49 22 0:62 / " +
      tp.DriveD() +
      " rw - nfs home:/d rw\n"                                   // already drive D:
      "52 22 0:63 / /mnt/bad\\012name rw - nfs srv:/bad rw\n"    // no DOS name for it
      "53 22 0:64 / /mnt/odd rw - nfs srv:/odd\\011label rw\n";  // no label shown
  const std::string share = gvfs + "/sftp:host=example.com,user=u";
  struct Step {
    std::string mounts;
    std::string table;  // as --list-drives prints it, after C: and D:
  };
  const Step steps[] = {
      {stick + cd + nfs + sshfs + twice + usb + others,
       "E:\t/media/u/MY STICK\tremovable\tMY STICK\n"
       "F:\t/media/u/HOLIDAY\tcdrom\tHOLIDAY\n"
       "G:\t/net/files\tnetwork\tfiles.example:/export\n"
       "H:\t/home/u/remote\tnetwork\tu@host:/srv\n"
       "I:\t/mnt/usb\tremovable\t\n"
       "J:\t" +
           share +
           "\tnetwork\tsftp:host=example.com,user=u\n"
           "K:\t/mnt/odd\tnetwork\t\n"},
      // The stick leaves one of its two mount points and keeps its letter at the other; the CD
      // goes, and new shares do not take its letter. A mount over /net/files hides the first,
      // whose letter is kept for it.
      {nfs + sshfs + twice + usb + others + "50 22 0:70 / /net/files rw - nfs other:/x rw\n" +
           "51 22 0:71 / /srv/new rw - cifs //server/share rw\n",
       "E:\t/mnt/again\tremovable\tMY STICK\n"
       "H:\t/home/u/remote\tnetwork\tu@host:/srv\n"
       "I:\t/mnt/usb\tremovable\t\n"
       "J:\t" +
           share +
           "\tnetwork\tsftp:host=example.com,user=u\n"
           "K:\t/mnt/odd\tnetwork\t\n"
           "L:\t/net/files\tnetwork\tother:/x\n"
           "M:\t/srv/new\tnetwork\t//server/share\n"},
      // Everything back as it was: the same letters again, the hidden share's too.
      {stick + cd + nfs + sshfs + twice + usb + others +
           "51 22 0:71 / /srv/new rw - cifs //server/share rw\n",
       "E:\t/media/u/MY STICK\tremovable\tMY STICK\n"
       "F:\t/media/u/HOLIDAY\tcdrom\tHOLIDAY\n"
       "G:\t/net/files\tnetwork\tfiles.example:/export\n"
       "H:\t/home/u/remote\tnetwork\tu@host:/srv\n"
       "I:\t/mnt/usb\tremovable\t\n"
       "J:\t" +
           share +
           "\tnetwork\tsftp:host=example.com,user=u\n"
           "K:\t/mnt/odd\tnetwork\t\n"
           "M:\t/srv/new\tnetwork\t//server/share\n"},
  };
  auto disk = tp.OpenDisk();
  const std::string fixed = "C:\t" + tp.DriveC() + "\tfixed\t\nD:\t" + tp.DriveD() + "\tfixed\t\n";
  machine.Mounts(steps[0].mounts);
  disk->FollowMounts(machine.Files());
  EXPECT_EQ(DescribeDrives(disk->Drives()), fixed + steps[0].table);
  for (std::size_t i = 1; i < std::size(steps); ++i) {
    machine.Mounts(steps[i].mounts);
    EXPECT_TRUE(disk->Drives().Rescan()) << "step " << i;
    EXPECT_EQ(DescribeDrives(disk->Drives()), fixed + steps[i].table) << "step " << i;
    EXPECT_FALSE(disk->Drives().Rescan()) << "nothing changed since";
    if (i == 1) {
      // The CD that went is a drive without a medium while its letter is kept.
      EXPECT_TRUE(disk->HasDrive('F'));
      EXPECT_FALSE(disk->DriveReady('F'));
      EXPECT_EQ(ErrorOf([&] { disk->List("F:\\"); }), 71);
      EXPECT_EQ(ErrorOf([&] { disk->FreeBytes('F'); }), 71);
      EXPECT_EQ(ErrorOf([&] { disk->SetCurrentDrive('F'); }), 71);
    }
  }
}

TEST(MountedVolumes, AVolumeReachedThroughItsLetter) {
  TempPrefix tp;
  RecordedMachine machine(tp);
  tp.File("stick/notes.txt", "n");
  machine.Mounts("40 22 0:99 / " + tp.Host("stick") + " rw - nfs srv:/stick rw\n");
  auto disk = tp.OpenDisk();
  disk->Drives().SetTimeLimit(std::chrono::seconds(30));  // nothing here hangs: never cut short
  disk->FollowMounts(machine.Files());
  ASSERT_EQ(disk->DriveLetters(), (std::vector<char>{'C', 'D', 'E'}));
  EXPECT_TRUE(disk->DriveReady('E'));
  EXPECT_TRUE(disk->FileExists("E:\\NOTES.TXT"));
  EXPECT_GT(disk->FreeBytes('E'), 0u);
  EXPECT_EQ(disk->ToDos(tp.Host("stick/notes.txt")), "E:\\notes.txt");
  machine.Mounts("");
  EXPECT_TRUE(disk->Drives().Rescan());
  EXPECT_EQ(disk->DriveLetters(), (std::vector<char>{'C', 'D'}));
  EXPECT_FALSE(disk->FileExists("E:\\NOTES.TXT"));
  EXPECT_EQ(disk->ToDos(tp.Host("stick/notes.txt")), std::nullopt);
}

TEST(MountedVolumes, StartedInAFolderOfAVolumeTheProgramIsOnItsDrive) {
  TempPrefix tp;
  RecordedMachine machine(tp);
  tp.Dir("stick/Sub");
  machine.Mounts("40 22 0:99 / " + tp.Host("stick") +
                 " rw - vfat /dev/sdx1 rw\n"
                 "41 22 0:98 / /media/u/OTHER rw - vfat /dev/sdy1 rw\n");
  tp.File("machine/sys/devices/sdx/removable", "1\n");
  tp.File("machine/sys/devices/sdx/sdx1/partition", "1\n");
  tp.Link("machine/sys/dev/block/0:99", "../../devices/sdx/sdx1");
  test::FaultOps ops;
  ops.SetCwd(tp.Host("stick/Sub"));
  auto disk = tp.OpenDisk(ops);
  EXPECT_EQ(disk->CurrentDrive(), 'C');
  disk->FollowMounts(machine.Files());
  EXPECT_EQ(disk->CurrentDrive(), 'E');
  EXPECT_EQ(disk->CurrentDir('E'), "E:\\Sub");
  EXPECT_EQ(disk->DriveRoot('F'), "/media/u/OTHER");
}

TEST(ShareUrls, WhatAnEngineMayBeGiven) {
  struct Case {
    const char* url;
    bool usable;
    const char* host;
    const char* path;
  };
  const Case cases[] = {
      {"sftp://user@host.example/home/user", true, "host.example", "/home/user"},
      {"sftp://host:2222", true, "host", "/"},
      {"smb://server/share/dir", true, "server", "/share/dir"},
      {"sftp://host/My%20Documents", true, "host", "/My Documents"},
      {"sftp://host/a%0Ab", false, "", ""},
      {"sftp://host/a%2", false, "", ""},
      {"sftp://host/a/%2E%2E/b", false, "", ""},
      {"SMB://server/share", true, "server", "/share"},
      {"sftp://user:secret@host/path", false, "", ""},  // no password in the file
      {"sftp://-oProxyCommand=touch%20x/path", false, "", ""},
      {"sftp://-user@host/", false, "", ""},
      {"sftp://us er@host/", false, "", ""},
      {"sftp://host;rm/", false, "", ""},
      {"sftp://host:22x/", false, "", ""},
      {"sftp://host/a/../../etc", false, "", ""},
      {"ftp://host/", false, "", ""},
      {"sftp://", false, "", ""},
  };
  for (const Case& c : cases) {
    ShareUrl url;
    const std::string why = ParseShareUrl(c.url, url);
    EXPECT_EQ(why.empty(), c.usable) << c.url << ": " << why;
    if (c.usable) {
      EXPECT_EQ(url.host, c.host) << c.url;
      EXPECT_EQ(url.path, c.path) << c.url;
    }
  }
}

// Mounts by copying nothing: the share "is" a folder of the prefix, or fails with a reason.
class FolderMounter : public ShareMounter {
 public:
  std::string Mount(const ShareUrl& share, bool, const std::string& point, std::string& folder) override {
    ++mounts;
    asked = share.url;
    mountPoint = point;
    if (!reason.empty()) return reason;
    folder = target;
    return {};
  }
  void Unmount(const std::string& folder) override { unmounted.push_back(folder); }
  int mounts = 0;
  std::string asked, mountPoint, target, reason;
  std::vector<std::string> unmounted;
};

// The real host, but one folder reads as another device once the test says so: the share's
// engine has ended and its mount point is a plain folder again.
class UnmountingOps : public HostOps {
 public:
  explicit UnmountingOps(std::string folder) : folder_(std::move(folder)) {}
  int Stat(const std::string& path, struct stat& st) override {
    const int rc = HostOps::Stat(path, st);
    if (rc == 0 && gone && path == folder_) st.st_dev += 1;
    return rc;
  }
  bool gone = false;

 private:
  std::string folder_;
};

// Shares named in the drives file besides C:, each of which "is" the folder remote/ (with a.txt)
// once mounted: at once (`folder`) or once the test lets the engine go (`held`).
class NamedShares : public ::testing::Test {
 protected:
  NamedShares() {
    tp.File("remote/a.txt", "a");
    folder.target = tp.Host("remote");
  }
  ~NamedShares() override {
    // No engine may be left waiting when the table ends.
    held.Release();
    disk.reset();
  }
  // Opens the disk over the drives file with `shares` lines; `mounter` may be null.
  DriveTable& Open(const std::string& shares, ShareMounter* mounter, HostOps& ops = HostOps::Real()) {
    tp.File("drives", "C: " + tp.DriveC() + "\n" + shares);
    disk = tp.OpenDisk(ops);
    disk->Drives().UseMounter(mounter);
    return disk->Drives();
  }

  TempPrefix tp;
  FolderMounter folder;
  HeldMounter held{tp.Host("remote")};
  std::unique_ptr<Disk> disk;
};

TEST_F(NamedShares, AShareWhoseEngineEndedIsNotUsedAndIsMountedAgainWhenChosen) {
  UnmountingOps ops(tp.Host("remote"));
  FolderMounter& mounter = folder;
  Open("N: sftp://u@host/srv\n", &mounter, ops);
  EXPECT_TRUE(disk->FileExists("N:\\a.txt"));
  ops.gone = true;
  EXPECT_EQ(ErrorOf([&] { disk->OpenReadWrite("N:\\new.txt", true); }), 71);
  EXPECT_FALSE(tp.Exists("remote/new.txt")) << "written to the folder the share has left";
  EXPECT_EQ(disk->DriveRoot('N'), "sftp://u@host/srv") << "no longer mounted";
  EXPECT_EQ(mounter.mounts, 1);
  ops.gone = false;
  disk->SetCurrentDrive('N');
  EXPECT_EQ(mounter.mounts, 2);
  EXPECT_TRUE(disk->FileExists("N:\\a.txt"));
  disk.reset();  // before the ops it goes through
}

TEST(MountedVolumes, AVolumeUnmountedUnderAnOperationIsNotWrittenAround) {
  TempPrefix tp;
  RecordedMachine machine(tp);
  tp.File("stick/a.txt", "a");
  machine.Mounts("40 22 0:99 / " + tp.Host("stick") + " rw - nfs srv:/stick rw\n");
  UnmountingOps ops(tp.Host("stick"));
  auto disk = tp.OpenDisk(ops);
  disk->FollowMounts(machine.Files());
  EXPECT_TRUE(disk->FileExists("E:\\a.txt"));
  ops.gone = true;  // unmounted; the watch has not told us yet
  EXPECT_EQ(ErrorOf([&] { disk->OpenReadWrite("E:\\new.txt", true); }), 71);
  EXPECT_FALSE(tp.Exists("stick/new.txt"));
  ops.gone = false;  // mounted again
  EXPECT_TRUE(disk->FileExists("E:\\a.txt"));
}

TEST_F(NamedShares, AreMountedWhenFirstUsedAndRefusedWithAPassword) {
  FolderMounter& mounter = folder;
  {
    Open("N: sftp://u@host/srv\nP: sftp://u:hunter2@host/srv\nQ: smb://other/share\n", &mounter);
    disk->Drives().SetTimeLimit(std::chrono::seconds(30));  // nothing here hangs: never cut short
    EXPECT_EQ(disk->DriveLetters(), (std::vector<char>{'C', 'N', 'P', 'Q'}));
    const std::string listed = DescribeDrives(disk->Drives());
    EXPECT_NE(listed.find("N:\tsftp://u@host/srv\tnetwork\thost\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("hunter2"), std::string::npos) << "a password is never shown";
    EXPECT_NE(listed.find("P:\tsftp://host/srv\tnetwork\trefused: "), std::string::npos) << listed;
    EXPECT_EQ(mounter.mounts, 0);

    EXPECT_TRUE(disk->FileExists("N:\\A.TXT"));
    EXPECT_EQ(mounter.mounts, 1);
    EXPECT_EQ(mounter.asked, "sftp://u@host/srv");
    EXPECT_EQ(mounter.mountPoint, tp.Host("mnt/N"));
    EXPECT_EQ(disk->DriveRoot('N'), tp.Host("remote"));
    disk->List("N:\\");
    EXPECT_EQ(mounter.mounts, 1) << "mounted once";

    try {
      disk->List("P:\\");
      ADD_FAILURE() << "a share with a password was used";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), 71);
      EXPECT_NE(e.message().find("Disk not ready: The drives file holds no passwords"), std::string::npos)
          << e.message();
    }
    EXPECT_EQ(mounter.mounts, 1) << "a refused share reaches no engine";

    mounter.reason = "ssh: connect to host other port 22: Connection refused";
    try {
      disk->SetCurrentDrive('Q');
      ADD_FAILURE() << "a share that failed to mount was chosen";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), 71);
      EXPECT_EQ(e.message(), "Disk not ready: ssh: connect to host other port 22: Connection refused");
    }
    EXPECT_FALSE(disk->DriveReady('Q'));
    disk.reset();
  }
  EXPECT_TRUE(mounter.unmounted.empty()) << "the share was not mounted at a folder of ours";
}

// Takes in what the background mounts did, once their engines have returned.
void TakeInMounts(DriveTable& drives, char letter) {
  while (drives.Mounting(letter)) {
    drives.Update();
    std::this_thread::yield();
  }
}

TEST_F(NamedShares, AreMountedInTheBackgroundAndNotReadyMeanwhile) {
  HeldMounter& mounter = held;
  DriveTable& drives = Open("N: sftp://u@host/srv\nQ: smb://other/share\n", &mounter);

  EXPECT_TRUE(drives.StartMount('n'));
  EXPECT_TRUE(drives.StartMount('N')) << "still under way";
  EXPECT_TRUE(drives.Mounting('N'));
  EXPECT_FALSE(drives.StartMount('C')) << "a fixed drive needs no mount";
  EXPECT_FALSE(drives.Update()) << "the engine has not returned";
  EXPECT_FALSE(disk->DriveReady('N'));
  try {
    disk->List("N:\\");
    ADD_FAILURE() << "a share was used while it was being mounted";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), 71);
    EXPECT_EQ(e.message(), "Disk not ready: The share is still being mounted");
  }
  EXPECT_NO_THROW(disk->List("C:\\")) << "other drives go on";

  mounter.Release();
  TakeInMounts(drives, 'N');
  EXPECT_EQ(mounter.Mounts(), 1) << "started once";
  EXPECT_EQ(mounter.Asked(), "sftp://u@host/srv");
  EXPECT_EQ(mounter.Point(), tp.Host("mnt/N"));
  EXPECT_EQ(disk->DriveRoot('N'), tp.Host("remote"));
  EXPECT_TRUE(disk->FileExists("N:\\A.TXT"));
  EXPECT_EQ(drives.TakeMountFailure('N'), "");
  EXPECT_FALSE(drives.StartMount('N')) << "mounted already";

  mounter.FailWith("ssh: connect to host other port 22: Connection refused");
  ASSERT_TRUE(drives.StartMount('Q'));
  TakeInMounts(drives, 'Q');
  EXPECT_EQ(drives.TakeMountFailure('Q'),
            "Disk not ready: ssh: connect to host other port 22: Connection refused");
  EXPECT_EQ(drives.TakeMountFailure('Q'), "") << "told once";
  EXPECT_FALSE(disk->DriveReady('Q'));
  EXPECT_EQ(disk->DriveRoot('Q'), "smb://other/share");
  // Chosen again, it is tried again.
  mounter.FailWith("");
  ASSERT_TRUE(drives.StartMount('Q'));
  TakeInMounts(drives, 'Q');
  EXPECT_EQ(disk->DriveRoot('Q'), tp.Host("remote"));
}

TEST_F(NamedShares, AWindowsUseOfAShareStartsItsMountAndGoesOn) {
  HeldMounter& mounter = held;
  DriveTable& drives = Open("N: sftp://u@host/srv\nQ: sftp://u@other/srv\n", &mounter);
  drives.MountInBackground(true);
  for (int i = 0; i < 2; ++i) {
    try {
      disk->List("N:\\");
      ADD_FAILURE() << "the share was used before its engine returned";
    } catch (const DosError& e) {
      EXPECT_EQ(e.message(), "Disk not ready: The share is still being mounted");
    }
  }
  EXPECT_TRUE(drives.Mounting('N'));
  mounter.Release();
  TakeInMounts(drives, 'N');
  EXPECT_TRUE(disk->FileExists("N:\\A.TXT"));
  EXPECT_EQ(mounter.Mounts(), 1);

  // A failed mount says why at the next use, once; the use after tries again.
  mounter.FailWith("ssh: Could not resolve hostname other");
  EXPECT_EQ(ErrorOf([&] { disk->List("Q:\\"); }), 71);
  TakeInMounts(drives, 'Q');
  const auto messageOf = [&](const std::string& path) {
    try {
      disk->List(path);
    } catch (const DosError& e) {
      return e.message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(messageOf("Q:\\"), "Disk not ready: ssh: Could not resolve hostname other");
  // Before the mount is started again: the released engine may run at once.
  mounter.FailWith("");
  EXPECT_EQ(messageOf("Q:\\"), "Disk not ready: The share is still being mounted");
  TakeInMounts(drives, 'Q');
  EXPECT_EQ(messageOf("Q:\\"), "no error");
  EXPECT_EQ(mounter.Mounts(), 3);
}

TEST_F(NamedShares, WhatCannotBeMountedInTheBackgroundIsMountedWhenUsed) {
  HeldMounter& mounter = held;
  DriveTable& drives = Open("N: sftp://u@host/srv\nP: sftp://u:hunter2@host/srv\n", nullptr);
  EXPECT_FALSE(drives.StartMount('N')) << "no mounter";
  drives.UseMounter(&mounter);
  drives.MountInBackground(true);
  EXPECT_FALSE(drives.StartMount('P')) << "refused: its use says why";
  EXPECT_EQ(ErrorOf([&] { disk->List("P:\\"); }), 71);
  // The terminal's engine asks for a password where the program draws: it runs when used.
  mounter.AsksAtTheTerminal();
  mounter.Release();
  EXPECT_FALSE(drives.StartMount('N'));
  EXPECT_FALSE(drives.Mounting('N'));
  EXPECT_TRUE(disk->FileExists("N:\\A.TXT"));
  EXPECT_EQ(mounter.Mounts(), 1);
}

TEST_F(NamedShares, AMountAtOurFolderThatEndsAsTheProgramEndsIsUndone) {
  HeldMounter& mounter = held;
  tp.Dir("mnt/N");
  mounter.SetTarget(tp.Host("mnt/N"));
  ASSERT_TRUE(Open("N: sftp://u@host/srv\n", &mounter).StartMount('N'));
  mounter.Release();  // and the table ends before it has taken the result in
  disk.reset();
  EXPECT_EQ(mounter.Unmounted(), (std::vector<std::string>{tp.Host("mnt/N")}));
}

// The real host, but the free-space call on one folder, or the listing of another, hangs until
// the test lets it go, as on a server that has gone away. `midway`: the listing hands over half of
// its names first, without their types (as sshfs gives them), and hangs after that.
class HangingOps : public HostOps {
 public:
  explicit HangingOps(std::string statVfsOf, std::string listingOf = {}, bool midway = false)
      : folder_(std::move(statVfsOf)), listing_(std::move(listingOf)), midway_(midway) {}
  bool CallsMayOverlap() const override { return true; }
  int StatVfs(const std::string& path, struct statvfs& st) override {
    if (path == folder_) Hang();
    return HostOps::StatVfs(path, st);
  }
  int ListDir(const std::string& path, std::vector<RawEntry>& out, const EntryBatch& batch = {}) override {
    if (path == listing_ && midway_) {
      std::vector<RawEntry> all;
      const int rc = HostOps::ListDir(path, all);
      for (RawEntry& r : all) r.type = DT_UNKNOWN;
      const std::size_t half = all.size() / 2;
      out.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(half));
      if (batch) batch(out, 0);
      Hang();
      out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(half), all.end());
      if (batch) batch(out, half);
      return rc;
    }
    if (path == listing_) Hang();
    return HostOps::ListDir(path, out, batch);
  }
  void Hang() {
    std::unique_lock lock(m_);
    ++hung_;
    cv_.wait(lock, [this] { return released_; });
  }
  void Release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  int Hung() {
    std::lock_guard lock(m_);
    return hung_;
  }

 private:
  std::string folder_, listing_;
  bool midway_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  int hung_ = 0;
};

// The listing of a drive whose hung call was let go: "not ready" until that call is back, then
// the folder.
std::vector<DirEntry> ListOnceAnswered(Disk& disk, const std::string& dir) {
  for (;;) {
    try {
      std::vector<DirEntry> listed = disk.List(dir);
      if (!listed.empty()) return listed;
    } catch (const DosError& e) {
      EXPECT_EQ(e.number(), 71);
      if (e.number() != 71) return {};
    }
    std::this_thread::yield();
  }
}

TEST(TimeLimit, ADriveThatDoesNotAnswerIsNotReady) {
  TempPrefix tp;
  HangingOps ops(tp.DriveD());
  auto disk = tp.OpenDisk(ops);
  // Long enough for any call that does answer, however busy the machine; only the hung one
  // waits it out, once.
  disk->Drives().SetTimeLimit(std::chrono::seconds(2));
  EXPECT_TRUE(disk->DriveReady('C'));
  EXPECT_FALSE(disk->DriveReady('D'));
  EXPECT_EQ(ErrorOf([&] { disk->FreeBytes('D'); }), 71);
  EXPECT_EQ(ErrorOf([&] { disk->SetCurrentDrive('D'); }), 71);
  EXPECT_EQ(ops.Hung(), 1) << "a drive that has not answered is not asked again meanwhile";
  EXPECT_GT(disk->FreeBytes('C'), 0u) << "other drives go on";
  ops.Release();
  // Its answer comes: then the drive is asked afresh and is ready.
  while (!disk->DriveReady('D')) std::this_thread::yield();
  EXPECT_GT(disk->FreeBytes('D'), 0u);
}

TEST(TimeLimit, AListingOfANetworkDriveThatDoesNotAnswerEndsAsNotReady) {
  TempPrefix tp;
  RecordedMachine machine(tp);
  tp.File("net/a.txt", "a");
  machine.Mounts("40 22 0:99 / " + tp.Host("net") + " rw - nfs srv:/net rw\n");
  HangingOps ops("", tp.Host("net"));
  auto disk = tp.OpenDisk(ops);
  disk->FollowMounts(machine.Files());
  // Long enough for any call that does answer, however busy the machine; only the hung one
  // waits it out, once.
  disk->Drives().SetTimeLimit(std::chrono::seconds(2));
  ASSERT_TRUE(disk->HasDrive('E'));
  EXPECT_EQ(ErrorOf([&] { disk->List("E:\\"); }), 71);
  EXPECT_EQ(ErrorOf([&] { disk->List("E:\\"); }), 71);
  EXPECT_FALSE(disk->FileExists("E:\\A.TXT"));
  EXPECT_EQ(ops.Hung(), 1) << "the drive is not asked again while it has not answered";
  EXPECT_EQ(disk->List("C:\\").size(), 1u) << "other drives go on";
  ops.Release();
  const std::vector<DirEntry> listed = ListOnceAnswered(*disk, "E:\\");
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front().name, "a.txt");
}

// Workers already asking for the types of the first names do not hold up the answer "not ready"
// when the rest of the folder does not come, and end on their own once it does.
TEST(TimeLimit, AListingThatHangsMidwayEndsAsNotReadyAndLaterLists) {
  TempPrefix tp;
  RecordedMachine machine(tp);
  for (int i = 0; i < 600; ++i) tp.File("net/f" + std::to_string(i) + ".txt", "a");
  machine.Mounts("40 22 0:99 / " + tp.Host("net") + " rw - nfs srv:/net rw\n");
  HangingOps ops("", tp.Host("net"), true);
  auto disk = tp.OpenDisk(ops);
  disk->FollowMounts(machine.Files());
  disk->Drives().SetTimeLimit(std::chrono::seconds(2));
  ASSERT_TRUE(disk->HasDrive('E'));
  EXPECT_EQ(ErrorOf([&] { disk->List("E:\\"); }), 71);
  ops.Release();
  const std::vector<DirEntry> listed = ListOnceAnswered(*disk, "E:\\");
  ASSERT_EQ(listed.size(), 600u);
  for (const DirEntry& e : listed) EXPECT_EQ(e.kind, EntryKind::kFile) << e.name;
}

// A tmpfs mounted under /media in a mount namespace of its own (so that nothing else sees it),
// watched the way the program watches: the kernel's mark on the open mountinfo file.
TEST(MountWatcher, SeesARealMountAndUnmount) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  TempPrefix tp;
  const std::string log = tp.Host("child.log");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FILE* out = std::fopen(log.c_str(), "w");
    const auto fail = [&](const char* what, int code) {
      std::fprintf(out, "%s (errno %d)\n", what, errno);
      std::fclose(out);
      _exit(code);
    };
    if (unshare(CLONE_NEWNS) != 0) fail("unshare", 77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private", 77);
    // A /media of our own, so that the machine's is left alone.
    if (mount("none", "/media", "tmpfs", 0, "size=1m") != 0) fail("tmpfs on /media", 77);
    if (mkdir("/media/ZXSTICK", 0755) != 0) fail("mkdir", 1);
    try {
      auto disk = tp.OpenDisk();
      disk->FollowMounts();
      const std::vector<char> before = disk->DriveLetters();
      if (disk->UpdateDrives()) fail("a change before any mount", 2);
      if (mount("/dev/zxstick", "/media/ZXSTICK", "tmpfs", 0, "size=1m") != 0) fail("mount", 77);
      if (!disk->UpdateDrives()) fail("the mount was not seen", 3);
      // Other volumes of the machine (copied into this namespace) may hold the first letters.
      const std::vector<char> with = disk->DriveLetters();
      char stick = 0;
      for (const char l : with)
        if (std::find(before.begin(), before.end(), l) == before.end()) stick = l;
      if (with.size() != before.size() + 1 || !stick) fail("no letter for the stick", 4);
      if (disk->DriveRoot(stick) != "/media/ZXSTICK" || !disk->DriveReady(stick))
        fail("the letter is not the stick's", 5);
      disk->MkDir(std::string(1, stick) + ":\\ONIT");
      if (umount("/media/ZXSTICK") != 0) fail("umount", 1);
      if (!disk->UpdateDrives()) fail("the unmount was not seen", 6);
      if (disk->DriveLetters() != before || disk->DriveReady(stick)) fail("the stick is still there", 7);
      if (disk->UpdateDrives()) fail("a change seen twice", 8);
    } catch (const std::exception& e) {
      fail(e.what(), 9);
    }
    std::fclose(out);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here: " << tp.Read("child.log");
  EXPECT_EQ(WEXITSTATUS(status), 0) << tp.Read("child.log");
}

}  // namespace
}  // namespace zx::dosfs
