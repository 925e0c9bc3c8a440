#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "dosfs_test_util.h"
#include "platform/dosfs/disk.h"
#include "support/fault_ops.h"
#include "support/temp_prefix.h"

namespace zx::dosfs {
namespace {

using test::ErrorOf;
using test::FaultOps;
using test::TempPrefix;

TEST(DefaultPrefix, FromTheEnvironment) {
  struct Case {
    std::optional<std::string> own, xdg, home;
    const char* prefix;  // nullptr: no prefix can be found
  };
  const Case cases[] = {
      {"/p/zx", "/xdg", "/home/u", "/p/zx"},
      {"", "/xdg", "/home/u", "/xdg/zandorix"},  // an empty value counts as unset
      {std::nullopt, "/xdg/", "/home/u", "/xdg/zandorix"},
      {std::nullopt, "relative", "/home/u", "/home/u/.local/share/zandorix"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/zandorix"},
      {std::nullopt, std::nullopt, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    FaultOps ops;
    ops.SetEnv("ZANDORIX_PREFIX", c.own);
    ops.SetEnv("XDG_DATA_HOME", c.xdg);
    ops.SetEnv("HOME", c.home);
    if (c.prefix) {
      EXPECT_EQ(Disk::DefaultPrefix(ops), c.prefix);
    } else {
      EXPECT_EQ(ErrorOf([&] { Disk::DefaultPrefix(ops); }), 76);
    }
  }
  FaultOps ops;
  ops.SetEnv("ZANDORIX_PREFIX", "rel/zx");
  ops.SetCwd("/work/here");
  EXPECT_EQ(Disk::DefaultPrefix(ops), "/work/here/rel/zx");
}

TEST(DriveTable, FirstRunWritesTheDefaults) {
  TempPrefix::Options options;
  options.noTable = true;
  TempPrefix tp(options);
  tp.Dir("home");
  FaultOps ops;
  ops.SetEnv("HOME", tp.Host("home"));
  ops.SetCwd("/");
  const std::string prefix = tp.Host("fresh/zandorix");  // created with its parents
  {
    Disk disk(prefix, ops);
    EXPECT_EQ(disk.DriveTablePath(), prefix + "/drives");
    EXPECT_EQ(disk.DriveLetters(), (std::vector<char>{'C', 'H', 'Z'}));
    EXPECT_EQ(disk.DriveRoot('C'), prefix + "/drive_c");
    EXPECT_EQ(disk.DriveRoot('h'), tp.Host("home"));
    EXPECT_EQ(disk.DriveRoot('Z'), "/");
    EXPECT_TRUE(disk.DirExists("C:\\WINDOWS"));
    EXPECT_EQ(disk.CurrentDrive(), 'Z');  // the host working directory "/" seen as Z:
    EXPECT_EQ(disk.CurrentDir('Z'), "Z:\\");
  }
  const std::string table = tp.Read("fresh/zandorix/drives");
  EXPECT_NE(table.find("\nC: " + prefix + "/drive_c\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\nH: " + tp.Host("home") + "\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\nZ: /\n"), std::string::npos) << table;

  // The user's edits are kept: the table is read, not written, on later runs.
  tp.File("fresh/zandorix/drives", "C: " + prefix + "/drive_c\n");
  Disk again(prefix, ops);
  EXPECT_EQ(again.DriveLetters(), std::vector<char>{'C'});
  EXPECT_EQ(again.CurrentDrive(), 'C');
  EXPECT_EQ(again.CurrentDir('C'), "C:\\");
}

TEST(DriveTable, CommentsBlankAndBadLinesAreIgnored) {
  TempPrefix tp;
  tp.Dir("e folder");
  tp.Dir("f");
  tp.File("drives",
          "; comment\n"
          "# another\n"
          "\n"
          "   \n"
          "C: " +
              tp.DriveC() +
              "\r\n"
              "c: /tmp\n"  // the first line for a letter counts
              "e:\t" +
              tp.Host("e folder") +
              "  \n"
              "F:" +
              tp.Host("f") +
              "/\n"
              "G: relative/path\n"
              "1: /tmp\n"
              "H /tmp\n"
              "garbage\n"
              "I:\n");
  auto disk = tp.OpenDisk();
  EXPECT_EQ(disk->DriveLetters(), (std::vector<char>{'C', 'E', 'F'}));
  EXPECT_EQ(disk->DriveRoot('C'), tp.DriveC());
  EXPECT_EQ(disk->DriveRoot('E'), tp.Host("e folder"));
  EXPECT_EQ(disk->DriveRoot('F'), tp.Host("f"));
}

TEST(Drives, MissingFolderIsADriveWithoutMedium) {
  TempPrefix::Options options;
  options.missingDrive = 'M';
  TempPrefix tp(options);
  auto disk = tp.OpenDisk();
  EXPECT_TRUE(disk->HasDrive('M'));
  EXPECT_FALSE(disk->DriveReady('M'));
  EXPECT_TRUE(disk->DriveReady('C'));
  EXPECT_EQ(ErrorOf([&] { disk->SetCurrentDrive('M'); }), 71);
  EXPECT_EQ(ErrorOf([&] { disk->List("M:\\"); }), 71);
  EXPECT_EQ(ErrorOf([&] { disk->ExistingDir("M:"); }), 71);
  EXPECT_EQ(ErrorOf([&] { disk->FreeBytes('M'); }), 71);
  EXPECT_EQ(ErrorOf([&] { disk->MkDir("M:\\X"); }), 71);
  EXPECT_EQ(disk->FullPath("M:\\X"), "M:\\X");  // lexical work needs no medium
  EXPECT_FALSE(disk->FileExists("M:\\X"));

  EXPECT_FALSE(disk->HasDrive('Q'));
  EXPECT_FALSE(disk->DriveReady('Q'));
  EXPECT_EQ(ErrorOf([&] { disk->SetCurrentDrive('Q'); }), 68);
  EXPECT_EQ(ErrorOf([&] { disk->DriveRoot('Q'); }), 68);
  EXPECT_EQ(ErrorOf([&] { disk->CurrentDir('Q'); }), 68);
  EXPECT_EQ(ErrorOf([&] { disk->FreeBytes('Q'); }), 68);
  EXPECT_EQ(ErrorOf([&] { disk->List("Q:\\"); }), 68);

  // The medium comes: the drive works at once.
  tp.Dir("missing_M");
  EXPECT_TRUE(disk->DriveReady('M'));
  disk->SetCurrentDrive('m');
  EXPECT_EQ(disk->CurrentDrive(), 'M');
}

TEST(Drives, EachDriveHasItsOwnCurrentDirectory) {
  TempPrefix tp;
  tp.Dir("drive_c/A/Sub");
  tp.Dir("drive_d/B");
  FaultOps ops;
  ops.SetCwd("/nowhere/in/the/table");
  auto disk = tp.OpenDisk(ops);
  EXPECT_EQ(disk->CurrentDrive(), 'C');
  EXPECT_EQ(disk->CurrentDir('C'), "C:\\");

  disk->ChDir("c:\\a");
  disk->ChDir("D:\\b");
  EXPECT_EQ(disk->CurrentDrive(), 'C');       // ChDir does not change the drive
  EXPECT_EQ(disk->CurrentDir('C'), "C:\\A");  // in its stored case
  EXPECT_EQ(disk->CurrentDir('d'), "D:\\B");
  EXPECT_EQ(disk->FullPath("x"), "C:\\A\\x");
  EXPECT_EQ(disk->FullPath("D:x"), "D:\\B\\x");

  disk->SetCurrentDrive('D');
  EXPECT_EQ(disk->FullPath("x"), "D:\\B\\x");
  EXPECT_EQ(disk->ExistingDir("C:"), "C:\\A");
  disk->ChDir("C:sub");
  EXPECT_EQ(disk->CurrentDir('C'), "C:\\A\\Sub");
  disk->ChDir("..");
  EXPECT_EQ(disk->CurrentDir('D'), "D:\\");

  EXPECT_EQ(ErrorOf([&] { disk->ChDir("C:\\Missing"); }), 76);
  EXPECT_EQ(disk->CurrentDir('C'), "C:\\A\\Sub");
  EXPECT_EQ(ErrorOf([&] { disk->ChDir(".."); }), 76);  // D:\ has no parent
}

TEST(Drives, StartsInTheHostWorkingDirectory) {
  TempPrefix::Options options;
  options.extraDrives = {{'E', "drive_d/Work"}};
  TempPrefix tp(options);
  tp.Dir("drive_d/Work/Sub");
  FaultOps ops;
  ops.SetCwd(tp.Host("drive_d/Work/Sub"));
  auto disk = tp.OpenDisk(ops);
  EXPECT_EQ(disk->CurrentDrive(), 'E');  // the longest root holding it
  EXPECT_EQ(disk->CurrentDir('E'), "E:\\Sub");
  EXPECT_EQ(disk->FullPath("f.txt"), "E:\\Sub\\f.txt");
}

TEST(Drives, FreeBytesOfTheDriveFolder) {
  TempPrefix tp;
  auto disk = tp.OpenDisk();
  struct statvfs st {};
  ASSERT_EQ(statvfs(tp.DriveC().c_str(), &st), 0);
  const std::uint64_t expected = std::uint64_t(st.f_bavail) * st.f_frsize;
  const std::uint64_t got = disk->FreeBytes('c');
  // Other programs write to the same disk meanwhile; a wrong unit or a 32-bit cut would be far off.
  EXPECT_NEAR(double(got), double(expected), 256.0 * 1024 * 1024);
  FaultOps ops;
  auto failing = tp.OpenDisk(ops);
  ops.Fail(test::HostCall::kStatVfs, EIO);
  EXPECT_EQ(ErrorOf([&] { failing->FreeBytes('C'); }), 57);
}

// The real host, but its listings carry no file types for most entries, as sshfs gives none, and
// come `batch` names at a time, as getdents brings them (0: all at once). One name read can be
// gone before it is asked about, as when another program deletes it meanwhile. `holdAt`, when
// set, holds the reading once that many names are handed over, until one of them has been asked
// about: a look that waits for the whole folder never comes then.
class UntypedOps : public HostOps {
 public:
  explicit UntypedOps(bool overlap, std::size_t batch = 0) : overlap_(overlap), batch_(batch) {}
  bool CallsMayOverlap() const override { return overlap_; }
  int ListDir(const std::string& path, std::vector<RawEntry>& out, const EntryBatch& batch = {}) override {
    std::vector<RawEntry> all;
    const int rc = HostOps::ListDir(path, all);
    for (std::size_t i = 0; i < all.size(); ++i)
      if (i % 3 != 0 || all[i].name == vanishing || all[i].name == failing) all[i].type = DT_UNKNOWN;
    if (!vanishing.empty()) unlink((path + "/" + vanishing).c_str());
    const std::size_t step = batch_ ? batch_ : std::max<std::size_t>(all.size(), 1);
    for (std::size_t from = 0; from < all.size(); from += step) {
      for (std::size_t k = from; k < std::min(all.size(), from + step); ++k) out.push_back(std::move(all[k]));
      if (batch) batch(out, from);
      if (holdAt && from < holdAt && out.size() >= holdAt) {
        std::unique_lock lock(m_);
        heldTillAsked = asked_.wait_for(lock, std::chrono::seconds(30), [this] { return typed > 0; });
      }
    }
    return rc;
  }
  int StatxAt(int dirFd, const std::string& name, int flags, unsigned mask, struct statx& st) override {
    {
      std::lock_guard lock(m_);
      ++typed;
    }
    asked_.notify_all();
    return HostOps::StatxAt(dirFd, name, flags, mask, st);
  }
  std::string vanishing;
  std::string failing;  // never typed by the listing: only a look can tell what it is
  std::size_t holdAt = 0;
  bool heldTillAsked = false;
  int typed = 0;  // with m_

 private:
  bool overlap_;
  std::size_t batch_;
  std::mutex m_;
  std::condition_variable asked_;
};

std::string ListingText(const std::vector<DirEntry>& entries) {
  std::string out;
  for (const DirEntry& e : entries)
    out += e.name + "|" + e.hostName + "|" + std::to_string(int(e.kind)) + "\n";
  return out;
}

std::string Without(std::string listing, const std::string& name) {
  const std::size_t at = listing.find(name + "|");
  listing.erase(at, listing.find('\n', at) - at + 1);
  return listing;
}

TEST(Listing, WithoutFileTypesFromTheHostIsTheSameInEveryWay) {
  TempPrefix tp;
  // Folders too small for workers, enough for two, and enough for all of them; entries of every
  // kind, with case twins among them.
  const struct Folder {
    const char* dir;
    int files;
  } folders[] = {{"Few", 40}, {"Two", 200}, {"Big", 700}};
  for (const Folder& f : folders) {
    const std::string d = std::string("drive_c/") + f.dir + "/";
    for (int i = 0; i < f.files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%03d.txt", (i * 37) % f.files);
      tp.File(d + name);
    }
    for (int i = 0; i < 40; ++i) tp.Dir(d + "dir" + std::to_string(i));
    tp.File(d + "Twin");
    tp.File(d + "twin");
    tp.File(d + "gone.txt");
    tp.Link(d + "to_dir", "dir1");
    tp.Link(d + "to_file", "f001.txt");
    tp.Link(d + "broken", "nothing");
    ASSERT_EQ(mkfifo(tp.Host(d + "pipe").c_str(), 0600), 0);
  }
  for (const Folder& f : folders) {
    const std::string dos = std::string("C:\\") + f.dir;
    const std::string typed = ListingText(tp.OpenDisk()->List(dos));
    ASSERT_NE(typed.find("to_dir|to_dir|"), std::string::npos);
    for (const bool overlap : {false, true}) {
      for (const std::size_t batch : {std::size_t{0}, std::size_t{1}, std::size_t{50}}) {
        SCOPED_TRACE(dos + (overlap ? ", several workers" : ", one after the other") + ", batches of " +
                     std::to_string(batch));
        UntypedOps ops(overlap, batch);
        EXPECT_EQ(ListingText(tp.OpenDisk(ops)->List(dos)), typed);
        EXPECT_EQ(ops.typed > 0, overlap && f.files >= 200)
            << "asked relative to the folder only by workers, where calls may overlap";
      }
      // An entry that goes between reading the folder and asking for its type is left out, and so
      // is one whose look fails.
      UntypedOps untyped(overlap, 50);
      untyped.vanishing = "gone.txt";
      untyped.failing = "f013.txt";
      test::FaultOps ops(untyped);
      if (overlap) ops.AllowOverlap();
      ops.Fail(test::HostCall::kStatxAt, EIO, 1, "/f013.txt")
          .Fail(test::HostCall::kLstat, EIO, 1, "/f013.txt");
      EXPECT_EQ(ListingText(tp.OpenDisk(ops)->List(dos)), Without(Without(typed, "gone.txt"), "f013.txt"))
          << dos << (overlap ? ", several workers" : ", one by one");
      tp.File(std::string("drive_c/") + f.dir + "/gone.txt");
    }
  }
  // The workers start on the first names read, while the rest are still to come.
  UntypedOps ops(true, 50);
  ops.holdAt = 300;
  EXPECT_EQ(ListingText(tp.OpenDisk(ops)->List("C:\\Big")), ListingText(tp.OpenDisk()->List("C:\\Big")));
  EXPECT_TRUE(ops.heldTillAsked);
}

}  // namespace
}  // namespace zx::dosfs
