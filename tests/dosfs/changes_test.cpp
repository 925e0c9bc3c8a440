/*
 * Exercises what changes a disk: copying, renaming, making and removing entries, setting times and
 * writing binary files. The tests prepare host files through TempPrefix, act by DOS path and
 * compare the host side again. For refusals and injected failures they take a snapshot first and
 * demand an identical one afterwards, so an error number alone is not enough. Copies run through
 * the fixture's helper, which drives a FileCopier on the same FaultOps as the Disk. The last tests
 * steer the clock of FaultOps, because the Disk remembers folder listings for a while.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "dosfs_test_util.h"
#include "platform/dosfs/disk.h"
#include "platform/dosfs/file_copy.h"
#include "support/fault_ops.h"
#include "support/temp_prefix.h"

namespace zx::dosfs {
namespace {

using test::ErrorOf;
using test::FaultOps;
using test::HostCall;
using test::TempPrefix;

// Gives each test an empty pair of drives, apart from the WINDOWS folder that TempPrefix puts on
// C:. The Disk is declared after the FaultOps and the folder it works on, so it is destroyed
// before them.
class ChangesTest : public ::testing::Test {
 protected:
  void SetUp() override { disk = tp.OpenDisk(ops); }
  std::string Diff(const TempPrefix::Snapshot& before) const { return TempPrefix::Diff(before, tp.Snap()); }
  // One entry copied by the tree operations' copier, each side named by a DOS path whose last
  // name is matched as the Disk matches it.
  void Copy(const std::string& fromDos, const std::string& toDos) {
    // Cuts a DOS path into its open folder and last name. A cut at 2 means the folder is the root,
    // and three characters are kept: "C:\SRC.BIN" gives "C:\" and "SRC.BIN", while "D:\Nope\a.txt"
    // gives "D:\Nope". The name takes its stored spelling if FindFile knows it and otherwise stays
    // as typed, which is how a new target gets its name.
    const auto split = [&](const std::string& path) {
      const std::size_t cut = path.rfind('\\');
      const std::string dir = path.substr(0, cut == 2 ? 3 : cut);
      const std::string name = path.substr(cut + 1);
      return std::make_pair(std::make_shared<const Folder>(disk->OpenFolder(dir)),
                            disk->FindFile(path).value_or(name));
    };
    const auto [from, name] = split(fromDos);
    const auto [to, toName] = split(toDos);
    NodeStat st{};
    // StatChild returns an errno instead of throwing. Turning it into a DOS error here lets
    // ErrorOf see a missing source like a failure of the copier itself.
    if (int e = from->StatChild(name, st)) ThrowErrno(e);
    FileCopier copier(ops);
    copier.Copy(*from, name, st, to, toName);
    // Copy and Commit both run inside this helper, so a failure in either reaches the caller's
    // ErrorOf.
    copier.Commit();
  }
  TempPrefix tp;
  FaultOps ops;
  std::unique_ptr<Disk> disk;
  // Far enough in the past that a kept time stamp cannot be mistaken for the moment of copying.
  const FileTime when = FileTime(std::chrono::seconds(978307200));  // 2001-01-01
};

TEST_F(ChangesTest, CopyKeepsTimeAndAttributesAndSetsArchive) {
  tp.FileOfSize("drive_c/src.bin", 300000, 1);
  tp.SetMTime("drive_c/src.bin", when);
  tp.SetDosAttrib("drive_c/src.bin", "0x6");  // hidden and system, archive off
  Copy("C:\\SRC.BIN", "D:\\Copy.Bin");
  EXPECT_EQ(tp.Names("drive_d"), std::vector<std::string>{"Copy.Bin"});  // no temporary left
  EXPECT_EQ(tp.Read("drive_d/Copy.Bin"), TempPrefix::Pattern(300000, 1));
  EXPECT_EQ(tp.MTime("drive_d/Copy.Bin"), when);
  // The source had 0x6, hidden and system without archive. The copy keeps both and gains archive,
  // as a freshly written file does under DOS.
  EXPECT_EQ(disk->GetAttr("D:\\Copy.Bin"), kHidden | kSystem | kArchive);

  tp.File("drive_c/ro.txt", "read only");
  tp.SetMode("drive_c/ro.txt", 0444);
  Copy("C:\\ro.txt", "D:\\ro.txt");
  EXPECT_EQ(disk->GetAttr("D:\\ro.txt"), kReadOnly | kArchive);

  tp.File("drive_c/plain.txt", "p");
  Copy("C:\\plain.txt", "D:\\plain.txt");
  EXPECT_FALSE(tp.DosAttrib("drive_d/plain.txt"));  // archive is what a file reads anyway
  EXPECT_EQ(disk->GetAttr("D:\\plain.txt"), unsigned(kArchive));

  // A source of no bytes must still produce a target file.
  tp.File("drive_c/empty");
  Copy("C:\\empty", "D:\\empty");
  EXPECT_EQ(tp.Read("drive_d/empty"), "");
}

TEST_F(ChangesTest, CopyReplacesInTheStoredCase) {
  tp.File("drive_c/new.txt", "new contents");
  tp.File("drive_d/Report.txt", "old");
  // The host tells upper from lower case, so without the lookup of the stored name this would
  // leave REPORT.TXT beside Report.txt. The old spelling wins over the typed one.
  Copy("C:\\new.txt", "D:\\REPORT.TXT");
  EXPECT_EQ(tp.Names("drive_d"), std::vector<std::string>{"Report.txt"});
  EXPECT_EQ(tp.Read("drive_d/Report.txt"), "new contents");
}

TEST_F(ChangesTest, FailureInTheMiddleLeavesTheOldTargetWhole) {
  tp.FileOfSize("drive_c/big.bin", 5u << 20, 2);  // more than one kernel copy step
  tp.FileOfSize("drive_c/small.bin", 1u << 20, 3);
  tp.File("drive_c/hidden.bin", "needs its attribute written");
  // Hidden cannot be expressed by the defaults, so the copy has to write the extended attribute. A
  // plain file would never make that call, and the fault set for it below would not fire.
  tp.SetDosAttrib("drive_c/hidden.bin", "0x2");
  tp.File("drive_d/target.bin", "the old target");
  tp.File("drive_d/other.txt", "a neighbour");
  const auto before = tp.Snap();
  // One way for a copy to fail: arm sets the fault just before the copy, and number is the DOS
  // error its errno must become, for example ENOSPC to 61 and EIO to 57.
  struct Case {
    const char* what;
    const char* source;
    std::function<void()> arm;
    int number;
  };
  const Case cases[] = {
      {"disk full at the second kernel copy step", "C:\\big.bin",
       [&] { ops.Fail(HostCall::kCopyFileRange, ENOSPC, 2); }, 61},
      {"disk full at the third write of the fallback", "C:\\small.bin",
       [&] {
         // ENOSYS, like EXDEV in the next case, makes the copier fall back from copy_file_range to
         // plain reads and writes. That is why these cases set two faults. small.bin must stay big
         // enough to need three writes, or the second fault would not be reached.
         ops.Fail(HostCall::kCopyFileRange, ENOSYS, 1, {}, 0);
         ops.Fail(HostCall::kWrite, ENOSPC, 3);
       },
       61},
      {"read error after the first block", "C:\\small.bin",
       [&] {
         ops.Fail(HostCall::kCopyFileRange, EXDEV, 1, {}, 0);
         ops.Fail(HostCall::kRead, EIO, 2);
       },
       57},
      {"quota when closing the copy", "C:\\big.bin",
       [&] { ops.Fail(HostCall::kClose, EDQUOT, 1, "drive_d"); }, 61},
      {"time stamp refused", "C:\\big.bin", [&] { ops.Fail(HostCall::kFutimens, EPERM); }, 70},
      {"no room for the attribute", "C:\\hidden.bin", [&] { ops.Fail(HostCall::kFsetxattr, ENOSPC); }, 61},
      {"putting it in place", "C:\\big.bin", [&] { ops.Fail(HostCall::kRenameAt, EIO); }, 57},
      {"no room for the temporary file", "C:\\big.bin",
       [&] { ops.Fail(HostCall::kOpenAt, ENOSPC, 1, "drive_d"); }, 61},
  };
  for (const Case& c : cases) {
    c.arm();
    EXPECT_EQ(ErrorOf([&] { Copy(c.source, "D:\\target.bin"); }), c.number) << c.what;
    // Cleared before the next case arms its own fault, so that one which did not fire cannot spill
    // over. The snapshot covers both drives and so also shows a forgotten temporary file or a
    // damaged source.
    ops.Clear();
    EXPECT_EQ(tp.Snap(), before) << c.what << "\n" << Diff(before);
  }
  // Afterwards a copy goes through.
  Copy("C:\\big.bin", "D:\\target.bin");
  EXPECT_EQ(tp.Read("drive_d/target.bin"), TempPrefix::Pattern(5u << 20, 2));
}

// Here no old target exists, so after a failure neither new.bin nor a temporary file may remain.
// The exact error numbers are checked in the test above; this one only asks for some error.
TEST_F(ChangesTest, FailedCopyToANewNameLeavesNothingBehind) {
  tp.FileOfSize("drive_c/big.bin", 5u << 20, 2);
  tp.File("drive_d/other.txt", "a neighbour");
  const auto before = tp.Snap();
  const std::function<void()> faults[] = {
      [&] { ops.Fail(HostCall::kCopyFileRange, ENOSPC, 2); },
      [&] { ops.Fail(HostCall::kFutimens, EPERM); },
      [&] { ops.Fail(HostCall::kClose, EDQUOT, 1, "drive_d"); },
  };
  for (const auto& arm : faults) {
    arm();
    EXPECT_NE(ErrorOf([&] { Copy("C:\\big.bin", "D:\\new.bin"); }), 0);
    ops.Clear();
    EXPECT_EQ(tp.Snap(), before) << Diff(before);
  }
}

TEST_F(ChangesTest, CopyRefusals) {
  tp.File("drive_c/a.txt", "a");
  tp.File("drive_d/locked.txt", "locked");
  tp.SetMode("drive_d/locked.txt", 0444);
  tp.Dir("drive_d/Folder");
  tp.Dir("drive_c/Folder");
  const auto before = tp.Snap();
  // On the host, replacing a file by rename needs write permission on the folder, not on the file.
  // The 0444 mode of the target would not stop it, so the refusal has to come from a check of its
  // own.
  EXPECT_EQ(ErrorOf([&] { Copy("C:\\a.txt", "D:\\LOCKED.TXT"); }), 70);
  EXPECT_EQ(ErrorOf([&] { Copy("C:\\a.txt", "D:\\Folder"); }), 75);
  EXPECT_EQ(ErrorOf([&] { Copy("C:\\Folder", "D:\\x"); }), 75);
  // FindFile knows no such name, the helper goes on with the typed one, and the error comes from
  // looking up the source. In the next line it is the target's folder that is missing, hence 76
  // instead of 53.
  EXPECT_EQ(ErrorOf([&] { Copy("C:\\none.txt", "D:\\x"); }), 53);
  EXPECT_EQ(ErrorOf([&] { Copy("C:\\a.txt", "D:\\Nope\\a.txt"); }), 76);
  EXPECT_EQ(tp.Snap(), before) << Diff(before);
}

TEST_F(ChangesTest, CopyOntoItselfChangesNothing) {
  tp.File("drive_c/self.txt", "me");
  tp.SetMTime("drive_c/self.txt", when);
  ASSERT_EQ(link(tp.Host("drive_c/self.txt").c_str(), tp.Host("drive_c/hard.txt").c_str()), 0);
  tp.Link("drive_c/soft.txt", "self.txt");
  const auto before = tp.Snap();
  // Source and target are one file in three ways: another spelling, a second hard link, and a
  // symbolic link onto itself. Going through with the copy of hard.txt would put a new file in its
  // place and break the link between the two names.
  Copy("C:\\self.txt", "c:\\SELF.TXT");
  Copy("C:\\self.txt", "C:\\hard.txt");
  Copy("C:\\soft.txt", "C:\\SOFT.TXT");
  EXPECT_EQ(tp.Snap(), before) << Diff(before);
}

TEST_F(ChangesTest, SourceVanishingBeforeTheCopy) {
  tp.File("drive_c/src.txt", "soon gone");
  // The hook removes the source just before it is opened, after the helper has already found it by
  // name. The copier must therefore cope with a source that was there a moment ago, and must not
  // leave an empty target.
  ops.Before(
      HostCall::kOpenAt, 1, [&] { unlink(tp.Host("drive_c/src.txt").c_str()); }, "src.txt");
  EXPECT_EQ(ErrorOf([&] { Copy("C:\\src.txt", "D:\\src.txt"); }), 53);
  EXPECT_TRUE(tp.Names("drive_d").empty());
  ops.Clear();
  tp.File("drive_c/x.txt", "x");
  ops.Fail(HostCall::kOpenAt, EACCES, 1, "x.txt");
  EXPECT_EQ(ErrorOf([&] { Copy("C:\\x.txt", "D:\\x.txt"); }), 70);
  EXPECT_TRUE(tp.Names("drive_d").empty());
}

TEST_F(ChangesTest, RenameNeverReplaces) {
  tp.File("drive_c/a.txt", "a");
  tp.File("drive_c/b.txt", "b");
  tp.Dir("drive_c/Dir/Sub");
  const auto before = tp.Snap();
  EXPECT_EQ(ErrorOf([&] { disk->Rename("C:\\a.txt", "C:\\b.txt"); }), 58);
  // No entry of this exact spelling exists on the host, so the kernel would let the rename
  // through. Only a lookup without regard to case finds b.txt and gives 58.
  EXPECT_EQ(ErrorOf([&] { disk->Rename("C:\\a.txt", "C:\\B.TXT"); }), 58);
  EXPECT_EQ(ErrorOf([&] { disk->Rename("C:\\a.txt", "C:\\dir"); }), 58);
  EXPECT_EQ(ErrorOf([&] { disk->Rename("C:\\none", "C:\\x"); }), 53);
  EXPECT_EQ(ErrorOf([&] { disk->Rename("C:\\a.txt", "C:\\Nope\\a.txt"); }), 76);
  // A folder cannot move below itself.
  EXPECT_EQ(ErrorOf([&] { disk->Rename("C:\\Dir", "C:\\dir\\sub\\Dir"); }), 75);
  EXPECT_EQ(ErrorOf([&] { disk->Rename("C:\\", "C:\\x"); }), 75);
  // EXDEV stands for drives on different file systems. A rename does not turn into a copy then; it
  // fails with 74.
  ops.Fail(HostCall::kRenameNoReplace, EXDEV);
  EXPECT_EQ(ErrorOf([&] { disk->Rename("C:\\a.txt", "D:\\a.txt"); }), 74);
  // No c.txt exists when the Disk looks, so only the kernel's refusal at the rename itself can
  // report the clash. It must give the same 58 as a clash seen beforehand.
  ops.Fail(HostCall::kRenameNoReplace, EEXIST);  // created by someone else meanwhile
  EXPECT_EQ(ErrorOf([&] { disk->Rename("C:\\a.txt", "C:\\c.txt"); }), 58);
  EXPECT_EQ(tp.Snap(), before) << Diff(before);
}

// Where the kernel cannot refuse an existing target, the stand-in must not replace one either,
// not even an empty directory (which a plain rename would), and leaves nothing behind.
TEST_F(ChangesTest, RenameFallbackNeverReplacesAndLeavesNoPlaceholder) {
  tp.File("drive_c/a.txt", "a");
  tp.File("drive_c/b.txt", "b");
  tp.Dir("drive_c/Dir/Sub");
  tp.Dir("drive_c/Empty");
  tp.Link("drive_c/link", "a.txt");
  const auto host = [&](const char* rel) { return tp.Host(std::string("drive_c/") + rel); };
  const auto before = tp.Snap();
  // The fallback takes host paths and returns an errno, 0 for success, instead of throwing a DOS
  // error.
  EXPECT_EQ(RenameNoReplaceFallback(host("a.txt"), host("b.txt")), EEXIST);
  EXPECT_EQ(RenameNoReplaceFallback(host("link"), host("b.txt")), EEXIST);
  EXPECT_EQ(RenameNoReplaceFallback(host("Dir"), host("Empty")), EEXIST);
  EXPECT_EQ(RenameNoReplaceFallback(host("Dir"), host("Dir/Sub/Dir")), EINVAL);  // below itself
  // With the source missing, the target name x must not stay behind as a placeholder; the snapshot
  // below would show it.
  EXPECT_EQ(RenameNoReplaceFallback(host("none"), host("x")), ENOENT);
  EXPECT_EQ(tp.Snap(), before) << Diff(before);

  EXPECT_EQ(RenameNoReplaceFallback(host("a.txt"), host("c.txt")), 0);
  EXPECT_EQ(RenameNoReplaceFallback(host("Dir"), host("Moved")), 0);
  // The link itself moves, not the file it names, which by now is called c.txt anyway.
  EXPECT_EQ(RenameNoReplaceFallback(host("link"), host("Moved/link")), 0);
  EXPECT_EQ(tp.Names("drive_c"), (std::vector<std::string>{"Empty", "Moved", "WINDOWS", "b.txt", "c.txt"}));
  EXPECT_EQ(tp.Names("drive_c/Moved"), (std::vector<std::string>{"Sub", "link"}));
  EXPECT_EQ(tp.Read("drive_c/c.txt"), "a");
}

TEST_F(ChangesTest, RenameMovesAndChangesCase) {
  tp.File("drive_c/a.txt", "a");
  tp.Dir("drive_c/Dir");
  // The lookup without regard to case finds the source itself under the new name. That must not
  // count as an existing target, or a change of case could never be made.
  disk->Rename("C:\\a.txt", "C:\\A.TXT");  // only the case
  EXPECT_EQ(tp.Names("drive_c"), (std::vector<std::string>{"A.TXT", "Dir", "WINDOWS"}));
  // The ".." is resolved in the text of the path, giving C:\A.TXT. The host would refuse to step
  // through a.txt, which is a file.
  disk->Rename("C:\\A.TXT", "C:\\a.txt\\..\\A.TXT");  // the very same name
  EXPECT_EQ(tp.Names("drive_c"), (std::vector<std::string>{"A.TXT", "Dir", "WINDOWS"}));
  disk->Rename("C:\\a.txt", "C:\\dir\\Moved.txt");
  EXPECT_EQ(tp.Read("drive_c/Dir/Moved.txt"), "a");
  // Another drive letter on the same file system is fine.
  disk->Rename("C:\\Dir", "D:\\Renamed");
  EXPECT_EQ(tp.Read("drive_d/Renamed/Moved.txt"), "a");
  EXPECT_TRUE(disk->FileExists("D:\\renamed\\moved.txt"));
  EXPECT_FALSE(disk->DirExists("C:\\Dir"));
}

TEST_F(ChangesTest, MakeAndRemoveDirectories) {
  disk->MkDir("C:\\NewDir");
  EXPECT_EQ(tp.Names("drive_c"), (std::vector<std::string>{"NewDir", "WINDOWS"}));
  // 75 means the name is taken, whatever its case and whether a folder or a file holds it; 76
  // means the folder above is missing. The root is refused with 75 for making as well as removing.
  EXPECT_EQ(ErrorOf([&] { disk->MkDir("C:\\newdir"); }), 75);
  EXPECT_EQ(ErrorOf([&] { disk->MkDir("C:\\Nope\\X"); }), 76);
  EXPECT_EQ(ErrorOf([&] { disk->MkDir("C:\\"); }), 75);
  tp.File("drive_c/file");
  EXPECT_EQ(ErrorOf([&] { disk->MkDir("C:\\FILE"); }), 75);
  tp.File("drive_c/NewDir/inside");
  EXPECT_EQ(ErrorOf([&] { disk->RmDir("C:\\newdir"); }), 75);
  // RmDir treats a file like a missing folder, 76, and leaves it alone. A folder that still has
  // entries gives 75.
  EXPECT_EQ(ErrorOf([&] { disk->RmDir("C:\\file"); }), 76);
  EXPECT_EQ(ErrorOf([&] { disk->RmDir("C:\\none"); }), 76);
  EXPECT_EQ(ErrorOf([&] { disk->RmDir("C:\\"); }), 75);
  disk->RemoveFile("C:\\NEWDIR\\INSIDE");
  disk->RmDir("C:\\newdir");
  EXPECT_FALSE(tp.Exists("drive_c/NewDir"));
}

TEST_F(ChangesTest, RemoveFileRefusals) {
  tp.File("drive_c/ro.txt");
  tp.SetMode("drive_c/ro.txt", 0444);
  tp.Dir("drive_c/Dir");
  tp.Link("drive_c/broken", "nowhere");
  // The host would delete a 0444 file, since that needs write permission only on the folder. The
  // Disk must look at the read-only bit itself; once SetAttr has cleared it, the same call
  // succeeds.
  EXPECT_EQ(ErrorOf([&] { disk->RemoveFile("C:\\ro.txt"); }), 70);
  EXPECT_EQ(ErrorOf([&] { disk->RemoveFile("C:\\Dir"); }), 75);
  EXPECT_EQ(ErrorOf([&] { disk->RemoveFile("C:\\none.txt"); }), 53);
  disk->SetAttr("C:\\ro.txt", kNormal);
  disk->RemoveFile("C:\\ro.txt");
  // The link is removed as an entry of its own. Following it would report a missing file, because
  // its target does not exist.
  disk->RemoveFile("C:\\BROKEN");
  EXPECT_EQ(tp.Names("drive_c"), (std::vector<std::string>{"Dir", "WINDOWS"}));
}

TEST_F(ChangesTest, CopyLinkRecreatesTheLink) {
  tp.Link("drive_c/rel", "../somewhere/else");
  tp.Link("drive_c/other", "../another/place");
  tp.File("drive_d/file");
  const auto target = [&](const char* rel) {
    char buf[256];
    // readlink adds no terminating zero, so the string is built from the returned length; a
    // failure (-1) becomes an empty string.
    const ssize_t n = readlink(tp.Host(rel).c_str(), buf, sizeof buf);
    return std::string(buf, n > 0 ? std::size_t(n) : 0);
  };
  Copy("C:\\rel", "D:\\Rel2");
  // The text of the link is copied as it stands. It is neither resolved nor adjusted to the new
  // folder, so a link with a missing target can be copied too.
  EXPECT_EQ(target("drive_d/Rel2"), "../somewhere/else");
  // A link replaces a link in one step, never a file.
  Copy("C:\\other", "D:\\Rel2");
  EXPECT_EQ(target("drive_d/Rel2"), "../another/place");
  EXPECT_EQ(ErrorOf([&] { Copy("C:\\rel", "D:\\file"); }), 58);
  EXPECT_EQ(tp.Names("drive_d"), (std::vector<std::string>{"Rel2", "file"}));
}

TEST_F(ChangesTest, SetFileTime) {
  tp.File("drive_c/t.txt");
  // The five microseconds show that the part below a second survives the round trip.
  const FileTime t = FileTime(std::chrono::seconds(1234567890)) + std::chrono::microseconds(5);
  disk->SetFileTime("C:\\T.TXT", t);
  EXPECT_EQ(disk->Info("C:\\t.txt").modified, t);
  const FileTime old = FileTime(std::chrono::seconds(-86400));  // before 1970 too
  disk->SetFileTime("C:\\t.txt", old);
  EXPECT_EQ(tp.MTime("drive_c/t.txt"), old);
  EXPECT_EQ(ErrorOf([&] { disk->SetFileTime("C:\\none", t); }), 53);
}

TEST_F(ChangesTest, BinaryFiles) {
  EXPECT_EQ(ErrorOf([&] { disk->OpenRead("C:\\WINDOWS\\Config.cfg"); }), 53);
  // With false as the second argument a missing file is not created and gives 53; the block below
  // passes true.
  EXPECT_EQ(ErrorOf([&] { disk->OpenReadWrite("C:\\WINDOWS\\Config.cfg", false); }), 53);
  {
    BinaryFile f = disk->OpenReadWrite("C:\\WINDOWS\\Config.cfg", true);
    f.WriteAt(0, "hello", 5);
    // Writing at 10 after five bytes leaves a gap at 5 to 9, which reads as zeros, and the size
    // becomes 10 + 5 = 15.
    f.WriteAt(10, "world", 5);
    EXPECT_EQ(f.Size(), 15u);
    BinaryFile moved(std::move(f));
    // The handle passes to the new object and the old one counts as closed, so one object at a
    // time is responsible for closing it.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    moved.Sync();
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
  }
  EXPECT_EQ(tp.Names("drive_c/WINDOWS"), std::vector<std::string>{"Config.cfg"});
  BinaryFile r = disk->OpenRead("c:\\windows\\CONFIG.CFG");
  char buf[16] = {};
  // ReadAt may return less than asked: from 8 to the end at 15 there are 7 bytes, two of the gap
  // and "world". ReadExactAt does not accept that; at 12 only three of five bytes are left, which
  // gives 62.
  EXPECT_EQ(r.ReadAt(8, buf, 16), 7u);
  EXPECT_EQ(std::string(buf, 7), std::string("\0\0world", 7));
  r.ReadExactAt(0, buf, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(ErrorOf([&] { r.ReadExactAt(12, buf, 5); }), 62);

  EXPECT_EQ(ErrorOf([&] { disk->OpenRead("C:\\WINDOWS"); }), 75);
  tp.File("drive_c/ro.cfg");
  tp.SetMode("drive_c/ro.cfg", 0444);
  EXPECT_EQ(ErrorOf([&] { disk->OpenReadWrite("C:\\ro.cfg", true); }), 70);
  // Set before the open, but it strikes only at the first write, so opening succeeds and WriteAt
  // reports the full disk.
  ops.Fail(HostCall::kPwrite, ENOSPC);
  BinaryFile w = disk->OpenReadWrite("C:\\w.bin", true);
  EXPECT_EQ(ErrorOf([&] { w.WriteAt(0, "x", 1); }), 61);
}

}  // namespace
}  // namespace zx::dosfs

namespace zx::dosfs {
namespace {

TEST_F(ChangesTest, FillingAFreshFolderDoesNotRescanItForEveryFile) {
  // No time passes while the folder is filled.
  ops.FreezeClock();
  // Every file made changes the folder's time stamp. A remembered listing judged by that stamp
  // alone would be read again for each of the 40 files, while the limit below is 3. The count
  // starts after MkDir.
  disk->MkDir("C:\\NEW");
  const int before = ops.Calls(HostCall::kListDir);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "F" + std::to_string(i) + ".TXT";
    disk->OpenReadWrite("C:\\NEW\\" + name, true).WriteAt(0, "data", 4);
  }
  // The folder is read again at most once per tenth of a second while it is being filled.
  EXPECT_LE(ops.Calls(HostCall::kListDir) - before, 3);
  // The saved scans must not cost correctness: all 40 files are listed although the clock has not
  // moved.
  EXPECT_EQ(disk->Files("C:\\NEW", "*.*").size(), 40u);
  // A file that another program adds is found by any spelling once the window has passed.
  tp.File("drive_c/NEW/Outside.txt", "x");
  ops.AdvanceClock(std::chrono::seconds(3));  // past the window on any file system
  EXPECT_EQ(disk->FindFile("C:\\new\\OUTSIDE.TXT"), "Outside.txt");
}

}  // namespace
}  // namespace zx::dosfs

namespace zx::dosfs {
namespace {

TEST_F(ChangesTest, AFileAnotherProgramAddsDuringAWriteIsFoundSoonAfter) {
  tp.Dir("drive_c/T");
  // Old enough for its listing to be trusted.
  ops.FreezeClock();
  ops.AdvanceClock(std::chrono::seconds(3));
  // Makes the Disk remember a listing of T, which the write below then has to bring up to date.
  disk->List("C:\\T");
  // Another program writes into the target folder while our file is made there.
  ops.Before(
      HostCall::kOpen, 1, [&] { tp.File("drive_c/T/OUTSIDE.TXT", "theirs"); }, "copy.txt");
  // The hook adds OUTSIDE.TXT just before copy.txt is opened. Both changes fall together, so if
  // the Disk put the folder's new time stamp down to its own file alone, the other one would stay
  // unseen.
  disk->OpenReadWrite("C:\\T\\copy.txt", true).WriteAt(0, "data", 4);
  ops.Clear();
  ops.AdvanceClock(std::chrono::seconds(3));  // past the window on any file system
  EXPECT_EQ(disk->FindFile("C:\\T\\outside.txt"), "OUTSIDE.TXT");
  // A write by the other spelling finds it instead of making a twin.
  disk->OpenReadWrite("C:\\T\\outside.txt", true).WriteAt(0, "DATA!!", 6);
  EXPECT_EQ(tp.Names("drive_c/T"), (std::vector<std::string>{"OUTSIDE.TXT", "copy.txt"}));
  // Six bytes over six, so the result holds nothing of "theirs" whether or not opening shortens
  // the file.
  EXPECT_EQ(tp.Read("drive_c/T/OUTSIDE.TXT"), "DATA!!");
}

TEST_F(ChangesTest, CreatingNeverWritesThroughADanglingLink) {
  tp.Link("drive_c/WINDOWS/Config.cfg", tp.Host("drive_d/elsewhere.cfg"));
  // A plain create on the host follows the link and would make elsewhere.cfg on D:. The open must
  // fail with 75 instead, and the next check shows that nothing appeared at the link's target.
  EXPECT_EQ(ErrorOf([&] { disk->OpenReadWrite("C:\\WINDOWS\\Config.cfg", true); }), 75);
  EXPECT_FALSE(tp.Exists("drive_d/elsewhere.cfg"));
  // A plain new name is created.
  disk->OpenReadWrite("C:\\WINDOWS\\NEW.CFG", true).WriteAt(0, "x", 1);
  EXPECT_EQ(tp.Read("drive_c/WINDOWS/NEW.CFG"), "x");
}

}  // namespace
}  // namespace zx::dosfs
