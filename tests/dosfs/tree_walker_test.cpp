#include "platform/dosfs/tree_walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dosfs/dos_names.h"
#include "support/fault_ops.h"
#include "support/temp_prefix.h"

namespace zx::dosfs {
namespace {

using test::FaultOps;
using test::HostCall;
using test::TempPrefix;

// Writes down every call of the walk as "enter X", "visit X", "leave X", "problem X <why>".
class Recorder : public TreeVisitor {
 public:
  std::vector<std::string> log;
  std::function<Step(const TreeEntry&)> onVisit;
  Step problemAnswer = Step::kGo;

  Step EnterFolder(const TreeEntry& f) override {
    EXPECT_NE(f.self, nullptr);
    log.push_back("enter " + f.RelDos());
    return Step::kGo;
  }
  Step Visit(const TreeEntry& e) override {
    EXPECT_NE(e.folder, nullptr);
    log.push_back("visit " + e.RelDos());
    return onVisit ? onVisit(e) : Step::kGo;
  }
  Step LeaveFolder(const TreeEntry& f) override {
    log.push_back("leave " + f.RelDos());
    return Step::kGo;
  }
  Step OnProblem(const TreeEntry& at, Problem why, const DosError& error) override {
    static const char* const kWhy[] = {"host", "cut", "mount", "swapped"};
    log.push_back("problem " + at.RelDos() + " " + kWhy[static_cast<int>(why)] + " " +
                  std::to_string(error.number()));
    return problemAnswer;
  }
};

class TreeWalkerTest : public ::testing::Test {
 protected:
  std::vector<std::string> WalkLog(const std::string& rel, WalkOptions options = {},
                                   HostOps& ops = HostOps::Real()) {
    Folder parent = Folder::Open(ops, tp.Host(rel.substr(0, rel.rfind('/'))));
    TreeWalker walker(options);
    rec.log.clear();
    walker.Walk(parent, rel.substr(rel.rfind('/') + 1), rec);
    return rec.log;
  }
  TempPrefix tp;
  Recorder rec;
};

TEST_F(TreeWalkerTest, PreAndPostOrderInBothOrders) {
  tp.File("drive_c/T/b.txt");
  tp.File("drive_c/T/A.txt");
  tp.File("drive_c/T/X/x1");
  tp.Dir("drive_c/T/Y");
  tp.File("drive_c/T/Y/Z/z1");
  // Copy's order: a folder's entries, then its subfolders last to first.
  EXPECT_EQ(WalkLog("drive_c/T"),
            (std::vector<std::string>{"enter ", "visit A.txt", "visit b.txt", "enter Y", "enter Y\\Z",
                                      "visit Y\\Z\\z1", "leave Y\\Z", "leave Y", "enter X", "visit X\\x1",
                                      "leave X", "leave "}));
  WalkOptions del;
  del.order = WalkOptions::Order::kFoldersFirst;
  del.reverseFolders = false;
  EXPECT_EQ(WalkLog("drive_c/T", del),
            (std::vector<std::string>{"enter ", "enter X", "visit X\\x1", "leave X", "enter Y", "enter Y\\Z",
                                      "visit Y\\Z\\z1", "leave Y\\Z", "leave Y", "visit A.txt", "visit b.txt",
                                      "leave "}));
}

TEST_F(TreeWalkerTest, EveryNameComesCaseTwinsAndNamesTheViewCannotShow) {
  tp.File("drive_c/T/A.TXT", "upper");
  tp.File("drive_c/T/a.txt", "lower");
  tp.File("drive_c/T/why?.txt");
  tp.File("drive_c/T/10:30 notes.txt");
  tp.File(std::string("drive_c/T/bad\xff") + "name");
  tp.File("drive_c/T/tab\there");
  std::vector<std::pair<std::string, std::string>> seen;  // host name, shown name
  rec.onVisit = [&](const TreeEntry& e) {
    seen.emplace_back(e.name, e.dosName);
    return Step::kGo;
  };
  WalkLog("drive_c/T");
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"10:30 notes.txt", "10\uFF1A30 notes.txt"},
                      {"A.TXT", "A.TXT"},
                      {"a.txt", "a.txt"},
                      {"bad\xffname", "bad\uF7FFname"},
                      {"tab\there", "tab\u2409here"},
                      {"why?.txt", "why\uFF1F.txt"},
                  }));
}

TEST_F(TreeWalkerTest, LinksAreEntriesNeverFollowed) {
  tp.File("drive_c/Outside/secret");
  tp.Dir("drive_c/T");
  tp.Link("drive_c/T/ToDir", "../Outside");
  tp.Link("drive_c/T/Dangling", "nowhere");
  std::vector<NodeKind> kinds;
  rec.onVisit = [&](const TreeEntry& e) {
    kinds.push_back(e.st.kind);
    return Step::kGo;
  };
  EXPECT_EQ(WalkLog("drive_c/T"),
            (std::vector<std::string>{"enter ", "visit Dangling", "visit ToDir", "leave "}));
  EXPECT_EQ(kinds, (std::vector<NodeKind>{NodeKind::kLink, NodeKind::kLink}));
  // A link as the walk's root is a problem, not a way in.
  tp.Link("drive_c/Root", "Outside");
  EXPECT_EQ(WalkLog("drive_c/Root"), (std::vector<std::string>{"problem  swapped 75"}));
}

TEST_F(TreeWalkerTest, AFolderSwappedForALinkBeforeItIsOpenedIsNotEntered) {
  tp.File("drive_c/Outside/secret");
  tp.File("drive_c/T/Sub/inner");
  FaultOps ops;
  // Right before the walk opens Sub, another program puts a link in its place.
  ops.Before(
      HostCall::kOpenAt, 1,
      [&] {
        ASSERT_EQ(rename(tp.Host("drive_c/T/Sub").c_str(), tp.Host("drive_c/Moved").c_str()), 0);
        ASSERT_EQ(symlink("../Outside", tp.Host("drive_c/T/Sub").c_str()), 0);
      },
      "/T/Sub");
  const auto log = WalkLog("drive_c/T", {}, ops);
  EXPECT_EQ(log, (std::vector<std::string>{"enter ", "problem Sub swapped 75", "leave "}));
}

TEST_F(TreeWalkerTest, AListingThatFailsPartWayIsAProblemAndNoEntryOfItComes) {
  tp.File("drive_c/T/Sub/a");
  tp.File("drive_c/T/Sub/b");
  tp.File("drive_c/T/top");
  FaultOps ops;
  ops.Fail(HostCall::kListDirFd, EIO, 1, "/T/Sub");
  EXPECT_EQ(WalkLog("drive_c/T", {}, ops),
            (std::vector<std::string>{"enter ", "visit top", "problem Sub host 57", "leave "}));
}

// A big folder is looked at by several threads on the real host: each entry still comes once,
// in the same order, with its own kind and attributes, as through a host that takes its calls
// one by one.
TEST_F(TreeWalkerTest, ABigFolderLooksTheSameWhenItsEntriesAreLookedAtTogether) {
  for (int i = 0; i < 700; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "drive_c/T/%s%03d.txt", i % 3 ? "f" : "F", i);
    tp.File(name, std::string(static_cast<std::size_t>(i % 5), 'x'));
    if (i % 7 == 0) tp.SetDosAttrib(name, "0x22");
    if (i % 11 == 0) tp.SetMode(name, 0444);
  }
  tp.File("drive_c/T/Sub/inner");
  tp.Link("drive_c/T/link", "f001.txt");
  WalkOptions options;
  options.attributes = true;
  std::vector<std::string> seen;
  rec.onVisit = [&](const TreeEntry& e) {
    seen.push_back(e.RelDos() + " " + std::to_string(e.st.size) + " " +
                   std::to_string(static_cast<int>(e.st.kind)) + " " + std::to_string(e.attributes));
    return Step::kGo;
  };
  const auto together = WalkLog("drive_c/T", options);
  const std::vector<std::string> seenTogether = seen;
  seen.clear();
  FaultOps oneByOne;
  EXPECT_EQ(WalkLog("drive_c/T", options, oneByOne), together);
  EXPECT_EQ(seen, seenTogether);
  ASSERT_EQ(seenTogether.size(), 702u);
  EXPECT_EQ(seenTogether[0], "F000.txt 0 " + std::to_string(static_cast<int>(NodeKind::kFile)) + " " +
                                 std::to_string(kHidden | kArchive | kReadOnly));
}

// Folders read ahead by workers come to the visitor as the walk would meet them alone: the same
// calls in the same order, the same first problem, the same place a stop ends it.
TEST_F(TreeWalkerTest, ReadingAheadChangesNothingTheVisitorSees) {
  for (int g = 1; g <= 6; ++g) {
    for (int f = 1; f <= 5; ++f) {
      for (int i = 1; i <= 4; ++i)
        tp.File("drive_c/T/G" + std::to_string(g) + "/F" + std::to_string(f) + "/f" + std::to_string(i));
    }
    tp.File("drive_c/T/G" + std::to_string(g) + "/top");
  }
  struct stat top {};
  ASSERT_EQ(stat(tp.Host("drive_c").c_str(), &top), 0);
  struct Case {
    const char* what;
    HostCall call;
    int err;
    const char* path;
    Step answer;       // to each problem
    const char* stop;  // the file whose visit stops the walk
  };
  const Case cases[] = {
      {"whole", HostCall::kFlock, 0, "", Step::kGo, ""},
      {"listing fails, go on", HostCall::kListDirFd, EIO, "/T/G3/F2", Step::kGo, ""},
      {"listing fails, stop", HostCall::kListDirFd, EIO, "/T/G3/F2", Step::kStop, ""},
      {"folder cannot be opened", HostCall::kOpenAt, EACCES, "/T/G2", Step::kStop, ""},
      {"a look fails", HostCall::kStatxAt, EIO, "/T/G5/F1/f3", Step::kStop, ""},
      {"two failures, the first reported", HostCall::kListDirFd, EIO, "/F4", Step::kStop, ""},
      {"stopped by the visitor", HostCall::kFlock, 0, "", Step::kGo, "G4\\F3\\f2"},
  };
  for (const WalkOptions::Order order :
       {WalkOptions::Order::kFoldersFirst, WalkOptions::Order::kEntriesFirst}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const auto walk = [&](bool ahead) {
        FaultOps ops;
        if (ahead) {
          ops.AllowOverlap();
          ops.SetRotational(top.st_dev, false);
        }
        // Every call on the path fails: which of them a thread makes first is no matter then.
        if (c.err) ops.Fail(c.call, c.err, 1, c.path, 0);
        rec.problemAnswer = c.answer;
        rec.onVisit = [&](const TreeEntry& e) { return e.RelDos() == c.stop ? Step::kStop : Step::kGo; };
        return WalkLog("drive_c/T", {order, true, false}, ops);
      };
      const auto alone = walk(false);
      EXPECT_EQ(walk(true), alone);
      // What each case is about is there to be seen.
      if (c.err) {
        EXPECT_NE(std::find_if(alone.begin(), alone.end(),
                               [](const std::string& l) { return l.rfind("problem", 0) == 0; }),
                  alone.end());
      }
      if (*c.stop) {
        EXPECT_EQ(alone.back(), std::string("visit ") + c.stop);
      }
    }
  }
  // A rotating disk is read by the walk alone: its fault rules count as before.
  FaultOps rotating;
  rotating.AllowOverlap();
  rotating.SetRotational(top.st_dev, true);
  rotating.Fail(HostCall::kListDirFd, EIO, 7);
  rec.problemAnswer = Step::kStop;
  rec.onVisit = {};
  FaultOps alone;
  alone.Fail(HostCall::kListDirFd, EIO, 7);
  const auto expected = WalkLog("drive_c/T", {}, alone);
  EXPECT_EQ(WalkLog("drive_c/T", {}, rotating), expected);
}

// A device tree laid out as the kernel's: device folders with their bus and driver links,
// block devices below them, and dev/block/MAJ:MIN links to those.
class FakeSys {
 public:
  explicit FakeSys(std::string root) : root_(std::move(root)) {}
  const std::string& Root() const { return root_; }
  // A device folder (below devices/) on `bus`, bound to `driver` ("": none).
  void Device(const std::string& path, const std::string& bus, const std::string& driver = "") {
    const auto dir = root_ + "/devices/" + path;
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(root_ + "/bus/" + bus + "/drivers/" +
                                        (driver.empty() ? "x" : driver));
    std::filesystem::create_directory_symlink(root_ + "/bus/" + bus, dir + "/subsystem");
    if (!driver.empty())
      std::filesystem::create_directory_symlink(root_ + "/bus/" + bus + "/drivers/" + driver,
                                                dir + "/driver");
  }
  // A disk below the device folder `device` ("": a software one, in devices/virtual) with its
  // rotational flag ("": none); returns its folder.
  std::string Disk(const std::string& device, const std::string& name, unsigned maj, unsigned min,
                   const std::string& rotational) {
    const std::string dir = root_ + "/devices/" + (device.empty() ? "virtual" : device) + "/block/" + name;
    Block(dir, maj, min);
    if (!rotational.empty()) Write(dir + "/queue/rotational", rotational);
    if (!device.empty())
      std::filesystem::create_directory_symlink(root_ + "/devices/" + device, dir + "/device");
    return dir;
  }
  void Partition(const std::string& disk, const std::string& name, unsigned maj, unsigned min) {
    Block(disk + "/" + name, maj, min);
    Write(disk + "/" + name + "/partition", "1");
  }
  // `disk` stands on `below` (a disk or a partition folder).
  void Slave(const std::string& disk, const std::string& below) {
    std::filesystem::create_directories(disk + "/slaves");
    std::filesystem::create_directory_symlink(below, disk + "/slaves/" + below.substr(below.rfind('/') + 1));
  }
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text << "\n";
  }

 private:
  void Block(const std::string& dir, unsigned maj, unsigned min) {
    const std::string id = std::to_string(maj) + ":" + std::to_string(min);
    Write(dir + "/dev", id);
    std::filesystem::create_directories(root_ + "/dev/block");
    std::filesystem::create_directory_symlink(dir, root_ + "/dev/block/" + id);
  }
  std::string root_;
};

// The disk's rotational flag counts only where its driver can know it; a partition, a stack of
// device mapper or md, and a loop device answer for the disks below them.
TEST(RotationalDisk, TheFlagCountsWhereTheDriverCanKnowIt) {
  TempPrefix tp;
  FakeSys sys(tp.Host("sys"));
  // A SATA port, a virtio disk, a SCSI disk behind virtio, a Xen disk, an NVMe drive, USB.
  sys.Device("pci0000:00/0000:00:1f.2", "pci", "ahci");
  sys.Device("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "scsi", "sd");
  sys.Device("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "scsi", "sd");
  const std::string hdd =
      sys.Disk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "sda", 8, 0, "1");
  sys.Partition(hdd, "sda1", 8, 1);
  const std::string ssd =
      sys.Disk("pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "sdb", 8, 16, "0");
  sys.Partition(ssd, "sdb1", 8, 17);
  sys.Device("pci0000:00/0000:00:02.0", "pci", "virtio-pci");
  sys.Device("pci0000:00/0000:00:02.0/virtio1", "virtio", "virtio_blk");
  const std::string vda = sys.Disk("pci0000:00/0000:00:02.0/virtio1", "vda", 252, 0, "1");
  sys.Partition(vda, "vda1", 252, 1);
  sys.Device("pci0000:00/0000:00:03.0", "pci", "virtio-pci");
  sys.Device("pci0000:00/0000:00:03.0/virtio2", "virtio", "virtio_scsi");
  sys.Device("pci0000:00/0000:00:03.0/virtio2/host2/target2:0:0/2:0:0:0", "scsi", "sd");
  sys.Disk("pci0000:00/0000:00:03.0/virtio2/host2/target2:0:0/2:0:0:0", "sdc", 8, 32, "1");
  sys.Device("vbd-51712", "xen", "vbd");
  sys.Disk("vbd-51712", "xvda", 202, 0, "1");
  sys.Device("pci0000:00/0000:00:04.0", "pci", "nvme");
  sys.Device("pci0000:00/0000:00:04.0/nvme/nvme0", "nvme");
  sys.Disk("pci0000:00/0000:00:04.0/nvme/nvme0", "nvme0n1", 259, 0, "0");
  sys.Device("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0", "scsi", "sd");
  sys.Disk("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0", "sdd", 8, 48, "1");
  // Stacks: LVM on the rotating partition, RAID over the SSD and the rotating disk, LVM on the
  // virtio partition, LVM on a RAID of SSD only, and LVM on that LVM.
  const std::string lvHdd = sys.Disk("", "dm-0", 253, 0, "1");
  sys.Slave(lvHdd, hdd + "/sda1");
  const std::string mixed = sys.Disk("", "md0", 9, 0, "1");
  sys.Slave(mixed, ssd + "/sdb1");
  sys.Slave(mixed, hdd);
  const std::string lvVirtio = sys.Disk("", "dm-1", 253, 1, "1");
  sys.Slave(lvVirtio, vda + "/vda1");
  const std::string md1 = sys.Disk("", "md1", 9, 1, "0");
  sys.Slave(md1, ssd + "/sdb1");
  const std::string lvSsd = sys.Disk("", "dm-2", 253, 2, "1");
  sys.Slave(lvSsd, md1);
  const std::string lvLv = sys.Disk("", "dm-3", 253, 3, "0");
  sys.Slave(lvLv, lvHdd);
  // Software disks with the default flag and nothing below them.
  sys.Disk("", "nbd0", 43, 0, "1");
  sys.Disk("", "loop9", 7, 9, "1");
  FakeSys::Write(sys.Root() + "/devices/virtual/block/loop9/loop/backing_file", "/no/such/file");
  // A loop device whose file lies on the disk of this temp folder, made rotating here.
  tp.File("image.bin", "x");
  struct stat image {};
  ASSERT_EQ(stat(tp.Host("image.bin").c_str(), &image), 0);
  const bool realDev =
      major(image.st_dev) != 0 &&
      !std::filesystem::exists(sys.Root() + "/dev/block/" + std::to_string(major(image.st_dev)) + ":" +
                               std::to_string(minor(image.st_dev)));
  if (realDev) {
    sys.Disk("pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "sde", major(image.st_dev),
             minor(image.st_dev), "1");
    sys.Disk("", "loop0", 7, 0, "0");
    FakeSys::Write(sys.Root() + "/devices/virtual/block/loop0/loop/backing_file", tp.Host("image.bin"));
  }
  struct Case {
    const char* what;
    unsigned maj, min;
    bool rotating;
  };
  const Case cases[] = {
      {"SATA disk that rotates, by its partition", 8, 1, true},
      {"SATA disk whole", 8, 0, true},
      {"SATA SSD", 8, 17, false},
      {"virtio disk says 1 by default", 252, 1, false},
      {"SCSI disk behind virtio", 8, 32, false},
      {"Xen disk", 202, 0, false},
      {"NVMe", 259, 0, false},
      {"USB disk that says it rotates", 8, 48, true},
      {"LVM on a rotating partition", 253, 0, true},
      {"RAID over an SSD and a rotating disk", 9, 0, true},
      {"LVM on a virtio partition", 253, 1, false},
      {"LVM on RAID of SSD", 253, 2, false},
      {"LVM on LVM on a rotating disk", 253, 3, true},
      {"software disk with the default flag", 43, 0, false},
      {"loop device whose file is gone", 7, 9, false},
      {"no such device", 8, 99, false},
      {"loop device on a rotating disk", 7, 0, true},
  };
  FaultOps ops;
  ops.SetSysRoot(sys.Root());
  for (const Case& c : cases) {
    if (c.maj == 7 && c.min == 0 && !realDev)
      continue;  // the temp folder's disk has no number of its own here
    SCOPED_TRACE(c.what);
    bool rotating = !c.rotating;
    EXPECT_EQ(ops.IsRotationalDisk(makedev(c.maj, c.min), rotating), 0);
    EXPECT_EQ(rotating, c.rotating);
  }
}

TEST_F(TreeWalkerTest, StopEndsTheWalkAtOnce) {
  tp.File("drive_c/T/a");
  tp.File("drive_c/T/b");
  tp.File("drive_c/T/S/c");
  rec.onVisit = [](const TreeEntry& e) { return e.name == "a" ? Step::kStop : Step::kGo; };
  Folder parent = Folder::Open(HostOps::Real(), tp.Host("drive_c"));
  TreeWalker walker;
  EXPECT_FALSE(walker.Walk(parent, "T", rec));
  EXPECT_EQ(rec.log, (std::vector<std::string>{"enter ", "visit a"}));
}

TEST_F(TreeWalkerTest, NoPathIsTooLong) {
  // 400 levels of 20 characters: over 8,000 bytes, twice what a path may hold.
  tp.Dir("drive_c/Deep");
  int fd = open(tp.Host("drive_c/Deep").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string level = "level-of-twenty-chr";
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(mkdirat(fd, level.c_str(), 0755), 0);
    const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  const int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  close(file);
  close(fd);
  int deepest = -1;
  rec.onVisit = [&](const TreeEntry& e) {
    deepest = e.depth;
    EXPECT_EQ(e.name, "bottom.txt");
    return Step::kGo;
  };
  WalkLog("drive_c/Deep");
  EXPECT_EQ(deepest, 401);
  EXPECT_EQ(rec.log.size(), 401u * 2 + 1);
}

// Counts what a walk hands over, and notes its problems (a deep walk's paths are too long to log).
class Counter : public TreeVisitor {
 public:
  int entered = 0, visited = 0, left = 0, deepest = 0;
  std::vector<std::string> problems;  // "<path> <why> <error>"
  std::vector<std::string> names;     // every visited entry's name, in order
  std::function<void(const TreeEntry&)> onVisit;
  Step EnterFolder(const TreeEntry& f) override {
    EXPECT_TRUE(f.self && f.self->IsOpen());
    EXPECT_TRUE(f.folder && f.folder->IsOpen());
    ++entered;
    return Step::kGo;
  }
  Step Visit(const TreeEntry& e) override {
    EXPECT_TRUE(e.folder->IsOpen());
    ++visited;
    deepest = std::max(deepest, e.depth);
    names.push_back(e.name);
    if (onVisit) onVisit(e);
    return Step::kGo;
  }
  Step LeaveFolder(const TreeEntry& f) override {
    EXPECT_TRUE(f.self->IsOpen() && f.folder->IsOpen());
    ++left;
    return Step::kGo;
  }
  Step OnProblem(const TreeEntry& at, Problem why, const DosError& error) override {
    problems.push_back(at.RelDos() + " " + std::to_string(static_cast<int>(why)) + " " +
                       std::to_string(error.number()));
    return Step::kGo;
  }
};

// 10,000 levels under the common limit of 1,024 open files: only the folders nearest the
// current one stay open, in both orders.
TEST_F(TreeWalkerTest, TenThousandLevelsUnderTheOpenFileLimit) {
  tp.Chain("drive_c/Deep", 10000, "d", "f");
  test::OpenFileLimit limit(1024);
  for (auto order : {WalkOptions::Order::kEntriesFirst, WalkOptions::Order::kFoldersFirst}) {
    Folder parent = Folder::Open(HostOps::Real(), tp.Host("drive_c"));
    Counter c;
    // The deepest entry's path runs through every folder, the ones let go on the way too.
    std::string deepestPath;
    c.onVisit = [&](const TreeEntry& e) {
      if (e.depth == 10001) deepestPath = e.RelDos();
    };
    TreeWalker walker({order, true, false});
    EXPECT_TRUE(walker.Walk(parent, "Deep", c));
    std::string expected;
    for (int i = 0; i < 10000; ++i) expected += "d\\";
    EXPECT_EQ(deepestPath, expected + "f");
    EXPECT_EQ(c.problems, std::vector<std::string>{});
    EXPECT_EQ(c.entered, 10001);
    EXPECT_EQ(c.left, 10001);
    EXPECT_EQ(c.visited, 10000);
    EXPECT_EQ(c.deepest, 10001);
  }
}

// A folder let go on the way down is opened again on the way up only as the folder it was: one
// moved away meanwhile is reported and not left (its name above stands for another folder now,
// which is never walked), and the walk goes on above it.
TEST_F(TreeWalkerTest, AFolderMovedAwayWhileLetGoIsReportedOnTheWayUp) {
  const int levels = static_cast<int>(TreeWalker::kHeldFolders) + 40;
  tp.Chain("drive_c/T", levels, "d", "f");
  const std::string fifth = "drive_c/T/d/d/d/d/d";
  Counter c;
  c.onVisit = [&](const TreeEntry& e) {
    if (e.depth != levels) return;
    // At the bottom, another program moves the fifth folder away and puts a new one there.
    ASSERT_EQ(rename(tp.Host(fifth).c_str(), tp.Host("drive_c/Moved").c_str()), 0);
    tp.File(fifth + "/intruder");
  };
  Folder parent = Folder::Open(HostOps::Real(), tp.Host("drive_c"));
  TreeWalker walker({WalkOptions::Order::kFoldersFirst, true, false});
  EXPECT_TRUE(walker.Walk(parent, "T", c));
  EXPECT_EQ(c.problems, std::vector<std::string>{"d\\d\\d\\d\\d 3 75"});
  EXPECT_EQ(std::count(c.names.begin(), c.names.end(), "intruder"), 0);
  EXPECT_EQ(c.visited, levels) << "every level's own file, the moved one's too";
  EXPECT_EQ(c.left, c.entered - 1) << "all but the moved folder";
}

TEST_F(TreeWalkerTest, AMountInsideTheTreeIsLeftAloneAndReported) {
  tp.File("drive_c/T/a");
  tp.Dir("drive_c/T/Mnt");
  const std::string mnt = tp.Host("drive_c/T/Mnt");
  if (mount("zx-walk", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
  {
    const int f = open((mnt + "/inside").c_str(), O_WRONLY | O_CREAT, 0644);
    close(f);
  }
  const auto log = WalkLog("drive_c/T");
  // A bind mount of a folder of the same disk is another mount too.
  tp.Dir("drive_c/T2/Bind");
  tp.File("drive_c/Other/x");
  const bool bound = mount(tp.Host("drive_c/Other").c_str(), tp.Host("drive_c/T2/Bind").c_str(), nullptr,
                           MS_BIND, nullptr) == 0;
  const auto bindLog = bound ? WalkLog("drive_c/T2") : std::vector<std::string>{};
  if (bound) umount2(tp.Host("drive_c/T2/Bind").c_str(), MNT_DETACH);
  umount2(mnt.c_str(), MNT_DETACH);
  EXPECT_EQ(log, (std::vector<std::string>{"enter ", "visit a", "problem Mnt mount 75", "leave "}));
  if (bound) {
    EXPECT_EQ(bindLog, (std::vector<std::string>{"enter ", "problem Bind mount 75", "leave "}));
  }
}

TEST_F(TreeWalkerTest, ExactNamesNeverTakeATwinOrAnotherLookAlike) {
  tp.File("drive_c/T/A.TXT");
  tp.File("drive_c/T/why?.txt", "mapped");
  tp.File("drive_c/T/x\uFF1F.txt", "literal");
  tp.File("drive_c/T/x?.txt", "its mapped twin");
  auto disk = tp.OpenDisk();
  const Folder folder = disk->OpenFolder("C:\\T");
  EXPECT_EQ(disk->ExactName(folder, "A.TXT"), "A.TXT");
  EXPECT_EQ(disk->ExactName(folder, "a.txt"), std::nullopt);  // the selected one has gone
  EXPECT_EQ(disk->ExactName(folder, "why\uFF1F.txt"), "why?.txt");
  EXPECT_EQ(disk->ExactName(folder, "x\uFF1F.txt"), "x\uFF1F.txt");  // holds a look-alike itself
  EXPECT_EQ(disk->ExactName(folder, "x\uFF1F~1.txt"), "x?.txt");
  EXPECT_EQ(disk->ExactName(folder, "why?.txt"), std::nullopt);  // a pattern, not a name
}

TEST(ShownNames, LookAlikesAndTheirClashes) {
  struct Case {
    std::vector<std::string> host;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {{"plain.txt", "back\\slash", "star*", "a:b"},
       {"plain.txt", "back\uFF3Cslash", "star\uFF0A", "a\uFF1Ab"}},
      {{"del\x7f", "c1\xc2\x85"}, {"del\u2421", "c1\uF7C2\uF785"}},
      // The look-alike form is taken by a real name: that name keeps it, the mapped one moves.
      {{"why?.txt", "why\uFF1F.txt"}, {"why\uFF1F~1.txt", "why\uFF1F.txt"}},
      // Two host names that map alike: byte order decides, whatever the host's order.
      {{"x\uFF1F?", "x??"}, {"x\uFF1F\uFF1F~1", "x\uFF1F\uFF1F"}},
      {{"x??", "x\uFF1F?"}, {"x\uFF1F\uFF1F", "x\uFF1F\uFF1F~1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownNames(c.host), c.shown);
  EXPECT_TRUE(IsRepresentable("why\uFF1F.txt"));
  EXPECT_FALSE(IsRepresentable("why?.txt"));
}

}  // namespace
}  // namespace zx::dosfs
