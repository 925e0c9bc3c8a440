// The companion archiver and extractor as programs: what they write is read by the common tools
// and the other way round; passwords and questions on the terminal; archives that try to escape
// the folder, lie about sizes or are damaged; a full disk.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "support/temp_prefix.h"
#include "tools/companion_util.h"

namespace zx::test {
namespace {

const std::string kPkzip = ZX_PKZIP;
const std::string kPkunzip = ZX_PKUNZIP;

dosfs::FileTime At(long long seconds) { return dosfs::FileTime(std::chrono::seconds(seconds)); }

// Contents, kinds, modes and file times to the second.
TempPrefix::Snapshot Tree(const TempPrefix& p, const std::string& rel) {
  TempPrefix::Snapshot s = p.Snap(rel);
  for (auto& [name, node] : s) node.mtimeNs = node.type == 'f' ? node.mtimeNs / 1000000000 : 0;
  return s;
}

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string LinkTarget(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// As root, a mount namespace of this test process's own: what it mounts goes with it, and no
// other test's mounts reach it.
bool OwnMountNamespace() {
  return ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class CompanionTest : public ::testing::Test {
 protected:
  // A tree with blanks and UTF-8 in its names, an empty folder, a deeper file and fixed times.
  void BuildTree(const std::string& root) {
    p_.File(root + "/a b.txt", "with a blank\n");
    p_.File(root + "/Ünïcode/naïve €.txt", "utf-8\n");
    p_.File(root + "/deep/er/data.bin", TempPrefix::Pattern(300000, 7));
    p_.Dir(root + "/empty");
    long long t = 1600000000;
    for (const char* f : {"/a b.txt", "/Ünïcode/naïve €.txt", "/deep/er/data.bin"})
      p_.SetMTime(root + f, At(t += 3600));
  }
  std::string H(const std::string& rel) const { return p_.Host(rel); }

  TempPrefix p_;
};

// Packed with its folder named, a folder's entries keep that folder's name.
const std::set<std::string> kTreeNames = {
    "src/",      "src/a b.txt",  "src/Ünïcode/",         "src/Ünïcode/naïve €.txt",
    "src/deep/", "src/deep/er/", "src/deep/er/data.bin", "src/empty/"};

TEST_F(CompanionTest, OurArchivesListAndExtractTheSameWithTheCommonTools) {
  BuildTree("src");
  p_.Dir("out");
  RunResult z = RunProgram({kPkzip, "-En", "-p", "-r", H("out/Target"), H("src") + "/*.*"});
  ASSERT_EQ(z.rc, 0) << z.out;
  std::string zip = H("out/Target.ZIP");  // no extension given: .ZIP added
  ASSERT_TRUE(p_.Exists("out/Target.ZIP"));
  EXPECT_EQ(CentralFlags(ReadAll(zip), "src/Ünïcode/naïve €.txt") & 0x0800, 0x0800);  // the UTF-8 flag

  EXPECT_EQ(Lines(RunProgram({"unzip", "-Z1", zip}).out), kTreeNames);
  std::set<std::string> bsd;
  for (std::string n : Lines(RunProgram({"bsdtar", "-tf", zip}).out)) bsd.insert(n);
  EXPECT_EQ(bsd, kTreeNames);
  if (OnPath("7z")) {
    std::set<std::string> seven;
    for (const std::string& l : Lines(RunProgram({"7z", "l", "-slt", zip}).out))
      if (l.rfind("Path = ", 0) == 0 && l != "Path = " + zip) seven.insert(l.substr(7));
    std::set<std::string> want;
    for (std::string n : kTreeNames) {
      if (n.back() == '/') n.pop_back();
      want.insert(n);
    }
    EXPECT_EQ(seven, want);
  }

  ASSERT_EQ(RunProgram({"unzip", "-q", zip, "-d", H("byunzip")}).rc, 0);
  EXPECT_EQ(TempPrefix::Diff(Tree(p_, "src"), Tree(p_, "byunzip/src")), "");
  RunResult u = RunProgram({kPkunzip, "-d", zip, H("byus")});
  ASSERT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(TempPrefix::Diff(Tree(p_, "src"), Tree(p_, "byus/src")), "");
}

TEST_F(CompanionTest, InfoZipArchivesExtractToTheSameTree) {
  BuildTree("src");
  RunResult z = RunProgram({"zip", "-q", "-r", H("theirs.zip"), "."}, H("src"), {"LC_ALL=C.UTF-8"});
  ASSERT_EQ(z.rc, 0) << z.out;
  RunResult u = RunProgram({kPkunzip, "-d", H("theirs.zip"), H("x")});
  ASSERT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(TempPrefix::Diff(Tree(p_, "src"), Tree(p_, "x")), "");
  // Without -d every file lands in the folder itself.
  u = RunProgram({kPkunzip, H("theirs.zip"), H("flat")});
  ASSERT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(p_.Names("flat"), (std::vector<std::string>{"a b.txt", "data.bin", "naïve €.txt"}));
}

// A program put before the archive (a self-extractor), its offsets fixed with zip -A or left as
// they were; bytes before something that only looks like an archive open nothing; a split
// archive is named as one, with the way to join it.
TEST_F(CompanionTest, SelfExtractorsAreReadAndSplitArchivesNamed) {
  BuildTree("src");
  ASSERT_EQ(RunProgram({"zip", "-q", "-r", H("plain.zip"), "."}, H("src"), {"LC_ALL=C.UTF-8"}).rc, 0);
  const std::string stub = TempPrefix::Pattern(5000, 9);
  WriteAll(H("left.zip"), stub + ReadAll(H("plain.zip")));
  WriteAll(H("fixed.zip"), stub + ReadAll(H("plain.zip")));
  ASSERT_EQ(RunProgram({"zip", "-q", "-A", H("fixed.zip")}).rc, 0);
  for (const char* name : {"left", "fixed"}) {
    SCOPED_TRACE(name);
    RunResult u = RunProgram({kPkunzip, "-d", H(std::string(name) + ".zip"), H(name)});
    ASSERT_EQ(u.rc, 0) << u.out;
    EXPECT_EQ(TempPrefix::Diff(Tree(p_, "src"), Tree(p_, name)), "");
  }
  // An end record whose directory is not where the offsets lead.
  std::string fake = stub + std::string("PK\x05\x06\0\0\0\0\1\0\1\0\x2e\0\0\0\x10\0\0\0\0\0", 22);
  WriteAll(H("fake.zip"), fake);
  RunResult u = RunProgram({kPkunzip, H("fake.zip"), H("fake")});
  EXPECT_EQ(u.rc, 2) << u.out;
  EXPECT_EQ(p_.Names("fake"), std::vector<std::string>{});

  ASSERT_EQ(RunProgram({"zip", "-q", "-r", "-s", "100k", H("split.zip"), "."}, H("src")).rc, 0);
  u = RunProgram({kPkunzip, H("split.zip"), H("split")});
  EXPECT_EQ(u.rc, 2) << u.out;
  EXPECT_NE(u.out.find("zip -s 0"), std::string::npos) << u.out;
}

TEST_F(CompanionTest, NamesFollowTheUtf8FlagElseCodePage437AndTheUnicodePathField) {
  WriteAll(H("names.zip"),
           BuildZip({
               {.name = "\x81"
                        "ber.txt",
                .data = "cp437"},                                                 // ü in code page 437
               {.name = "caf\xc3\xa9.txt", .data = "flagged", .utf8Flag = true},  // é, flagged UTF-8
               {.name = "plain.txt",
                .data = "unicode path",
                .extra = UnicodePathField("plain.txt", "r\xc3\xa9sum\xc3\xa9.txt")},
           }));
  RunResult u = RunProgram({kPkunzip, H("names.zip"), H("x")}, {}, {"ZANDORIX_CODEPAGE=", "LC_ALL=C"});
  ASSERT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(p_.Names("x"), (std::vector<std::string>{"café.txt", "résumé.txt", "über.txt"}));
  EXPECT_EQ(p_.Read("x/über.txt"), "cp437");
}

TEST_F(CompanionTest, NamesWithoutTheFlagFollowTheCodePageOfTheLocaleOrTheProgram) {
  // "основная.txt" from a Russian DOS machine; the flagged and the Unicode Path names stay.
  WriteAll(H("ru.zip"), BuildZip({
                            {.name = "\xae\xe1\xad\xae\xa2\xad\xa0\xef.txt", .data = "ru"},
                            {.name = "caf\xc3\xa9.txt", .data = "flagged", .utf8Flag = true},
                            {.name = "plain.txt",
                             .data = "unicode path",
                             .extra = UnicodePathField("plain.txt", "r\xc3\xa9sum\xc3\xa9.txt")},
                        }));
  const std::vector<std::string> russian{"café.txt", "résumé.txt", "основная.txt"};
  struct Case {
    const char* where;
    std::vector<std::string> env;
  } cases[] = {{"ru", {"ZANDORIX_CODEPAGE=", "LC_ALL=", "LC_CTYPE=ru_RU.UTF-8", "LANG=C"}},
               {"program", {"ZANDORIX_CODEPAGE=866", "LC_ALL=C"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    RunResult u = RunProgram({kPkunzip, H("ru.zip"), H(c.where)}, {}, c.env);
    ASSERT_EQ(u.rc, 0) << u.out;
    EXPECT_EQ(p_.Names(c.where), russian);
    EXPECT_EQ(p_.Read(std::string(c.where) + "/основная.txt"), "ru");
  }
}

TEST_F(CompanionTest, NothingIsWrittenOutsideTheFolder) {
  p_.Dir("dest");
  p_.Dir("outside");
  p_.Link("dest/sub", H("outside"));
  WriteAll(H("evil.zip"), BuildZip({
                              {.name = "../up.txt", .data = "x"},
                              {.name = "a/../../up2.txt", .data = "x"},
                              {.name = "/abs.txt", .data = "absolute"},
                              {.name = "C:\\drive.txt", .data = "drive"},
                              {.name = "sub/through-link.txt", .data = "x"},
                              {.name = "link", .data = "/etc/passwd", .unixMode = 0120777},
                              {.name = "ok.txt", .data = "fine"},
                          }));
  TempPrefix::Snapshot outside = p_.Snap("outside");
  RunResult u = RunProgram({kPkunzip, "-d", H("evil.zip"), H("dest")});
  EXPECT_EQ(u.rc, 1) << u.out;  // done, with refusals reported
  EXPECT_EQ(TempPrefix::Diff(outside, p_.Snap("outside")), "");
  EXPECT_FALSE(p_.Exists("up.txt"));
  EXPECT_FALSE(p_.Exists("up2.txt"));
  EXPECT_EQ(p_.Names("dest"), (std::vector<std::string>{"abs.txt", "drive.txt", "ok.txt", "sub"}));
  EXPECT_EQ(p_.Read("dest/abs.txt"), "absolute");
  for (const char* said : {"Refused, the name leads outside the folder: ../up.txt",
                           "Refused, the name leads outside the folder: a/../../up2.txt",
                           "Name made relative to the folder: /abs.txt", "sub is a link or a file",
                           "Link not made (it could lead outside the folder): link -> /etc/passwd"})
    EXPECT_NE(u.out.find(said), std::string::npos) << said << "\n" << u.out;
}

// Links come out as the archive holds them when they can only lead further down; one that goes
// up or names an absolute path is named and left out, and nothing is written through a link.
TEST_F(CompanionTest, LinksThatOnlyGoDownAreMade) {
  p_.Dir("src/lib");
  p_.File("src/lib/libz.so.1", "library");
  p_.Link("src/lib/libz.so", "libz.so.1");
  p_.Link("src/lib/deeper", "../lib");
  ASSERT_EQ(RunProgram({"zip", "-q", "-y", "-r", H("links.zip"), "lib"}, H("src")).rc, 0);
  ASSERT_EQ(RunProgram({kPkzip, "-p", "-r", H("ours.zip"), H("src/lib")}).rc, 0);
  for (const char* made : {"links", "ours"}) {
    SCOPED_TRACE(made);
    const std::string out = std::string("out-") + made;
    RunResult u = RunProgram({kPkunzip, "-d", H(std::string(made) + ".zip"), H(out)});
    EXPECT_EQ(u.rc, 1) << u.out;
    EXPECT_EQ(LinkTarget(H(out + "/lib/libz.so")), "libz.so.1");
    EXPECT_EQ(p_.Read(out + "/lib/libz.so"), "library");
    EXPECT_FALSE(p_.Exists(out + "/lib/deeper"));
    EXPECT_NE(u.out.find("Link not made (it could lead outside the folder): lib/deeper -> ../lib"),
              std::string::npos)
        << u.out;
  }

  WriteAll(H("odd.zip"), BuildZip({
                             {.name = "down", .data = "a/b", .unixMode = 0120777},
                             {.name = "abs", .data = "/tmp", .unixMode = 0120777},
                             {.name = "down/through.txt", .data = "x"},
                             {.name = "empty", .data = "", .unixMode = 0120777},
                         }));
  p_.Dir("odd/a/b");
  RunResult u = RunProgram({kPkunzip, "-d", H("odd.zip"), H("odd")});
  EXPECT_EQ(u.rc, 2) << u.out;  // the link without a target is damaged
  EXPECT_EQ(LinkTarget(H("odd/down")), "a/b");
  EXPECT_EQ(p_.Names("odd/a/b"), std::vector<std::string>{});  // nothing went through the link
  EXPECT_EQ(p_.Names("odd"), (std::vector<std::string>{"a", "down"}));
  for (const char* said : {"abs -> /tmp", "down is a link or a file", "Link not made: empty"})
    EXPECT_NE(u.out.find(said), std::string::npos) << said << "\n" << u.out;
}

TEST_F(CompanionTest, ExistingFilesAreKeptWithoutATerminalAndReplacedOnlyWhenNewerWithN) {
  p_.File("src/old.txt", "archive old");
  p_.File("src/new.txt", "archive new");
  p_.File("src/fresh.txt", "archive fresh");
  p_.SetMTime("src/old.txt", At(1600000000));
  p_.SetMTime("src/new.txt", At(1700000000));
  ASSERT_EQ(RunProgram({kPkzip, H("a.zip"), H("src") + "/*.*"}).rc, 0);
  p_.File("dest/old.txt", "disk newer");
  p_.File("dest/new.txt", "disk older");
  p_.SetMTime("dest/old.txt", At(1650000000));
  p_.SetMTime("dest/new.txt", At(1650000000));

  RunResult u = RunProgram({kPkunzip, H("a.zip"), H("dest")});
  EXPECT_EQ(u.rc, 1);
  EXPECT_NE(u.out.find("Exists, kept: old.txt"), std::string::npos) << u.out;
  EXPECT_EQ(p_.Read("dest/old.txt"), "disk newer");
  EXPECT_EQ(p_.Read("dest/new.txt"), "disk older");
  EXPECT_EQ(p_.Read("dest/fresh.txt"), "archive fresh");

  u = RunProgram({kPkunzip, "-n", H("a.zip"), H("dest")});
  EXPECT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(p_.Read("dest/old.txt"), "disk newer");
  EXPECT_EQ(p_.Read("dest/new.txt"), "archive new");
  EXPECT_EQ(p_.Names("dest"), (std::vector<std::string>{"fresh.txt", "new.txt", "old.txt"}));  // no leftovers

  // A read-only file stays, however old.
  p_.File("dest/new.txt", "read-only on disk");
  p_.SetMTime("dest/new.txt", At(1650000000));
  p_.SetMode("dest/new.txt", 0444);
  u = RunProgram({kPkunzip, "-n", H("a.zip"), H("dest")});
  EXPECT_EQ(u.rc, 1) << u.out;
  EXPECT_NE(u.out.find("Read-only, kept: new.txt"), std::string::npos) << u.out;
  EXPECT_EQ(p_.Read("dest/new.txt"), "read-only on disk");
}

TEST_F(CompanionTest, ExistingFilesAreAskedAboutOnTheTerminal) {
  for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
    p_.File(std::string("src/") + n, std::string("new ") + n);
    p_.File(std::string("dest/") + n, std::string("old ") + n);
  }
  ASSERT_EQ(RunProgram({kPkzip, "-Es", H("a.zip"), H("src") + "/*.TXT"}).rc, 0);
  RunResult u = RunOnTerminal({kPkunzip, "-En", H("a.zip"), H("dest")}, "",
                              {{"a.txt exists. Replace it?", "n"},
                               {"b.txt exists. Replace it?", "r"},
                               {"New name: ", "b2.txt"},
                               {"c.txt exists. Replace it?", "y"},
                               {"d.txt exists. Replace it?", "a"}});
  EXPECT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(p_.Read("dest/a.txt"), "old a.txt");
  EXPECT_EQ(p_.Read("dest/b.txt"), "old b.txt");
  EXPECT_EQ(p_.Read("dest/b2.txt"), "new b.txt");
  EXPECT_EQ(p_.Read("dest/c.txt"), "new c.txt");
  EXPECT_EQ(p_.Read("dest/d.txt"), "new d.txt");
  EXPECT_EQ(p_.Read("dest/e.txt"), "new e.txt");  // "all" asked no more
  EXPECT_EQ(u.out.find("e.txt exists"), std::string::npos);
}

TEST_F(CompanionTest, EncryptedRoundTripWithThePasswordTypedUnseen) {
  BuildTree("src");
  const std::string pw = "s3cret-Word";
  RunResult z = RunOnTerminal({kPkzip, "-s", "-p", "-r", H("enc.zip"), H("src")}, "",
                              {{"Password: ", pw}, {"Re-enter password: ", pw}});
  ASSERT_EQ(z.rc, 0) << z.out;
  EXPECT_EQ(z.out.find(pw), std::string::npos) << "the password was echoed";
  if (OnPath("7z")) {
    std::string info = RunProgram({"7z", "l", "-slt", H("enc.zip")}).out;
    EXPECT_NE(info.find("Method = AES-256 Deflate"), std::string::npos) << info;
  }

  RunResult plain = RunProgram({kPkunzip, "-d", H("enc.zip"), H("nopw")});
  EXPECT_EQ(plain.rc, 1);
  EXPECT_NE(plain.out.find("Encrypted, not extracted (use -s): src/a b.txt"), std::string::npos) << plain.out;
  RunResult wrong =
      RunOnTerminal({kPkunzip, "-d", "-s", H("enc.zip"), H("wrong")}, "", {{"Password: ", "nope"}});
  EXPECT_NE(wrong.out.find("Wrong password"), std::string::npos) << wrong.out;
  EXPECT_FALSE(p_.Exists("wrong/src/a b.txt"));
  RunResult right = RunOnTerminal({kPkunzip, "-d", "-s", H("enc.zip"), H("right")}, "", {{"Password: ", pw}});
  ASSERT_EQ(right.rc, 0) << right.out;
  EXPECT_EQ(TempPrefix::Diff(Tree(p_, "src"), Tree(p_, "right/src")), "");
  // Without a terminal there is no password to ask for.
  EXPECT_EQ(RunProgram({kPkzip, "-s", H("x.zip"), H("src")}).rc, 2);
}

// 7-Zip's AES archives of AE-2 entries (their checksum field 0, the authentication code standing
// for it), password "secret": a text it deflated, and noise it stored, as it does with what does
// not compress.
std::string FromHex(const char* hex) {
  std::string bytes;
  for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return bytes;
}

const char kSevenZipAe2Deflated[] =
    "504b03043300010063008318225800000000970000005604000007000b006165322e7478740199070002004145030800"
    "633d3462fd91f03e3054163f45bdc80156436c830b81636d84296f4bd75d2cf2204d7cb68335c8072995f85d1e35b1f7"
    "f8af38fedfb62c010f42659d6bec58c17bfdfde0818d9f6d75175b376779dd58f147f96dcbb3fe2fc303c67882d5d97a"
    "ac8de8165e05f96961a0d673b81b5be7d56ff621bc17a14d0a4d6eca48e85811df1415412bb95c2ad29a4fb777ede923"
    "1a8fe657a442d3504b01023f033300010063008318225800000000970000005604000007002f000000000000002080a4"
    "81000000006165322e7478740a002000000000000100180080c04858283dda0100000000000000000000000000000000"
    "0199070002004145030800504b0506000000000100010064000000c70000000000";

const char kSevenZipAe2Stored[] =
    "504b03043300010063008318225800000000e4000000c800000009000b006e6f6973652e62696e019907000200414503"
    "000021fb3b775b3237e189ca64e0fbf41e9d630ab935cfdb6c32feecefb5047c74017bd5fd7c0e5adcbc234bb25b99ac"
    "ba796b39c2ca1f1de6f8970bed24e84a0574885631b6daa67563a7c210a5c933a4baa8779013df50d07445db56e7f731"
    "1de76c2c074f5046f34d11b022761146467934f0ffce4d0375f4014ead791a12ca85caf284a2141713f732663e9896b2"
    "11cf4191b2fbcb2e8fb2ec9ac59b8df7984adca2dad60c5b831c79f7bec5939e8f7dfeaf12f96bcf662cb408516b4f9a"
    "631dd874643a81b2b54807363c556e2af06a0faa25af86e9a3ef9c9f3aeaa310fbb3deacb766504b01023f0333000100"
    "63008318225800000000e4000000c800000009002f000000000000002080a481000000006e6f6973652e62696e0a0020"
    "00000000000100180080c04858283dda01000000000000000000000000000000000199070002004145030000504b0506"
    "000000000100010066000000160100000000";

TEST_F(CompanionTest, AesEntriesWithoutAChecksumAreReadAndStillAuthenticated) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " of the AE-2 fixture\n";
  std::string noise;
  for (std::uint32_t x = 2463534242u; noise.size() < 200;) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise += static_cast<char>(x & 0xFF);
  }
  struct Fixture {
    const char* what;
    std::string archive, name, content;
  } fixtures[] = {{"deflated", FromHex(kSevenZipAe2Deflated), "ae2.txt", text},
                  {"stored", FromHex(kSevenZipAe2Stored), "noise.bin", noise}};
  int n = 0;
  for (const Fixture& f : fixtures) {
    // The last 10 bytes of the entry's data are its authentication code; the data ends where
    // the central directory begins.
    const std::size_t central = f.archive.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    struct Case {
      const char* what;
      std::size_t flip;  // the byte changed; 0 for none
      const char* password;
      int rc;
      const char* said;
    } cases[] = {
        {"as made", 0, "secret", 0, "Inflating: "},
        {"wrong password", 0, "nope", 1, "Wrong password"},
        {"data changed", central - 60, "secret", 2, "damaged"},
        {"authentication code changed", central - 3, "secret", 2, "damaged"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.what) + ", " + c.what);
      std::string bytes = f.archive;
      if (c.flip) bytes[c.flip] = static_cast<char>(bytes[c.flip] ^ 1);
      WriteAll(H("ae2.zip"), bytes);
      const std::string dest = "x" + std::to_string(n++);
      p_.Dir(dest);
      RunResult u = RunOnTerminal({kPkunzip, "-s", H("ae2.zip"), H(dest)}, "", {{"Password: ", c.password}});
      EXPECT_EQ(u.rc, c.rc) << u.out;
      EXPECT_NE(u.out.find(c.said), std::string::npos) << u.out;
      if (c.rc == 0) EXPECT_EQ(p_.Read(dest + "/" + f.name), f.content);
      else EXPECT_EQ(p_.Names(dest), std::vector<std::string>{});  // neither the file nor a part of it
    }
  }
}

// Run by the file manager in its own terminal, which takes the screen back at once, a run that
// went wrong waits for a key so that its messages can be read; one that went well does not.
TEST_F(CompanionTest, InTheFileManagersTerminalAFailureWaitsForAKey) {
  p_.File("src/t.txt", "text");
  ASSERT_EQ(RunProgram({kPkzip, H("ok.zip"), H("src/t.txt")}).rc, 0);
  RunResult u =
      RunOnTerminal({"/usr/bin/env", "ZANDORIX_WINDOW_STYLE=maximized", kPkunzip, H("missing.zip"), H("x")},
                    "", {{"Press any key to go back", "k"}});
  EXPECT_EQ(u.rc, 2) << u.out;
  EXPECT_NE(u.out.find("missing.zip"), std::string::npos) << u.out;
  EXPECT_NE(u.out.find("Press any key"), std::string::npos) << u.out;
  u = RunOnTerminal({"/usr/bin/env", "ZANDORIX_WINDOW_STYLE=maximized", kPkunzip, H("ok.zip"), H("y")}, "",
                    {});
  EXPECT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(u.out.find("Press any key"), std::string::npos) << u.out;
}

// Started from the file manager with a display nobody sees (offscreen, as the tests run), the
// companions show no window to wait on: they end as they would without a terminal.
TEST_F(CompanionTest, WithADisplayNobodySeesNothingWaitsOnAWindow) {
  p_.File("src/t.txt", "text");
  ASSERT_EQ(RunProgram({kPkzip, H("ok.zip"), H("src/t.txt")}).rc, 0);
  const std::vector<std::string> env{"ZANDORIX_WINDOW_STYLE=maximized", "DISPLAY=:0",
                                     "QT_QPA_PLATFORM=offscreen"};
  RunResult u = RunProgram({kPkunzip, "-s", H("ok.zip"), H("x")}, {}, env);
  EXPECT_EQ(u.rc, 2) << u.out;
  EXPECT_NE(u.out.find("needs a password"), std::string::npos) << u.out;
  u = RunProgram({kPkunzip, H("missing.zip"), H("x")}, {}, env);
  EXPECT_EQ(u.rc, 2) << u.out;
}

TEST_F(CompanionTest, TraditionallyEncryptedArchivesAreRead) {
  p_.File("src/t.txt", "old-style");
  ASSERT_EQ(RunProgram({"zip", "-q", "-P", "pw", H("trad.zip"), "t.txt"}, H("src")).rc, 0);
  RunResult u = RunOnTerminal({kPkunzip, "-s", H("trad.zip"), H("x")}, "", {{"Password: ", "pw"}});
  ASSERT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(p_.Read("x/t.txt"), "old-style");
}

// LZMA entries as Python writes them (with an end marker) and as 7-Zip does (without one, or
// encrypted); a damaged stream or checksum leaves nothing behind.
TEST_F(CompanionTest, LzmaEntriesOfOtherToolsAreRead) {
  const std::string text = TempPrefix::Pattern(300000, 5);
  p_.File("src/text.txt", text);
  p_.File("src/empty.txt", "");
  // damage: 0 none, 1 a byte of the stream, 2 the checksum in both headers.
  const char* script = R"(import sys, zipfile, struct
path, damage = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, 'w', compression=zipfile.ZIP_LZMA) as z:
    z.write(sys.argv[3], 'text.txt')
    z.write(sys.argv[4], 'empty.txt')
d = bytearray(open(path, 'rb').read())
local = d.find(b'PK\x03\x04')
n, m = struct.unpack_from('<HH', d, local + 26)
start = local + 30 + n + m
if damage == 1: d[start + 200] ^= 0x55
if damage == 2:
    central = d.find(b'PK\x01\x02')
    for at in (local + 14, central + 16): d[at] ^= 1
open(path, 'wb').write(bytes(d))
)";
  struct Case {
    const char* what;
    int damage;
    int rc;
    const char* said;
  } cases[] = {{"as made", 0, 0, "Inflating: text.txt"},
               {"stream damaged", 1, 2, "damaged"},
               {"checksum damaged", 2, 2, "damaged: the checksum"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dest = std::string("py") + std::to_string(c.damage);
    ASSERT_EQ(RunProgram({"python3", "-c", script, H("py.zip"), std::to_string(c.damage), H("src/text.txt"),
                          H("src/empty.txt")})
                  .rc,
              0);
    p_.Dir(dest);
    RunResult u = RunProgram({kPkunzip, H("py.zip"), H(dest)});
    EXPECT_EQ(u.rc, c.rc) << u.out;
    EXPECT_NE(u.out.find(c.said), std::string::npos) << u.out;
    if (c.rc == 0) {
      EXPECT_EQ(p_.Read(dest + "/text.txt"), text);
      EXPECT_EQ(p_.Read(dest + "/empty.txt"), "");
    } else {
      EXPECT_EQ(p_.Names(dest), std::vector<std::string>{"empty.txt"});  // no part of text.txt
    }
  }
  if (!OnPath("7z")) return;
  ASSERT_EQ(RunProgram({"7z", "a", "-tzip", "-mm=LZMA", H("seven.zip"), "text.txt"}, H("src")).rc, 0);
  RunResult u = RunProgram({kPkunzip, H("seven.zip"), H("seven")});
  ASSERT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(p_.Read("seven/text.txt"), text);
  ASSERT_EQ(
      RunProgram({"7z", "a", "-tzip", "-mm=LZMA", "-mem=AES256", "-pS3cret", H("sevenaes.zip"), "text.txt"},
                 H("src"))
          .rc,
      0);
  u = RunOnTerminal({kPkunzip, "-s", H("sevenaes.zip"), H("sevenaes")}, "", {{"Password: ", "S3cret"}});
  ASSERT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(p_.Read("sevenaes/text.txt"), text);
}

TEST_F(CompanionTest, DamagedArchivesLeaveNoFileBehind) {
  std::string big(1 << 20, 'z');
  struct Case {
    const char* what;
    RawEntry entry;
    const char* said;
  } cases[] = {
      {"bad checksum", {.name = "crc.txt", .data = "some data", .badCrc = true}, "damaged"},
      {"longer than declared",
       {.name = "lies.txt", .data = big, .deflate = true, .declaredSize = 1000},
       "longer than the size"},
      {"broken stream",
       {.name = "broken.txt", .data = TempPrefix::Pattern(200000, 3), .deflate = true, .damageStream = true},
       "damaged"},
      {"huge declared size",
       {.name = "huge.txt", .data = "tiny", .deflate = true, .declaredSize = 0xFFFFFFF0},
       "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(H("bad.zip"), BuildZip({c.entry}));
    p_.Dir("dest");
    RunResult u = RunProgram({kPkunzip, H("bad.zip"), H("dest")});
    EXPECT_EQ(u.rc, 2) << u.out;
    EXPECT_NE(u.out.find(c.said), std::string::npos) << u.out;
    EXPECT_EQ(p_.Names("dest"), std::vector<std::string>{});  // neither the file nor a part of it
  }
}

// In order, one file after another; and with several workers writing at once. The small disk is
// a tmpfs in a mount namespace of this test's own, so that no other test's mounts, nor ours left
// behind, meet; and of small pages only, so that its room does not hang on whether the machine
// has huge pages to spare at that moment.
TEST_F(CompanionTest, AFullDiskStopsExtractionAboveTheMargin) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "needs root and a mount namespace to mount a small tmpfs";
  struct Case {
    const char* what;
    int files;
    std::uint64_t size;
    std::vector<std::string> switches;
  } cases[] = {{"in order", 12, 1u << 20, {"-En"}}, {"by several workers", 48, 256u << 10, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p_.Dir("small");
    ASSERT_EQ(::mount("tmpfs", H("small").c_str(), "tmpfs", 0, "size=8m,huge=never"), 0)
        << std::strerror(errno);
    std::vector<RawEntry> entries;
    for (int i = 0; i < c.files; ++i)
      entries.push_back(
          {.name = "f" + std::to_string(10 + i) + ".bin", .data = std::string(c.size, 'a'), .deflate = true});
    entries.push_back({.name = "zz-bomb.bin", .data = std::string(16 << 20, '\0'), .deflate = true});
    WriteAll(H("bomb.zip"), BuildZip(entries));
    std::vector<std::string> argv{kPkunzip};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    argv.push_back(H("bomb.zip"));
    argv.push_back(H("small"));
    RunResult u = RunProgram(argv);
    std::uint64_t written = 0;
    for (const std::string& n : p_.Names("small")) {
      EXPECT_EQ(n.rfind(".zx-", 0), std::string::npos) << "a temporary file was left: " << n;
      EXPECT_EQ(p_.Read("small/" + n).size(), c.size) << n;  // whole files only
      written += c.size;
    }
    ::umount2(H("small").c_str(), MNT_DETACH);
    EXPECT_EQ(u.rc, 2) << u.out;
    EXPECT_LT(written, 8u << 20);
    EXPECT_GT(written, 4u << 20);  // it went on as long as there was room
  }
}

TEST_F(CompanionTest, PkzipSwitches) {
  p_.File("src/top.txt", TempPrefix::Pattern(20000, 1));
  p_.File("src/top.doc", "doc");
  p_.File("src/sub/inner.txt", "inner");
  p_.SetMTime("src/top.txt", At(1500000000));
  struct Case {
    std::vector<std::string> switches;
    const char* target;
    std::set<std::string> names;
    const char* method;  // as zipinfo shows it for top.txt
  } cases[] = {
      {{"-Ex", "-p", "-r"},
       "x",
       {"src/", "src/top.txt", "src/top.doc", "src/sub/", "src/sub/inner.txt"},
       "defX"},
      {{"-En", "-r"}, "n.zip", {"top.txt", "top.doc", "inner.txt"}, "defN"},
      {{"-Ef"}, "f", {"top.txt", "top.doc"}, "defF"},
      {{"-Es"}, "s", {"top.txt", "top.doc"}, "defF"},  // the format's flags know no faster
      {{"-E0"}, "store.arc", {"top.txt", "top.doc"}, "stor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::vector<std::string> argv{kPkzip};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    argv.push_back(H(std::string("out/") + c.target));
    argv.push_back(H("src") + "/*.*");
    p_.Dir("out");
    ASSERT_EQ(RunProgram(argv).rc, 0);
    std::string zip = H(std::string("out/") + c.target +
                        (std::string(c.target).find('.') == std::string::npos ? ".ZIP" : ""));
    EXPECT_EQ(Lines(RunProgram({"unzip", "-Z1", zip}).out), c.names);
    std::string info =
        RunProgram({"unzip", "-Z", zip, c.names.count("top.txt") ? "top.txt" : "src/top.txt"}).out;
    EXPECT_NE(info.find(c.method), std::string::npos) << info;
  }
  // A DOS mask picks the files; -u adds only what is new or newer.
  ASSERT_EQ(RunProgram({kPkzip, H("out/m"), H("src") + "/*.TXT"}).rc, 0);
  EXPECT_EQ(Lines(RunProgram({"unzip", "-Z1", H("out/m.ZIP")}).out), std::set<std::string>{"top.txt"});
  p_.SetMTime("src/top.doc", At(1500000000));
  ASSERT_EQ(RunProgram({kPkzip, H("out/m"), H("src") + "/*.doc"}).rc, 0);
  p_.File("src/top.doc", "changed");
  p_.SetMTime("src/top.doc", At(1400000000));  // older than the stored one
  p_.File("src/top.txt", "changed too");
  p_.SetMTime("src/top.txt", At(1600000000));  // newer
  RunResult upd = RunProgram({kPkzip, "-u", H("out/m"), H("src") + "/*.*"});
  ASSERT_EQ(upd.rc, 0) << upd.out;
  EXPECT_EQ(RunProgram({"unzip", "-p", H("out/m.ZIP"), "top.txt"}).out, "changed too");
  EXPECT_EQ(RunProgram({"unzip", "-p", H("out/m.ZIP"), "top.doc"}).out, "doc");
}

TEST_F(CompanionTest, AReadOnlyArchiveIsNotChanged) {
  p_.File("src/a.txt", "a");
  p_.File("src/b.txt", "b");
  ASSERT_EQ(RunProgram({kPkzip, H("arc.zip"), H("src/a.txt")}).rc, 0);
  p_.SetMode("arc.zip", 0444);
  const std::string before = ReadAll(H("arc.zip"));
  RunResult z = RunProgram({kPkzip, H("arc.zip"), H("src/b.txt")});
  EXPECT_EQ(z.rc, 2) << z.out;
  EXPECT_NE(z.out.find("read-only"), std::string::npos) << z.out;
  EXPECT_EQ(ReadAll(H("arc.zip")), before);
}

TEST_F(CompanionTest, PkunzipOrderEchoAndOldSwitches) {
  p_.File("src/b.txt", std::string(300, 'b'));
  p_.File("src/a.txt", std::string(200, 'a'));
  p_.File("src/c.txt", std::string(100, 'c'));
  p_.SetMTime("src/c.txt", At(1500000000));
  p_.SetMTime("src/a.txt", At(1600000000));
  p_.SetMTime("src/b.txt", At(1700000000));
  ASSERT_EQ(
      RunProgram({kPkzip, "-E0", H("o.zip"), H("src") + "/b.txt", H("src") + "/a.txt", H("src") + "/c.txt"})
          .rc,
      0);
  struct Case {
    const char* order;
    const char* want;
  } cases[] = {{"-Ed", "cab"}, {"-En", "abc"}, {"-Es", "cab"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    std::string dest = H(std::string("x") + c.order);
    RunResult u =
        RunProgram({kPkunzip, c.order, "-^", "-3", "-+", "--", "-)", H("o.zip"), "*.*", dest + "/"});
    ASSERT_EQ(u.rc, 0) << u.out;
    EXPECT_NE(u.out.find(std::string("PKUNZIP ") + c.order + " -^ -3"), std::string::npos) << u.out;
    std::string order;
    for (std::size_t at = 0; (at = u.out.find("Inflating: ", at)) != std::string::npos; at += 11)
      order += u.out[at + 11];
    EXPECT_EQ(order, c.want);
  }
  RunResult help = RunProgram({kPkunzip, "-h"});
  EXPECT_NE(help.out.find("-3 -+ -- -)  accepted"), std::string::npos);
  // Masks pick what is extracted.
  ASSERT_EQ(RunProgram({kPkunzip, H("o.zip"), "A.*", "c.txt", H("m")}).rc, 0);
  EXPECT_EQ(p_.Names("m"), (std::vector<std::string>{"a.txt", "c.txt"}));
  // A mask that matches nothing is said, and the run does not end as a success: a second
  // archive that is not there is taken as such a mask.
  struct Unmatched {
    std::vector<std::string> words;
    std::vector<std::string> extracted;
    const char* said;
  } unmatched[] = {{{"*.doc"}, {}, "No file in the archive matches *.doc"},
                   {{"*.doc", "b.*"}, {"b.txt"}, "No file in the archive matches *.doc"},
                   {{H("missing.zip")}, {}, "No file in the archive matches "}};
  int n = 0;
  for (const Unmatched& c : unmatched) {
    SCOPED_TRACE(c.words[0]);
    std::string dest = "u" + std::to_string(n++);
    std::vector<std::string> argv{kPkunzip, H("o.zip")};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    argv.push_back(H(dest) + "/");
    RunResult u = RunProgram(argv);
    EXPECT_EQ(u.rc, 1) << u.out;
    EXPECT_NE(u.out.find(c.said), std::string::npos) << u.out;
    EXPECT_EQ(p_.Names(dest), c.extracted);
  }
}

}  // namespace
}  // namespace zx::test

namespace zx::test {
namespace {

// A terminal that hands the program on and ends at once, as terminals with a server do: the
// companion still waits for the program's own end and passes its exit code on.
TEST_F(CompanionTest, RunsInTheNamedTerminalAndWaitsForTheProgramsEnd) {
  p_.File("term.sh", "#!/bin/sh\n: > \"$0.ran\"\nshift\n(\"$@\" &)\nexit 0\n");
  p_.SetMode("term.sh", 0755);
  p_.File("src/a.txt", "in a terminal");
  const std::vector<std::string> env{"DISPLAY=:0", "ZANDORIX_WINDOW_STYLE=maximized"};
  RunResult z = RunProgram({kPkzip, "--terminal=2", H("term.sh"), "-e", H("t.zip"), H("src")}, "", env);
  EXPECT_EQ(z.rc, 0) << z.out;
  EXPECT_TRUE(p_.Exists("term.sh.ran"));
  EXPECT_EQ(RunProgram({"unzip", "-p", H("t.zip"), "a.txt"}).out, "in a terminal");
  RunResult u = RunProgram({kPkunzip, "--terminal=2", H("term.sh"), "-e", H("missing.zip"), H("x")}, "", env);
  EXPECT_EQ(u.rc, 2) << u.out;
  EXPECT_NE(u.out.find("Can't open"), std::string::npos) << u.out;
}

// A terminal named without a folder is looked for on PATH's absolute entries only: one planted in
// the current folder never runs, whatever "." or an empty entry in PATH says; we run here instead.
TEST_F(CompanionTest, ATerminalIsNeverTakenFromTheCurrentFolder) {
  p_.File("cwd/zx-planted-term", "#!/bin/sh\n: > \"$0.ran\"\nexit 0\n");
  p_.SetMode("cwd/zx-planted-term", 0755);
  p_.File("src/a.txt", "here");
  const char* path = std::getenv("PATH");
  for (const std::string& searched :
       {std::string(".:") + (path ? path : "/usr/bin"), std::string(":/usr/bin")}) {
    SCOPED_TRACE(searched);
    RunResult z = RunProgram({kPkzip, "--terminal=1", "zx-planted-term", H("t.zip"), H("src")}, H("cwd"),
                             {"DISPLAY=:0", "PATH=" + searched});
    EXPECT_EQ(z.rc, 0) << z.out;
    EXPECT_FALSE(p_.Exists("cwd/zx-planted-term.ran"));
    EXPECT_EQ(RunProgram({"unzip", "-p", H("t.zip"), "a.txt"}).out, "here");
  }
}

}  // namespace
}  // namespace zx::test

namespace zx::test {
namespace {

dosfs::FileTime AtNs(long long seconds, long long nanos) {
  return dosfs::FileTime(std::chrono::duration_cast<dosfs::FileTime::duration>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t CurrentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

// Archives made to do harm: each is refused or defused, and the good entries beside it still
// come out.
TEST_F(CompanionTest, HostileArchivesAreRefusedOrDefused) {
  const std::string mb(1 << 20, '\0');
  std::vector<RawEntry> overlapping{{.name = "f0.bin", .data = mb, .deflate = true}};
  for (int i = 1; i < 50; ++i)
    overlapping.push_back({.name = "f" + std::to_string(i) + ".bin", .shareDataOf = 0});
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    int rc;
    std::vector<std::string> names;  // what the folder holds afterwards
    std::vector<std::string> said;
  } cases[] = {
      {"entries that share one stream", overlapping, 2, {}, {"share their data", "nothing extracted"}},
      {"a size its data cannot hold among good entries",
       {{.name = "good1.txt", .data = "one"},
        {.name = "lies.txt", .data = "tiny", .deflate = true, .declaredSize = 0x7FFFFFF0},
        {.name = "lies-stored.txt", .data = "abc", .declaredSize = 5000},
        {.name = "good2.txt", .data = TempPrefix::Pattern(5000, 2), .deflate = true}},
       2,
       {"good1.txt", "good2.txt"},
       {"Not extracted: lies.txt: damaged", "Not extracted: lies-stored.txt: damaged"}},
      {"escape sequences and control characters in names",
       // Made on Unix: the names are taken as the bytes they are.
       {{.name = "a\x1b]0;owned\x07\x1b[2J.txt", .data = "esc", .unixMode = 0100644},
        {.name = "../\x1b[31mred", .data = "up", .unixMode = 0100644},
        {.name = "c1\xc2\x9b"
                 "1m.txt",
         .data = "c1",
         .unixMode = 0100644}},
       1,
       {"a\x1b]0;owned\x07\x1b[2J.txt",
        "c1\xc2\x9b"
        "1m.txt"},
       {"Inflating: a\\x1b]0;owned\\x07\\x1b[2J.txt", "outside the folder: ../\\x1b[31mred",
        "Inflating: c1\\u009b1m.txt"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dest = "dest" + std::to_string(++n);
    WriteAll(H("hostile.zip"), BuildZip(c.entries));
    p_.Dir(dest);
    RunResult u = RunProgram({kPkunzip, H("hostile.zip"), H(dest)});
    EXPECT_EQ(u.rc, c.rc) << u.out;
    EXPECT_EQ(p_.Names(dest), c.names) << u.out;
    for (const std::string& s : c.said) EXPECT_NE(u.out.find(s), std::string::npos) << s << "\n" << u.out;
    EXPECT_EQ(u.out.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
    EXPECT_EQ(u.out.find("\xc2\x9b"), std::string::npos);
  }
}

// Modes from an archive: the umask applies, and neither a device, a fifo nor a set-id bit is
// ever made.
TEST_F(CompanionTest, ArchiveModesMakePlainFilesUnderTheUmask) {
  const mode_t um = CurrentUmask();
  WriteAll(H("modes.zip"), BuildZip({{.name = "setuid", .data = "s", .unixMode = 0104777},
                                     {.name = "setgid", .data = "g", .unixMode = 0102755},
                                     {.name = "chardev", .data = "c", .unixMode = 0020666},
                                     {.name = "blockdev", .data = "b", .unixMode = 0060666},
                                     {.name = "fifo", .data = "f", .unixMode = 0010666},
                                     {.name = "plain", .data = "p", .unixMode = 0100640}}));
  RunResult u = RunProgram({kPkunzip, H("modes.zip"), H("x")});
  ASSERT_EQ(u.rc, 0) << u.out;
  struct Want {
    const char* name;
    mode_t mode;
  } wants[] = {{"setuid", 0777},   {"setgid", 0755}, {"chardev", 0666},
               {"blockdev", 0666}, {"fifo", 0666},   {"plain", 0640}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    struct stat st = StatOf(H(std::string("x/") + w.name));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, w.mode & ~um);
  }
}

TEST_F(CompanionTest, CommandLinesThatNameNothingAreUsageErrors) {
  p_.File("src/a.txt", "a");
  ASSERT_EQ(RunProgram({kPkzip, H("a.zip"), H("src/a.txt")}).rc, 0);
  for (const std::vector<std::string>& argv : {std::vector<std::string>{kPkunzip, H("a.zip"), ""},
                                               {kPkunzip, "", H("a.zip")},
                                               {kPkzip, H("b.zip"), ""},
                                               {kPkunzip, "-q", H("a.zip")},
                                               {kPkzip, "-Ez", H("b.zip"), H("src")}}) {
    RunResult r = RunProgram(argv);
    EXPECT_EQ(r.rc, 16) << r.out;
  }
  EXPECT_FALSE(p_.Exists("b.zip"));
}

// The private switch of the terminal window only ever makes its report new, in a folder of
// ours that nobody else can enter.
TEST_F(CompanionTest, TheReportSwitchNeverWritesAnExistingFile) {
  p_.File("victim.txt", "keep me");
  p_.File("zx-companion-mine/done", "keep me too");
  p_.SetMode("zx-companion-mine", 0700);
  p_.File("zx-companion-open/x", "");
  p_.SetMode("zx-companion-open", 0777);
  p_.Dir("zx-companion-link");
  p_.SetMode("zx-companion-link", 0700);
  p_.Link("zx-companion-link/done", H("victim.txt"));
  p_.File("src/a.txt", "a");
  for (const char* report :
       {"victim.txt", "zx-companion-mine/done", "zx-companion-open/done", "zx-companion-link/done"}) {
    SCOPED_TRACE(report);
    RunResult r = RunProgram({kPkzip, "--zx-done", H(report), H("t.zip"), H("src")});
    EXPECT_EQ(r.rc, 16) << r.out;
    EXPECT_FALSE(p_.Exists("t.zip"));
  }
  EXPECT_EQ(p_.Read("victim.txt"), "keep me");
  EXPECT_EQ(p_.Read("zx-companion-mine/done"), "keep me too");
  EXPECT_FALSE(p_.Exists("zx-companion-open/done"));
  EXPECT_FALSE(p_.Exists("zx-companion-link/done.part"));
}

// What the walk passes over, each said by name: a link, a file it may not read (the others are
// packed and the archive is written), and another file system mounted inside the tree.
TEST_F(CompanionTest, PkzipStoresLinksAsLinksAndPassesOverUnreadableFilesAndOtherMounts) {
  p_.File("src/a.txt", "a");
  p_.File("src/sub/b.txt", "b");
  p_.File("src/secret.txt", "not for us");
  p_.SetMode("src/secret.txt", 0);
  p_.Link("src/etc.lnk", "/etc");
  p_.Link("src/sub/passwd.txt", "/etc/passwd");
  p_.Dir("src/mnt");
  // Root reads every file: the archiver then runs without the right to pass over permissions.
  std::vector<std::string> argv{kPkzip, "-p", "-r", H("t.zip"), H("src") + "/*.*"};
  if (::geteuid() == 0) {
    if (!OnPath("setpriv")) GTEST_SKIP() << "as root, needs setpriv to take the right to read every file";
    argv.insert(argv.begin(), {"setpriv", "--bounding-set=-dac_override,-dac_read_search"});
  }
  bool mounted = OwnMountNamespace() && ::mount("tmpfs", H("src/mnt").c_str(), "tmpfs", 0, "size=1m") == 0;
  if (mounted) p_.File("src/mnt/other.txt", "on another file system");
  else std::fprintf(stderr, "no tmpfs mounted (needs root): the mount inside the tree is not tried\n");
  RunResult z = RunProgram(argv);
  if (mounted) ::umount2(H("src/mnt").c_str(), MNT_DETACH);
  EXPECT_EQ(z.rc, 1) << z.out;
  std::set<std::string> want{"src/",     "src/a.txt",     "src/etc.lnk",
                             "src/sub/", "src/sub/b.txt", "src/sub/passwd.txt"};
  EXPECT_EQ(Lines(RunProgram({"unzip", "-Z1", H("t.zip")}).out), want);
  // The links come back as links, by the common tool; their targets were never read.
  ASSERT_EQ(RunProgram({"unzip", "-q", H("t.zip"), "-d", H("back")}).rc, 0);
  EXPECT_EQ(LinkTarget(H("back/src/etc.lnk")), "/etc");
  EXPECT_EQ(LinkTarget(H("back/src/sub/passwd.txt")), "/etc/passwd");
  std::vector<std::string> said{"Can't read " + H("src/secret.txt") + ": Permission denied"};
  if (mounted) said.push_back("Another file system is mounted there, not stored: " + H("src/mnt"));
  for (const std::string& s : said) EXPECT_NE(z.out.find(s), std::string::npos) << s << "\n" << z.out;
}

// Folders below `top`, `levels` deep, each named `level`; returns the deepest, open.
int MakeChain(const std::string& top, const std::string& level, int levels) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    int next = ::mkdirat(fd, level.c_str(), 0755) == 0 || errno == EEXIST
                   ? ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                   : -1;
    ::close(fd);
    fd = next;
  }
  return fd;
}

// Removes what lies below an open folder, by descriptor: no path is too long for it.
void RemoveBelow(int dirFd) {
  DIR* d = ::fdopendir(::dup(dirFd));
  std::vector<std::pair<std::string, bool>> names;
  while (dirent* e = d ? ::readdir(d) : nullptr)
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name, e->d_type == DT_DIR);
  if (d) ::closedir(d);
  for (const auto& [n, dir] : names) {
    if (dir) {
      int sub = ::openat(dirFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        RemoveBelow(sub);
        ::close(sub);
      }
    }
    ::unlinkat(dirFd, n.c_str(), dir ? AT_REMOVEDIR : 0);
  }
}

// Paths longer than the host takes in one call are packed and unpacked whole.
TEST_F(CompanionTest, NoPathIsTooLongToPackOrUnpack) {
  const std::string level(200, 'L');  // 30 levels: over 6,000 bytes
  p_.Dir("src/deep");
  int bottom = MakeChain(H("src/deep"), level, 30);
  ASSERT_GE(bottom, 0);
  int f = ::openat(bottom, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(f, 0);
  ASSERT_EQ(::write(f, "deep down", 9), 9);
  ::close(f);
  ::close(bottom);
  RunResult z = RunProgram({kPkzip, "-p", "-r", H("t.zip"), H("src/deep") + "/*.*"});
  EXPECT_EQ(z.rc, 0) << z.out.substr(0, 2000);
  p_.Dir("back");
  RunResult u = RunProgram({kPkunzip, "-d", H("t.zip"), H("back")});
  EXPECT_EQ(u.rc, 0) << u.out.substr(0, 2000);
  p_.Dir("back/deep");
  int back = MakeChain(H("back/deep"), level, 30);
  ASSERT_GE(back, 0);
  char buf[32] = {};
  int r = ::openat(back, "bottom.txt", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(r, 0);
  EXPECT_EQ(::read(r, buf, sizeof buf), 9);
  EXPECT_STREQ(buf, "deep down");
  ::close(r);
  ::close(back);
  for (const char* top : {"src/deep", "back/deep"}) {
    int fd = ::open(H(top).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RemoveBelow(fd);
    ::close(fd);
  }
}

// Two folders packed together, as the Zip window passes them: each keeps its name, and their
// same-named files both come back.
TEST_F(CompanionTest, FoldersPackedTogetherKeepTheirNames) {
  p_.File("pane/LETTERS/note.txt", "letters");
  p_.File("pane/LETTERS/old/note.txt", "old letters");
  p_.File("pane/BILLS/note.txt", "bills");
  p_.File("pane/BILLS/x.doc", "not matched");
  p_.Dir("out");
  RunResult z = RunProgram(
      {kPkzip, "-En", "-p", "-r", H("out/Target"), H("pane/LETTERS") + "/*.*", H("pane/BILLS") + "/*.txt"});
  ASSERT_EQ(z.rc, 0) << z.out;
  EXPECT_EQ(Lines(RunProgram({"unzip", "-Z1", H("out/Target.ZIP")}).out),
            (std::set<std::string>{"LETTERS/", "LETTERS/note.txt", "LETTERS/old/", "LETTERS/old/note.txt",
                                   "BILLS/", "BILLS/note.txt"}));
  RunResult u = RunProgram({kPkunzip, "-d", H("out/Target.ZIP"), H("back")});
  ASSERT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(p_.Read("back/LETTERS/note.txt"), "letters");
  EXPECT_EQ(p_.Read("back/LETTERS/old/note.txt"), "old letters");
  EXPECT_EQ(p_.Read("back/BILLS/note.txt"), "bills");
  // The parent folder, as "Parent .." is passed, is packed under its own name.
  z = RunProgram({kPkzip, "-p", H("out/up.zip"), H("pane/LETTERS/..") + "/*.*"});
  EXPECT_EQ(z.rc, 1) << z.out;  // it holds folders only: nothing matched without -r
  z = RunProgram({kPkzip, "-p", "-r", H("out/up.zip"), H("pane/LETTERS/..") + "/*.TXT"});
  ASSERT_EQ(z.rc, 0) << z.out;
  EXPECT_EQ(Lines(RunProgram({"unzip", "-Z1", H("out/up.zip")}).out).count("pane/BILLS/note.txt"), 1u);
}

// Times to 100 ns both ways with our pair; the common tools read the whole seconds.
TEST_F(CompanionTest, TimesKeepTheirFractionsAndTheCommonToolsReadThem) {
  p_.File("src/t.txt", "timed");
  p_.SetMTime("src/t.txt", AtNs(1600000000, 123456789));
  ASSERT_EQ(RunProgram({kPkzip, H("t.zip"), H("src/t.txt")}).rc, 0);
  ASSERT_EQ(RunProgram({kPkunzip, H("t.zip"), H("ours")}).rc, 0);
  EXPECT_EQ(p_.MTime("ours/t.txt"), AtNs(1600000000, 123456700));  // NTFS ticks: 100 ns
  ASSERT_EQ(RunProgram({"unzip", "-q", H("t.zip"), "-d", H("byunzip")}).rc, 0);
  EXPECT_EQ(p_.MTime("byunzip/t.txt"), AtNs(1600000000, 0));
  p_.Dir("bybsdtar");
  ASSERT_EQ(RunProgram({"bsdtar", "-xf", H("t.zip"), "-C", H("bybsdtar")}).rc, 0);
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(p_.MTime("bybsdtar/t.txt")), AtNs(1600000000, 0));
  if (OnPath("7z")) {
    ASSERT_EQ(RunProgram({"7z", "x", "-y", "-o" + H("by7z"), H("t.zip")}).rc, 0);
    EXPECT_EQ(p_.MTime("by7z/t.txt"), AtNs(1600000000, 123456700));
    // 7-Zip's own archives carry NTFS times too.
    ASSERT_EQ(RunProgram({"7z", "a", "-tzip", H("7.zip"), H("src/t.txt")}).rc, 0);
    ASSERT_EQ(RunProgram({kPkunzip, H("7.zip"), H("from7z")}).rc, 0);
    EXPECT_EQ(p_.MTime("from7z/t.txt"), AtNs(1600000000, 123456700));
  }
  // Info-ZIP's archives hold whole seconds.
  ASSERT_EQ(RunProgram({"zip", "-q", H("i.zip"), "t.txt"}, H("src")).rc, 0);
  ASSERT_EQ(RunProgram({kPkunzip, H("i.zip"), H("fromzip")}).rc, 0);
  EXPECT_EQ(p_.MTime("fromzip/t.txt"), AtNs(1600000000, 0));
}

// Times outside 1970 to 2038, where the 32 bits of the Unix field and the ticks of the NTFS field
// before 1970 must be read the way they were written.
TEST_F(CompanionTest, TimesBefore1970AndAfter2038ComeBack) {
  struct Case {
    const char* name;
    long long seconds, nanos;
  } cases[] = {{"y1965.txt", -152564033, 123456700},  // 1965-03-04 05:06:07
               {"y1969.txt", -1, 0},
               {"y2100.txt", 4102542245, 500000000},  // 2100-01-02 03:04:05
               {"y2020.txt", 1600000000, 0}};
  for (const Case& c : cases) {
    p_.File(std::string("src/") + c.name, c.name);
    p_.SetMTime(std::string("src/") + c.name, AtNs(c.seconds, c.nanos));
  }
  ASSERT_EQ(RunProgram({kPkzip, H("t.zip"), H("src")}).rc, 0);
  ASSERT_EQ(RunProgram({kPkunzip, H("t.zip"), H("ours")}).rc, 0);
  // Info-ZIP writes the Unix field alone.
  ASSERT_EQ(
      RunProgram({"zip", "-q", H("i.zip"), "y1965.txt", "y1969.txt", "y2100.txt", "y2020.txt"}, H("src")).rc,
      0);
  ASSERT_EQ(RunProgram({kPkunzip, H("i.zip"), H("fromzip")}).rc, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p_.MTime(std::string("ours/") + c.name), AtNs(c.seconds, c.nanos));
    EXPECT_EQ(p_.MTime(std::string("fromzip/") + c.name), AtNs(c.seconds, 0));
  }
}

// Killed outright in the middle of a run, with no chance to clean up: a file being written has
// no name yet, so nothing of it stays.
TEST_F(CompanionTest, AKilledRunLeavesNoPartBehind) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 32; ++i)
    entries.push_back(
        {.name = "f" + std::to_string(100 + i) + ".bin", .data = std::string(4 << 20, 'k'), .deflate = true});
  WriteAll(H("many.zip"), BuildZip(entries));
  p_.Dir("dest");
  // As soon as one file is whole, others are being written.
  RunAndSignal(
      {kPkunzip, "-En", H("many.zip"), H("dest")}, [&] { return !p_.Names("dest").empty(); }, SIGKILL);
  for (const std::string& n : p_.Names("dest")) {
    EXPECT_EQ(n.rfind(".zx-", 0), std::string::npos) << n;
    EXPECT_EQ(p_.Read("dest/" + n).size(), 4u << 20) << n;
  }
}

// The reader of our output gone (SIGPIPE) ends the run as SIGTERM does: no part stays.
TEST_F(CompanionTest, ABrokenPipeLeavesNoPartBehind) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 64; ++i)
    entries.push_back({.name = "f" + std::to_string(100 + i) + std::string(200, 'n'),
                       .data = std::string(1 << 20, 'a'),
                       .deflate = true});
  WriteAll(H("many.zip"), BuildZip(entries));
  p_.Dir("dest");
  // Long names fill the output's buffer after a few files, while the other workers write
  // theirs: its first write raises SIGPIPE.
  EXPECT_EQ(RunIntoClosedPipe({kPkunzip, H("many.zip"), H("dest")}), 128 + SIGPIPE);
  for (const std::string& n : p_.Names("dest")) EXPECT_EQ(n.rfind(".zx-", 0), std::string::npos) << n;
}

// Ended by a signal while the archive is being written: the archive's temporary goes, an archive
// that was there stays as it was, and the run ends as the signal ends it.
TEST_F(CompanionTest, ASignalWhileWritingTheArchiveLeavesNoTemporary) {
  p_.File("src/zeros.bin");
  ASSERT_EQ(::truncate(H("src/zeros.bin").c_str(), 1ll << 30), 0);  // sparse: long to pack
  auto temporaries = [&] {
    std::vector<std::string> t;
    for (const std::string& n : p_.Names("out"))
      if (n.rfind("a.ZIP.", 0) == 0) t.push_back(n);
    return t;
  };
  const std::string before = BuildZip({{.name = "old.txt", .data = "kept as it was"}});
  struct Case {
    const char* what;
    int sig;
    bool existing;
  } cases[] = {{"new, Ctrl+C", SIGINT, false},
               {"new, terminal closed", SIGHUP, false},
               {"update, terminated", SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p_.Dir("out");
    if (c.existing) WriteAll(H("out/a.ZIP"), before);
    int rc = RunAndSignal(
        {kPkzip, "-Ex", H("out/a.ZIP"), H("src/zeros.bin")}, [&] { return !temporaries().empty(); }, c.sig);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    if (rc != 0) {  // it may have been done just before the signal came
      EXPECT_EQ(rc, 128 + c.sig);
      if (c.existing) EXPECT_EQ(ReadAll(H("out/a.ZIP")), before);
      else EXPECT_FALSE(p_.Exists("out/a.ZIP"));
    }
    EXPECT_TRUE(::unlink(H("out/a.ZIP").c_str()) == 0 || errno == ENOENT);
  }
}

}  // namespace
}  // namespace zx::test
