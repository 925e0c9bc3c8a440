/*
 * Checks how a Disk maps DOS attributes onto host files. Read-only lives in the permission bits.
 * The other settable bits live in an extended attribute holding a hex number, and defaults apply
 * while that is absent: archive for a file, hidden for a name with a leading dot. The tests build
 * entries by host path through TempPrefix, read or set them by DOS path through the Disk, then
 * look at the host side again. FaultOps sits below the Disk to make a host call fail or to count
 * calls.
 */
#include <gtest/gtest.h>

#include "dosfs_test_util.h"
#include "platform/dosfs/disk.h"
#include "support/fault_ops.h"
#include "support/temp_prefix.h"

namespace zx::dosfs {
namespace {

using test::ErrorOf;
using test::FaultOps;
using test::HostCall;
using test::TempPrefix;

class AttributesTest : public ::testing::Test {
 protected:
  void SetUp() override { disk = tp.OpenDisk(ops); }
  // Members are destroyed in reverse order, so the Disk goes before the FaultOps and the temporary
  // folder it was opened on. Keep it last.
  TempPrefix tp;
  FaultOps ops;
  std::unique_ptr<Disk> disk;
};

TEST_F(AttributesTest, WithoutTheExtendedAttribute) {
  tp.File("drive_c/plain.txt");
  tp.File("drive_c/.profile");
  tp.Dir("drive_c/Folder");
  tp.Dir("drive_c/.cache");
  tp.File("drive_c/locked.txt");
  tp.SetMode("drive_c/locked.txt", 0444);
  tp.Dir("drive_c/LockedDir");
  tp.SetMode("drive_c/LockedDir", 0555);
  const std::pair<const char*, unsigned> cases[] = {
      {"C:\\plain.txt", kArchive},
      {"C:\\.profile", kHidden | kArchive},
      {"C:\\Folder", kDirectory},
      {"C:\\.cache", kDirectory | kHidden},
      {"C:\\LOCKED.TXT", kReadOnly | kArchive},
      {"C:\\LockedDir", kDirectory | kReadOnly},
      {"C:\\", kDirectory},
  };
  for (const auto& [path, attributes] : cases) EXPECT_EQ(disk->GetAttr(path), attributes) << path;
  // A missing last name gives 53, a missing folder on the way gives 76.
  EXPECT_EQ(ErrorOf([&] { disk->GetAttr("C:\\none.txt"); }), 53);
  EXPECT_EQ(ErrorOf([&] { disk->GetAttr("C:\\none\\x.txt"); }), 76);
}

TEST_F(AttributesTest, SetAndGetRoundTrip) {
  tp.File("drive_c/f.txt");
  tp.Dir("drive_c/D");
  // Six bits give 64 values. Skipping those with the volume or directory bit leaves the 16 mixes
  // of read-only, hidden, system and archive. A directory adds its own bit on reading, hence a |
  // kDirectory below.
  for (unsigned a = 0; a < 64; ++a) {
    if (a & (kVolume | kDirectory)) continue;
    disk->SetAttr("C:\\f.txt", a);
    EXPECT_EQ(disk->GetAttr("C:\\F.TXT"), a) << a;
    EXPECT_EQ((tp.Mode("drive_c/f.txt") & 0200) == 0, (a & kReadOnly) != 0) << a;
    disk->SetAttr("C:\\D", a);
    EXPECT_EQ(disk->GetAttr("C:\\d"), a | kDirectory) << a;
  }
  disk->SetAttr("C:\\f.txt", kHidden | kArchive);
  EXPECT_EQ(tp.DosAttrib("drive_c/f.txt"), "0x22");  // the form Samba and Wine read
  disk->SetAttr("C:\\f.txt", kHidden | kReadOnly);
  EXPECT_EQ(tp.DosAttrib("drive_c/f.txt"), "0x3");
  EXPECT_EQ(tp.Mode("drive_c/f.txt") & 0222, 0u);
  disk->SetAttr("C:\\D", kSystem);
  EXPECT_EQ(tp.DosAttrib("drive_c/D"), "0x14");
}

// A file without the extended attribute reads as archive, so setting archive, with or without
// read-only, must not create one. Clearing archive must store an explicit 0x0, or the default
// would bring the bit back.
TEST_F(AttributesTest, AttributeWrittenOnlyWhenNeeded) {
  tp.File("drive_c/f.txt");
  disk->SetAttr("C:\\f.txt", kArchive | kReadOnly);  // archive is what it reads anyway
  EXPECT_FALSE(tp.DosAttrib("drive_c/f.txt"));
  EXPECT_EQ(disk->GetAttr("C:\\f.txt"), kArchive | kReadOnly);
  disk->SetAttr("C:\\f.txt", kArchive);
  EXPECT_FALSE(tp.DosAttrib("drive_c/f.txt"));
  disk->SetAttr("C:\\f.txt", kNormal);  // taking archive away needs it
  EXPECT_EQ(tp.DosAttrib("drive_c/f.txt"), "0x0");
  EXPECT_EQ(disk->GetAttr("C:\\f.txt"), kNormal);
}

TEST_F(AttributesTest, SetByAnotherProgram) {
  struct Case {
    // The bytes as stored. The Samba-like case passes its length because the value holds zero
    // bytes, at which a plain C string would end; the number is what stands before the first of
    // them.
    std::string raw;
    unsigned attributes;
  };
  const Case cases[] = {
      {"0x2", kHidden},  // present: it decides, so no archive
      {"0x22", kHidden | kArchive},
      {"0X6", kHidden | kSystem},
      {"0x20", kArchive},
      {"0x0", kNormal},
      {"0x21", kArchive},  // read-only comes from the permission bits
      {std::string("0x26\0\x04\x00\x04\x00\x00\x00\x51\x00\x00\x00", 14), kHidden | kSystem | kArchive},
      {"garbage", kArchive},  // not a number: as if absent
      {"", kArchive},
  };
  for (const Case& c : cases) {
    tp.File("drive_c/x.txt");
    tp.SetDosAttrib("drive_c/x.txt", c.raw);
    EXPECT_EQ(disk->GetAttr("C:\\x.txt"), c.attributes) << c.raw;
  }
  tp.File("drive_c/.dot");
  tp.SetDosAttrib("drive_c/.dot", "0x20");
  EXPECT_EQ(disk->GetAttr("C:\\.dot"), kArchive);  // not hidden: the attribute says so
}

TEST_F(AttributesTest, SambaTailIsDroppedButItsBitsKept) {
  tp.File("drive_c/s.txt");
  tp.SetDosAttrib("drive_c/s.txt", std::string("0x2020\0\x04\x00\x04", 10));
  // 0x2020 is archive (0x20) plus 0x2000, a bit the Disk does not report. Setting system and
  // archive replaces only the DOS bits: 0x2000 + 0x24 = 0x2024. The bytes after the zero go.
  disk->SetAttr("C:\\s.txt", kSystem | kArchive);
  EXPECT_EQ(tp.DosAttrib("drive_c/s.txt"), "0x2024");
  EXPECT_EQ(disk->GetAttr("C:\\s.txt"), kSystem | kArchive);
}

TEST_F(AttributesTest, FileSystemWithoutExtendedAttributes) {
  for (int err : {ENOTSUP, EOPNOTSUPP}) {
    tp.File("drive_c/f.txt");
    tp.SetMode("drive_c/f.txt", 0644);
    const auto before = tp.Snap("drive_c");
    ops.Fail(HostCall::kSetXattr, err, 1, {}, 0);
    // The attribute cannot be kept: it fails, and the read-only bit is not set either.
    EXPECT_EQ(ErrorOf([&] { disk->SetAttr("C:\\f.txt", kHidden | kReadOnly | kArchive); }), 75);
    EXPECT_EQ(tp.Snap("drive_c"), before) << TempPrefix::Diff(before, tp.Snap("drive_c"));
    // Read-only alone needs no extended attribute.
    disk->SetAttr("C:\\f.txt", kReadOnly | kArchive);
    EXPECT_EQ(disk->GetAttr("C:\\f.txt"), kReadOnly | kArchive);
    ops.Clear();
    // The last SetAttr took the write permission away. It is given back before the next round
    // makes the same file again.
    tp.SetMode("drive_c/f.txt", 0644);
  }
}

TEST_F(AttributesTest, ReadOnlyFileGetsOtherAttributesToo) {
  tp.File("drive_c/ro.txt");
  tp.SetMode("drive_c/ro.txt", 0444);
  // Linux lets a user extended attribute be written only with write permission on the file, so a
  // 0444 file needs more than a plain write, and its mode must still be 0444 afterwards.
  disk->SetAttr("C:\\ro.txt", kReadOnly | kHidden | kSystem);
  EXPECT_EQ(disk->GetAttr("C:\\ro.txt"), kReadOnly | kHidden | kSystem);
  EXPECT_EQ(tp.Mode("drive_c/ro.txt"), 0444u);
  disk->SetAttr("C:\\ro.txt", kNormal);
  EXPECT_EQ(disk->GetAttr("C:\\ro.txt"), kNormal);
  EXPECT_EQ(tp.Mode("drive_c/ro.txt"), 0644u);
}

TEST_F(AttributesTest, LinksHaveNoAttributesOfTheirOwn) {
  tp.File("drive_c/target.txt");
  tp.SetMode("drive_c/target.txt", 0444);
  tp.Link("drive_c/link.txt", "target.txt");
  tp.Dir("drive_c/Dir");
  tp.Link("drive_c/dirlink", "Dir");
  tp.Link("drive_c/broken", "nowhere");
  EXPECT_EQ(disk->GetAttr("C:\\link.txt"), kArchive);  // the link itself is never read-only
  EXPECT_EQ(disk->GetAttr("C:\\DIRLINK"), kDirectory);
  EXPECT_EQ(disk->GetAttr("C:\\broken"), kNormal);
  const auto before = tp.Snap("drive_c");
  // A change to a link is refused with 75 instead of reaching its target, whose mode and
  // attributes the snapshot below shows untouched.
  EXPECT_EQ(ErrorOf([&] { disk->SetAttr("C:\\link.txt", kHidden); }), 75);
  EXPECT_EQ(ErrorOf([&] { disk->SetAttr("C:\\dirlink", kReadOnly); }), 75);
  disk->SetAttr("C:\\link.txt", kArchive);  // as it reads already: nothing to do
  EXPECT_EQ(tp.Snap("drive_c"), before);
}

TEST_F(AttributesTest, FilesCanLeaveHiddenAndSystemOut) {
  tp.File("drive_c/T/plain.txt");
  tp.File("drive_c/T/.dotted.txt");
  tp.File("drive_c/T/hidden.txt");
  tp.SetDosAttrib("drive_c/T/hidden.txt", "0x22");
  tp.File("drive_c/T/system.txt");
  tp.SetDosAttrib("drive_c/T/system.txt", "0x24");
  tp.File("drive_c/T/both.txt");
  tp.SetDosAttrib("drive_c/T/both.txt", "0x6");
  using V = std::vector<std::string>;
  EXPECT_EQ(disk->Files("C:\\T", "*.*"),
            (V{".dotted.txt", "both.txt", "hidden.txt", "plain.txt", "system.txt"}));
  // The two flags admit hidden and system files, in that order. both.txt (0x6) carries both bits,
  // so either flag being false drops it; .dotted.txt counts as hidden by its name alone.
  EXPECT_EQ(disk->Files("C:\\T", "*.*", false, true), (V{"plain.txt", "system.txt"}));
  EXPECT_EQ(disk->Files("C:\\T", "*.*", true, false), (V{".dotted.txt", "hidden.txt", "plain.txt"}));
  EXPECT_EQ(disk->Files("C:\\T", "*.*", false, false), (V{"plain.txt"}));
  // No attribute is read unless a filter asks for it.
  const int reads = ops.Calls(HostCall::kGetXattr);
  disk->Files("C:\\T", "*.txt");
  EXPECT_EQ(ops.Calls(HostCall::kGetXattr), reads);
}

}  // namespace
}  // namespace zx::dosfs
