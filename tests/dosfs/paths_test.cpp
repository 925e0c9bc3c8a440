#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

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

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tp.Dir("drive_c/DOS");
    tp.Dir("drive_d/Other");
    disk = tp.OpenDisk();
    disk->ChDir("C:\\DOS");
  }
  TempPrefix tp;
  std::unique_ptr<Disk> disk;
};

TEST_F(PathsTest, FullPathForms) {
  struct Case {
    const char* path;
    const char* base;
    const char* full;
  };
  const Case cases[] = {
      {"C:\\A\\B", "", "C:\\A\\B"},
      {"c:/a/b", "", "C:\\a\\b"},  // "/" on input, the case as given
      {"C:X", "", "C:\\DOS\\X"},
      {"C:X", "C:\\Base", "C:\\Base\\X"},
      {"C:X", "D:\\Other", "C:\\DOS\\X"},  // a base on another drive does not count
      {"\\X", "", "C:\\X"},
      {"\\X", "D:\\Other", "D:\\X"},
      {"X", "", "C:\\DOS\\X"},
      {"X", "D:\\Other", "D:\\Other\\X"},
      {".", "", "C:\\DOS"},
      {"..", "", "C:\\"},
      {"..\\Y", "D:\\Other", "D:\\Y"},
      {"C:", "", "C:\\DOS"},
      {"D:", "", "D:\\"},  // never set: the root
      {"C:", "C:\\Base", "C:\\Base"},
      {"C:\\A\\.\\B\\..\\C", "", "C:\\A\\C"},
      {"C:\\A\\\\B\\", "", "C:\\A\\B"},
      {"C:\\", "", "C:\\"},
      {"*.txt", "", "C:\\DOS\\*.txt"},
      {"C:\\A\\...", "", "C:\\A\\..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(disk->FullPath(c.path, c.base), c.full) << c.path << " with base " << c.base;
  }
}

TEST_F(PathsTest, BadNamesAndDotDotPastTheRoot) {
  const std::string longComponent(256, 'a');
  const std::string okComponent(255, 'a');
  std::string longPath = "C:";
  while (longPath.size() <= 4096) longPath += "\\abcdefgh";
  struct Case {
    std::string path;
    int number;
  };
  const Case cases[] = {
      {"", 64},
      {std::string("a\0b", 3), 64},
      {"a\x01"
       "b",
       64},
      {"tab\there", 64},
      {"bad\xff", 64},
      {"\xC0\xAF", 64},      // an overlong "/"
      {"\xED\xA0\x80", 64},  // a surrogate
      {"C:\\" + longComponent, 64},
      {longPath, 64},
      {"C:\\A:B", 64},
      {"1:\\x", 64},
      {"Q:\\x", 68},
      {"q:", 68},
      {"C:\\..", 76},
      {"..\\..\\..", 76},
      {"C:\\A\\..\\..", 76},
      {"C:\\" + okComponent, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { disk->FullPath(c.path); }), c.number) << c.path;
  }
}

TEST_F(PathsTest, ComponentsMatchWithoutRegardToCase) {
  tp.Dir("drive_c/Alpha/Beta");
  tp.File("drive_c/Alpha/Beta/Report.TXT", "r");
  tp.Dir("drive_c/Ärger");
  struct Case {
    const char* dos;
    const char* dir;  // ExistingDir, "" when not a directory
  };
  const Case cases[] = {
      {"c:\\alpha\\BETA", "C:\\Alpha\\Beta"},
      {"C:\\ALPHA\\beta\\", "C:\\Alpha\\Beta"},
      {"c:..\\alpha/beta", "C:\\Alpha\\Beta"},  // relative to C:\\DOS
      {"C:\\ärger", "C:\\Ärger"},
      {"C:\\ÄRGER", "C:\\Ärger"},
      {"C:\\", "C:\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(disk->ExistingDir(c.dos), c.dir) << c.dos;
  EXPECT_EQ(disk->ExistingDir("beta", "C:\\ALPHA"), "C:\\Alpha\\Beta");
  EXPECT_EQ(disk->ToHost("C:\\ALPHA\\beta\\report.txt"), tp.Host("drive_c/Alpha/Beta/Report.TXT"));
  // A missing last component keeps the case it was given.
  EXPECT_EQ(disk->ToHost("C:\\alpha\\New.Txt"), tp.Host("drive_c/Alpha/New.Txt"));
  EXPECT_EQ(disk->FindFile("c:\\alpha\\beta\\REPORT.txt"), "Report.TXT");

  EXPECT_EQ(ErrorOf([&] { disk->ExistingDir("C:\\Alpha\\Nope"); }), 76);
  EXPECT_EQ(ErrorOf([&] { disk->ExistingDir("C:\\Alpha\\Beta\\Report.TXT"); }), 76);
  EXPECT_EQ(ErrorOf([&] { disk->ToHost("C:\\Nope\\x.txt"); }), 76);
  EXPECT_EQ(ErrorOf([&] { disk->ExistingDir("C:\\Alph*"); }), 64);
  EXPECT_EQ(ErrorOf([&] { disk->ToHost("C:\\Alpha\\*.txt"); }), 64);
  EXPECT_FALSE(disk->FindFile("C:\\Alpha\\Beta\\*.TXT"));
}

TEST_F(PathsTest, ExactNameWinsOverOtherSpellings) {
  tp.File("drive_c/readme", "lower");
  tp.File("drive_c/README", "upper");
  EXPECT_EQ(disk->FindFile("C:\\README"), "README");
  EXPECT_EQ(disk->FindFile("C:\\readme"), "readme");
  EXPECT_EQ(disk->FindFile("C:\\ReadMe"), "README");  // the first in byte order
}

TEST_F(PathsTest, UnrepresentableHostNamesShowAsLookAlikesAndNeverResolveRaw) {
  // Names a DOS path cannot spell: a backslash, a colon, a control character, invalid UTF-8,
  // a wildcard.
  tp.File("drive_c/T/x\\y", "impostor");
  tp.File("drive_c/T/a:b", "colon");
  tp.File("drive_c/T/ctl\x01", "control");
  tp.File("drive_c/T/bad\xff", "invalid");
  tp.File("drive_c/T/star*", "star");
  tp.File("drive_c/T/plain.txt", "plain");
  const auto before = tp.Snap("drive_c");

  // Every file is shown, by a look-alike form where its own name cannot be written.
  const std::vector<std::string> shown = {"a\uFF1Ab",  "bad\uF7FF",  "ctl\u2401",
                                          "plain.txt", "star\uFF0A", "x\uFF3Cy"};
  std::vector<std::string> names;
  for (const DirEntry& e : disk->List("C:\\T")) names.push_back(e.name);
  EXPECT_EQ(names, shown);
  EXPECT_EQ(disk->Files("C:\\T", "*.*"), shown);
  // The shown form leads to its own file and no other.
  EXPECT_EQ(disk->FindFile("C:\\T\\x\uFF3Cy"), "x\uFF3Cy");
  EXPECT_EQ(disk->OpenRead("C:\\T\\STAR\uFF0A").Size(), 4u);

  // "C:\T\x\y" names y inside a folder x, which does not exist.
  EXPECT_FALSE(disk->FindFile("C:\\T\\x\\y"));
  EXPECT_EQ(ErrorOf([&] { disk->RemoveFile("C:\\T\\x\\y"); }), 76);
  EXPECT_EQ(ErrorOf([&] { disk->RemoveFile("C:\\T\\X\\Y"); }), 76);
  EXPECT_FALSE(disk->FindFile("C:\\T\\x/y"));
  EXPECT_EQ(ErrorOf([&] { disk->RemoveFile("C:\\T\\a:b"); }), 64);
  EXPECT_EQ(ErrorOf([&] { disk->RemoveFile("C:\\T\\ctl\x01"); }), 64);
  EXPECT_EQ(ErrorOf([&] { disk->RemoveFile("C:\\T\\bad\xff"); }), 64);
  EXPECT_EQ(ErrorOf([&] { disk->RemoveFile("C:\\T\\star*"); }), 64);
  EXPECT_EQ(tp.Snap("drive_c"), before);

  // With a real folder x the path reaches x/y and nothing else.
  tp.File("drive_c/T/x/y", "real");
  EXPECT_EQ(disk->FindFile("C:\\T\\X\\Y"), "y");
  disk->RemoveFile("C:\\T\\x\\y");
  EXPECT_FALSE(tp.Exists("drive_c/T/x/y"));
  EXPECT_EQ(tp.Read("drive_c/T/x\\y"), "impostor");

  EXPECT_FALSE(Disk::IsRepresentable("x\\y"));
  EXPECT_FALSE(Disk::IsRepresentable("a\x7f"));
  EXPECT_FALSE(Disk::IsRepresentable("c1\xc2\x85"));  // U+0085, a C1 control
  EXPECT_TRUE(Disk::IsRepresentable("Ärger & <Söhne> \"1\""));
}

TEST_F(PathsTest, ANameThatHoldsALookAlikeResolvesToItselfAndNothingElse) {
  tp.File("drive_c/T/why?.txt", "mapped");
  tp.File("drive_c/T/why\uFF1F.txt", "literal");
  std::vector<std::string> names;
  for (const DirEntry& e : disk->List("C:\\T")) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"why\uFF1F.txt", "why\uFF1F~1.txt"}));
  const auto read = [&](const std::string& dos) {
    auto f = disk->OpenRead(dos);
    std::string text(f.Size(), '\0');
    f.ReadExactAt(0, text.data(), text.size());
    return text;
  };
  EXPECT_EQ(read("C:\\T\\why\uFF1F.txt"), "literal");
  EXPECT_EQ(read("C:\\T\\WHY\uFF1F~1.TXT"), "mapped");
  disk->RemoveFile("C:\\T\\why\uFF1F~1.txt");
  EXPECT_FALSE(tp.Exists("drive_c/T/why?.txt"));
  EXPECT_EQ(tp.Read("drive_c/T/why\uFF1F.txt"), "literal");
}

TEST_F(PathsTest, ToDosThroughTheLongestRoot) {
  TempPrefix::Options options;
  options.extraDrives = {{'E', "drive_d/Nested"}};
  TempPrefix nested(options);
  nested.Dir("drive_d/Nested/In");
  auto d = nested.OpenDisk();
  EXPECT_EQ(d->ToDos(nested.Host("drive_d/Nested/In")), "E:\\In");
  EXPECT_EQ(d->ToDos(nested.Host("drive_d/Nested")), "E:\\");
  EXPECT_EQ(d->ToDos(nested.Host("drive_d/NestedNot")), "D:\\NestedNot");
  EXPECT_EQ(d->ToDos(nested.Host("drive_c//WINDOWS/./x/..")), "C:\\WINDOWS");
  EXPECT_FALSE(d->ToDos("/nowhere/else"));
  EXPECT_EQ(d->ToDos(nested.Host("drive_c/bad\\name")), "C:\\bad\uFF3Cname");  // its look-alike
  EXPECT_FALSE(d->ToDos("relative/path"));
}

TEST_F(PathsTest, JoinAddsOneSeparator) {
  EXPECT_EQ(Disk::Join("C:\\A", "b"), "C:\\A\\b");
  EXPECT_EQ(Disk::Join("C:\\", "b"), "C:\\b");
  EXPECT_EQ(Disk::Join("C:\\A\\", "b"), "C:\\A\\b");
}

// The case-insensitive lookups keep a directory's names; they must never serve a stale answer.
TEST_F(PathsTest, LookupSeesFilesCreatedAfterAnEarlierLookup) {
  tp.File("drive_c/Fresh/a.txt");
  EXPECT_EQ(disk->FindFile("C:\\Fresh\\A.TXT"), "a.txt");
  EXPECT_FALSE(disk->FindFile("C:\\Fresh\\B.TXT"));
  tp.File("drive_c/Fresh/B.txt");  // by another program, at once
  EXPECT_EQ(disk->FindFile("C:\\Fresh\\b.TXT"), "B.txt");
  unlink(tp.Host("drive_c/Fresh/B.txt").c_str());
  EXPECT_FALSE(disk->FindFile("C:\\Fresh\\b.TXT"));
}

TEST_F(PathsTest, LookupsReuseAListingUntilTheDirectoryChanges) {
  tp.File("drive_c/Old/a.txt");
  // The folder was written long ago, and every change by another program shows in its stamps
  // (within one tick of the kernel's clock it need not, which the cache windows cover).
  int changes = 0;
  auto changedOutside = [&] {
    tp.SetMTime("drive_c/Old", FileTime(std::chrono::seconds(1'000'000'000 + ++changes)));
  };
  changedOutside();
  FaultOps ops;
  ops.FreezeClock();
  ops.AdvanceClock(std::chrono::seconds(3));
  auto d = tp.OpenDisk(ops);
  EXPECT_EQ(d->FindFile("C:\\Old\\A.TXT"), "a.txt");
  const int listings = ops.Calls(HostCall::kListDir);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(d->FindFile("C:\\Old\\A.TXT"), "a.txt");
    EXPECT_FALSE(d->FindFile("C:\\Old\\none.txt"));
  }
  EXPECT_EQ(ops.Calls(HostCall::kListDir), listings);

  // A change through the Disk is written through: found without reading the folder again.
  d->OpenReadWrite("C:\\Old\\New.TXT", true).WriteAt(0, "data", 4);
  EXPECT_EQ(d->FindFile("C:\\Old\\new.txt"), "New.TXT");
  d->RemoveFile("C:\\Old\\NEW.TXT");
  EXPECT_FALSE(d->FindFile("C:\\Old\\new.txt"));
  EXPECT_EQ(ops.Calls(HostCall::kListDir), listings);

  // A change by another program is seen, also when a change through the Disk came after it.
  tp.File("drive_c/Old/Other.txt");
  tp.File("drive_c/Old/gone.txt");
  changedOutside();
  d->RemoveFile("C:\\Old\\gone.txt");  // the exact name: no lookup reads the folder first
  EXPECT_EQ(d->FindFile("C:\\Old\\OTHER.TXT"), "Other.txt");
  rename(tp.Host("drive_c/Old/a.txt").c_str(), tp.Host("drive_c/Old/Moved.txt").c_str());
  changedOutside();
  EXPECT_FALSE(d->FindFile("C:\\Old\\A.TXT"));
  EXPECT_EQ(d->FindFile("C:\\Old\\moved.txt"), "Moved.txt");
}

}  // namespace
}  // namespace zx::dosfs
