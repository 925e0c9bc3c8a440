// DOS attributes on disks that keep them themselves (FAT) and on disks that keep none.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "dosfs_test_util.h"
#include "platform/dosfs/disk.h"
#include "platform/dosfs/file_copy.h"
#include "support/fault_ops.h"
#include "support/temp_prefix.h"

namespace zx::dosfs {
namespace {

using test::ErrorOf;
using test::TempPrefix;

// A host on which one folder behaves as a FAT disk (its own attribute calls, no extended
// attributes) and another as a disk that keeps neither.
class FatOps : public test::FaultOps {
 public:
  // Matched as plain, case-sensitive substrings of the host path, so a test must create its
  // folders under exactly these names.
  std::string fatPart = "/FAT";
  std::string barePart = "/BARE";
  // Keying by inode lets a file opened again through another descriptor find the same bits.
  std::map<ino_t, std::uint32_t> fatBits;  // the disk's own attribute bytes, by inode

  // Only the reported type is changed, and only after the real call succeeded; the other fields
  // stay those of the real disk.
  int Fstatfs(int fd, struct statfs& st) override {
    const int e = FaultOps::Fstatfs(fd, st);
    if (e == 0 && On(PathOf(fd), fatPart)) st.f_type = MSDOS_SUPER_MAGIC;
    return e;
  }
  // Answers the two FAT attribute requests from fatBits and passes everything else to the base. A
  // file never set reads as 0. The directory bit is taken from the mode on reading and masked off
  // on writing: setting 0x12 on a folder stores 0x02, and reading gives 0x12 again.
  int Ioctl(int fd, unsigned long request, void* arg) override {
    if (!On(PathOf(fd), fatPart) ||
        (request != FAT_IOCTL_GET_ATTRIBUTES && request != FAT_IOCTL_SET_ATTRIBUTES))
      return FaultOps::Ioctl(fd, request, arg);
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    auto& bits = fatBits[st.st_ino];
    if (request == FAT_IOCTL_GET_ATTRIBUTES)
      *static_cast<std::uint32_t*>(arg) = bits | (S_ISDIR(st.st_mode) ? ATTR_DIR : 0);
    else bits = *static_cast<std::uint32_t*>(arg) & ~std::uint32_t(ATTR_DIR);
    return 0;
  }
  // Attributes can be reached by path, by descriptor or relative to an open folder. Each route has
  // to refuse, or the real disk below could store the value and hide that the fallback was not
  // used.
  int GetXattr(const std::string& path, const std::string& name, std::string& value) override {
    if (NoXattr(path)) return ENOTSUP;
    return FaultOps::GetXattr(path, name, value);
  }
  int SetXattr(const std::string& path, const std::string& name, const std::string& value) override {
    if (NoXattr(path)) return ENOTSUP;
    return FaultOps::SetXattr(path, name, value);
  }
  int Fgetxattr(int fd, const std::string& name, std::string& value) override {
    if (NoXattr(PathOf(fd))) return ENOTSUP;
    return FaultOps::Fgetxattr(fd, name, value);
  }
  int Fsetxattr(int fd, const std::string& name, const std::string& value) override {
    if (NoXattr(PathOf(fd))) return ENOTSUP;
    return FaultOps::Fsetxattr(fd, name, value);
  }
  int GetXattrAt(int dirFd, const std::string& entry, const std::string& name, std::string& value) override {
    if (NoXattr(PathAt(dirFd, entry))) return ENOTSUP;
    return FaultOps::GetXattrAt(dirFd, entry, name, value);
  }

 private:
  static bool On(const std::string& path, const std::string& part) {
    return path.find(part) != std::string::npos;
  }
  bool NoXattr(const std::string& path) const { return On(path, fatPart) || On(path, barePart); }
};

class FatTest : public ::testing::Test {
 protected:
  FatTest() {
    tp.Dir("drive_c/FAT");
    tp.Dir("drive_c/BARE");
    disk = tp.OpenDisk(ops);
  }
  // The order matters: disk works through ops, so it is declared last and destroyed first, and the
  // constructor body opens it only when tp and ops are ready.
  TempPrefix tp;
  FatOps ops;
  std::unique_ptr<Disk> disk;
};

TEST_F(FatTest, AttributesOnFatAreTheDisksOwn) {
  tp.File("drive_c/FAT/a.txt", "a");
  disk->SetAttr("C:\\FAT\\a.txt", kHidden | kSystem | kArchive);
  EXPECT_EQ(disk->GetAttr("C:\\FAT\\a.txt"), unsigned(kHidden | kSystem | kArchive));
  EXPECT_EQ(tp.DosAttrib("drive_c/FAT/a.txt"), std::nullopt) << "no extended attribute written";
  struct stat st {};
  ASSERT_EQ(stat(tp.Host("drive_c/FAT/a.txt").c_str(), &st), 0);
  // Looks past GetAttr at the stored byte itself: hidden 0x02, system 0x04 and archive 0x20 make
  // 0x26.
  EXPECT_EQ(ops.fatBits[st.st_ino], unsigned(ATTR_HIDDEN | ATTR_SYS | ATTR_ARCH));
}

TEST_F(FatTest, ACopyOntoFatCarriesTheAttributesThere) {
  tp.File("drive_c/SRC/h.txt", "hidden data");
  // SRC is in neither special folder, so its attributes stay extended ones. 0x22 is archive 0x20
  // plus hidden 0x02, the pair expected back from the FAT side.
  tp.SetDosAttrib("drive_c/SRC/h.txt", "0x22");
  const auto from = std::make_shared<const Folder>(disk->OpenFolder("C:\\SRC"));
  const auto to = std::make_shared<const Folder>(disk->OpenFolder("C:\\FAT"));
  NodeStat st{};
  ASSERT_EQ(from->StatChild("h.txt", st), 0);
  FileCopier copier(ops);
  copier.Copy(*from, "h.txt", st, to, "h.txt");
  copier.Commit();
  EXPECT_EQ(tp.Read("drive_c/FAT/h.txt"), "hidden data");
  EXPECT_EQ(disk->GetAttr("C:\\FAT\\h.txt"), unsigned(kHidden | kArchive));
}

TEST_F(FatTest, ADiskThatKeepsNoAttributesStillGetsTheDataAndRefusesToPretend) {
  tp.File("drive_c/SRC/h.txt", "hidden data");
  tp.SetDosAttrib("drive_c/SRC/h.txt", "0x22");
  tp.File("drive_c/BARE/plain.txt", "x");
  // Hidden has no place in the file mode, and the refused extended attribute (ENOTSUP) comes out
  // as error 75 instead of being dropped silently.
  EXPECT_EQ(ErrorOf([&] { disk->SetAttr("C:\\BARE\\plain.txt", kHidden | kArchive); }), 75);
  // Read-only is the mode, which any disk keeps.
  disk->SetAttr("C:\\BARE\\plain.txt", kReadOnly | kArchive);
  // Archive is reported back although nothing here can store it, so it was the hidden bit alone
  // that made the call above fail.
  EXPECT_EQ(disk->GetAttr("C:\\BARE\\plain.txt"), unsigned(kReadOnly | kArchive));
  const auto from = std::make_shared<const Folder>(disk->OpenFolder("C:\\SRC"));
  const auto to = std::make_shared<const Folder>(disk->OpenFolder("C:\\BARE"));
  NodeStat st{};
  ASSERT_EQ(from->StatChild("h.txt", st), 0);
  FileCopier copier(ops);
  copier.Copy(*from, "h.txt", st, to, "h.txt");
  copier.Commit();
  // Unlike SetAttr, the copy does not fail over the hidden bit it cannot keep; the data still
  // arrives.
  EXPECT_EQ(tp.Read("drive_c/BARE/h.txt"), "hidden data");
}

// The same on a real FAT disk where the machine lets the test make one.
TEST(RealFat, AttributesOnAFatImage) {
  TempPrefix tp;
  const std::string image = tp.Host("fat.img");
  const std::string mnt = tp.Host("drive_c/USB");
  tp.Dir("drive_c/USB");
  // The second command runs only if the first succeeded, and any nonzero status skips the test
  // instead of failing it.
  if (system(("truncate -s 8M '" + image + "' && mkfs.vfat '" + image + "' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "mkfs.vfat is not installed";
  if (system(("mount -o loop '" + image + "' '" + mnt + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "this machine cannot mount a FAT image (needs root and the vfat module)";
  // Written after the mount, so the file lands on the image and not in the folder underneath.
  tp.File("drive_c/USB/a.txt", "a");
  {
    auto disk = tp.OpenDisk();
    disk->SetAttr("C:\\USB\\a.txt", kHidden | kArchive);
    // EXPECT lets a wrong value still go on to the unmount, where ASSERT would return first.
    EXPECT_EQ(disk->GetAttr("C:\\USB\\a.txt"), unsigned(kHidden | kArchive));
  }
  // The disk is already closed by the inner block. MNT_DETACH takes the mount out of the tree even
  // if something still holds it busy, before tp goes out of scope.
  umount2(mnt.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace zx::dosfs
