/*
 * Checks what Disk reports about folders and files by running it over real host trees. TempPrefix
 * builds a tree, OpenDisk opens it, and the answers to DOS paths in varying case are compared with
 * the spelling and kinds on the host. Refusals are checked by the DOS error number that ErrorOf
 * gets from the call. Where host calls must fail or be counted, a FaultOps is handed to OpenDisk,
 * and it has to be declared before the disk so that it outlives it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "dosfs_test_util.h"
#include "platform/dosfs/disk.h"
#include "platform/dosfs/wildcard.h"
#include "support/fault_ops.h"
#include "support/temp_prefix.h"

namespace zx::dosfs {
namespace {

using test::ErrorOf;
using test::FaultOps;
using test::HostCall;
using test::TempPrefix;

// Keeps the order of the entries, so comparing the result checks the sorting as well as the set of
// names.
std::vector<std::string> NamesOf(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const DirEntry& e : entries) out.push_back(e.name);
  return out;
}

TEST(Listing, SortedWithoutRegardToCaseAndKindsTold) {
  TempPrefix tp;
  tp.File("drive_c/T/banana.txt");
  tp.File("drive_c/T/Apple.txt");
  tp.File("drive_c/T/cherry");
  tp.Dir("drive_c/T/Basket");
  tp.Dir("drive_c/T/_under");
  tp.Link("drive_c/T/ToFile", "banana.txt");
  tp.Link("drive_c/T/ToDir", "Basket");
  tp.Link("drive_c/T/Dangling", "gone");
  ASSERT_EQ(mkfifo(tp.Host("drive_c/T/pipe").c_str(), 0600), 0);
  auto disk = tp.OpenDisk();
  const auto entries = disk->List("c:\\t");
  // "_under" comes first because names compare as lower case: "_" is 0x5F, below "a" (0x61) but
  // above "A" (0x41). Folding to upper case would put it last.
  EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"_under", "Apple.txt", "banana.txt", "Basket",
                                                        "cherry", "Dangling", "pipe", "ToDir", "ToFile"}));
  const std::map<std::string, EntryKind> kinds = {
      {"_under", EntryKind::kDirectory},  {"Apple.txt", EntryKind::kFile},
      {"banana.txt", EntryKind::kFile},   {"Basket", EntryKind::kDirectory},
      {"cherry", EntryKind::kFile},       {"Dangling", EntryKind::kBrokenLink},
      {"pipe", EntryKind::kOther},        {"ToDir", EntryKind::kLinkToDir},
      {"ToFile", EntryKind::kLinkToFile},
  };
  // at() throws for a name missing from the map, so an unexpected entry fails the test too.
  for (const DirEntry& e : entries) EXPECT_EQ(e.kind, kinds.at(e.name)) << e.name;

  using V = std::vector<std::string>;
  // Subdirectories and Files split the nine entries three to six: a link to a folder goes with the
  // folders, while a broken link and a fifo go with the files.
  EXPECT_EQ(disk->Subdirectories("C:\\T"), (V{"_under", "Basket", "ToDir"}));
  EXPECT_EQ(disk->Files("C:\\T", "*.*"),
            (V{"Apple.txt", "banana.txt", "cherry", "Dangling", "pipe", "ToFile"}));
  EXPECT_EQ(disk->Files("C:\\T", "*.TXT"), (V{"Apple.txt", "banana.txt"}));
  // A semicolon separates patterns, and the matches come in listing order.
  EXPECT_EQ(disk->Files("C:\\T", "a*;c*"), (V{"Apple.txt", "cherry"}));
  // "*." matches the names without a dot, whereas "*.*" above takes names with or without one.
  EXPECT_EQ(disk->Files("C:\\T", "*."), (V{"cherry", "Dangling", "pipe", "ToFile"}));

  // Files count for FindFile: regular files and links to files, not folders, fifos or
  // broken links.
  EXPECT_EQ(disk->FindFile("C:\\T\\APPLE.TXT"), "Apple.txt");
  // The answer is the link's own name as stored, not the name of its target.
  EXPECT_EQ(disk->FindFile("C:\\T\\tofile"), "ToFile");
  EXPECT_FALSE(disk->FindFile("C:\\T\\Basket"));
  EXPECT_FALSE(disk->FindFile("C:\\T\\ToDir"));
  EXPECT_FALSE(disk->FindFile("C:\\T\\pipe"));
  EXPECT_FALSE(disk->FindFile("C:\\T\\Dangling"));
  EXPECT_FALSE(disk->FindFile("C:\\T"));
  EXPECT_TRUE(disk->DirExists("C:\\T\\TODIR"));
  EXPECT_FALSE(disk->DirExists("C:\\T\\Apple.txt"));

  EXPECT_EQ(ErrorOf([&] { disk->List("C:\\T\\Apple.txt"); }), 76);
  EXPECT_EQ(ErrorOf([&] { disk->List("C:\\Nope"); }), 76);
  // An empty folder gives an empty list and no error, unlike the file and the missing folder
  // above, which both give 76.
  EXPECT_TRUE(disk->List("C:\\T\\_under").empty());
}

// Names that agree in their first 8 or 16 bytes, or differ only past them, in case or in length,
// come in the order of a whole-name compare.
TEST(Listing, NamesThatShareLongBeginningsInOrder) {
  TempPrefix tp;
  std::vector<std::string> names = {"abcdefghijklmnop",
                                    "ABCDEFGHIJKLMNOPq",
                                    "abcdefghijklmnopQ",
                                    "abcdefghijklmnopq",
                                    "abcdefghijklmnopqrstuvwxyz1",
                                    "abcdefghijklmnopqrstuvwxyz0",
                                    "abcdefgh",
                                    "ABCDEFGH_",
                                    "abcdefgh~",
                                    "abcdefg",
                                    "abcdefghijklmno",
                                    "abcdefghijklmnoP",
                                    "Äbcdefghijklmnopz",
                                    "äbcdefghijklmnopy",
                                    "a",
                                    "A",
                                    "b"};
  for (const std::string& n : names) tp.File("drive_c/L/" + n);
  // The expected order comes from LessNoCase itself, so this checks that List agrees with it.
  // std::sort promises no order among equals, so LessNoCase must also rank names that differ only
  // in case, such as "a" and "A", or the result would not be fixed.
  std::sort(names.begin(), names.end(),
            [](const std::string& x, const std::string& y) { return LessNoCase(x, y); });
  EXPECT_EQ(NamesOf(tp.OpenDisk()->List("C:\\L")), names);
}

TEST(Listing, HiddenAndSystemFilesAreFound) {
  TempPrefix tp;
  tp.File("drive_c/.hidden");
  tp.File("drive_c/sys.bin");
  // 0x6 is the DOS hidden bit (0x2) plus the system bit (0x4).
  tp.SetDosAttrib("drive_c/sys.bin", "0x6");
  auto disk = tp.OpenDisk();
  EXPECT_EQ(disk->FindFile("C:\\.HIDDEN"), ".hidden");
  EXPECT_TRUE(disk->FileExists("C:\\SYS.BIN"));
}

TEST(Listing, LinkToAFolderOutsideTheTree) {
  TempPrefix tp;
  tp.File("outside/keep.txt", "precious");
  tp.Dir("outside/Deeper");
  tp.Link("drive_c/T/Elsewhere", tp.Host("outside"));
  auto disk = tp.OpenDisk();

  const auto entries = disk->List("C:\\T");
  // Has to be an ASSERT, since entries[0] is read next.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].ListsAsDirectory());
  EXPECT_TRUE(entries[0].IsLink());
  EXPECT_EQ(disk->Subdirectories("C:\\T"), std::vector<std::string>{"Elsewhere"});
  EXPECT_TRUE(disk->Files("C:\\T", "*.*").empty());
  EXPECT_FALSE(disk->FileExists("C:\\T\\Elsewhere"));

  // Panes may enter it.
  EXPECT_EQ(disk->ExistingDir("c:\\t\\elsewhere\\deeper"), "C:\\T\\Elsewhere\\Deeper");
  EXPECT_EQ(disk->Files("C:\\T\\Elsewhere", "*.*"), std::vector<std::string>{"keep.txt"});

  const FileInfo info = disk->Info("C:\\T\\Elsewhere");
  EXPECT_EQ(info.kind, EntryKind::kLinkToDir);
  // Only the directory bit is compared, which leaves the other attributes open.
  EXPECT_EQ(info.attributes & kDirectory, unsigned(kDirectory));

  // Removing it removes the link, never what it leads to.
  const auto outside = tp.Snap("outside");
  // The refused RmDir must leave the link in place, because RemoveFile needs it on the next line.
  EXPECT_EQ(ErrorOf([&] { disk->RmDir("C:\\T\\Elsewhere"); }), 76);
  disk->RemoveFile("C:\\T\\Elsewhere");
  EXPECT_FALSE(tp.Exists("drive_c/T/Elsewhere"));
  EXPECT_EQ(tp.Snap("outside"), outside);
  EXPECT_EQ(tp.Read("outside/keep.txt"), "precious");
}

TEST(Listing, InfoOfFilesAndFolders) {
  TempPrefix tp;
  // More than 16 bits can hold: a size cut to 16 bits would show as 4464.
  tp.FileOfSize("drive_c/big.bin", 70000);
  const auto when = FileTime(std::chrono::seconds(1000000000));
  // Set after the file is written, since writing would stamp it with the current time.
  tp.SetMTime("drive_c/big.bin", when);
  tp.Dir("drive_c/D");
  auto disk = tp.OpenDisk();
  const FileInfo f = disk->Info("C:\\BIG.BIN");
  EXPECT_EQ(f.size, 70000u);
  EXPECT_EQ(f.modified, when);
  EXPECT_EQ(f.kind, EntryKind::kFile);
  // A file with no DOS attributes stored for it reports the archive bit alone.
  EXPECT_EQ(f.attributes, unsigned(kArchive));
  const FileInfo d = disk->Info("C:\\d");
  EXPECT_EQ(d.size, 0u);
  EXPECT_EQ(d.kind, EntryKind::kDirectory);
  EXPECT_EQ(disk->Info("C:\\").kind, EntryKind::kDirectory);
  // Info on a missing name gives 53, where List on a missing folder gives 76.
  EXPECT_EQ(ErrorOf([&] { disk->Info("C:\\none"); }), 53);
}

TEST(Listing, UnreadableFolderIsReported) {
  TempPrefix tp;
  tp.File("drive_c/T/a.txt");
  FaultOps ops;
  auto disk = tp.OpenDisk(ops);
  // Armed only after OpenDisk, so that opening the disk cannot use up the failure.
  ops.Fail(HostCall::kListDir, EACCES);
  EXPECT_EQ(ErrorOf([&] { disk->List("C:\\T"); }), 70);
  // The fault hits one call only. The failed read must not be remembered as an empty folder, so
  // the next query succeeds.
  EXPECT_EQ(disk->Files("C:\\T", "*.*"), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace zx::dosfs

namespace zx::dosfs {
namespace {

TEST(Listing, AnUnchangedFolderIsListedAgainWithoutReadingItButChangesShow) {
  TempPrefix tp;
  tp.File("drive_c/T/a.txt");
  tp.Dir("drive_c/elsewhere");
  tp.Link("drive_c/T/link", tp.Host("drive_c/elsewhere"));
  // Written long ago, so that the folder's stamps can be trusted and a change shows in them.
  tp.SetMTime("drive_c/T", FileTime(std::chrono::seconds(1'000'000'000)));
  FaultOps ops;
  ops.FreezeClock();
  // With the clock frozen, the disk sees exactly the time set here, however slowly the test runs.
  ops.AdvanceClock(std::chrono::seconds(3));
  auto disk = tp.OpenDisk(ops);
  ASSERT_EQ(disk->List("C:\\T").size(), 2u);
  // Taken as a baseline after the first listing, so only reads made by later queries count.
  const int reads = ops.Calls(HostCall::kListDir);
  EXPECT_EQ(disk->Subdirectories("C:\\T"), std::vector<std::string>{"link"});
  EXPECT_EQ(ops.Calls(HostCall::kListDir), reads);
  // Where the link leads changes without the folder changing.
  ::rmdir(tp.Host("drive_c/elsewhere").c_str());
  // The folder "elsewhere" lies beside T, so T's own stamps stay as they were. A kept listing must
  // still look at the link's target again: "link" moves from Subdirectories to Files.
  tp.File("drive_c/elsewhere", "now a file");
  EXPECT_EQ(disk->Files("C:\\T", "*.*"), (std::vector<std::string>{"a.txt", "link"}));
  // Another program adds a file.
  tp.File("drive_c/T/b.txt");
  // Creating b.txt updates T's modification time, so the kept names no longer hold and the folder
  // has to be read again.
  EXPECT_EQ(disk->Files("C:\\T", "*.*"), (std::vector<std::string>{"a.txt", "b.txt", "link"}));
}

}  // namespace
}  // namespace zx::dosfs
