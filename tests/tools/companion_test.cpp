// The companion archiver and extractor as programs: what they write is read by the common tools
// and the other way round; passwords and questions on the terminal; archives that try to escape
// the folder, lie about sizes or are damaged; a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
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

const std::set<std::string> kTreeNames = {
    "a b.txt", "Ünïcode/", "Ünïcode/naïve €.txt", "deep/", "deep/er/", "deep/er/data.bin", "empty/"};

TEST_F(CompanionTest, OurArchivesListAndExtractTheSameWithTheCommonTools) {
  BuildTree("src");
  p_.Dir("out");
  RunResult z = RunProgram({kPkzip, "-En", "-p", "-r", H("out/Target"), H("src") + "/*.*"});
  ASSERT_EQ(z.rc, 0) << z.out;
  std::string zip = H("out/Target.ZIP");  // no extension given: .ZIP added
  ASSERT_TRUE(p_.Exists("out/Target.ZIP"));
  EXPECT_EQ(CentralFlags(ReadAll(zip), "Ünïcode/naïve €.txt") & 0x0800, 0x0800);  // the UTF-8 flag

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
  EXPECT_EQ(TempPrefix::Diff(Tree(p_, "src"), Tree(p_, "byunzip")), "");
  RunResult u = RunProgram({kPkunzip, "-d", zip, H("byus")});
  ASSERT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(TempPrefix::Diff(Tree(p_, "src"), Tree(p_, "byus")), "");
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
  for (const char* said :
       {"Refused, the name leads outside the folder: ../up.txt",
        "Refused, the name leads outside the folder: a/../../up2.txt",
        "Name made relative to the folder: /abs.txt", "sub is a link or a file", "Link not extracted"})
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
  EXPECT_NE(plain.out.find("Encrypted, not extracted (use -s): a b.txt"), std::string::npos) << plain.out;
  RunResult wrong =
      RunOnTerminal({kPkunzip, "-d", "-s", H("enc.zip"), H("wrong")}, "", {{"Password: ", "nope"}});
  EXPECT_NE(wrong.out.find("Wrong password"), std::string::npos) << wrong.out;
  EXPECT_FALSE(p_.Exists("wrong/a b.txt"));
  RunResult right = RunOnTerminal({kPkunzip, "-d", "-s", H("enc.zip"), H("right")}, "", {{"Password: ", pw}});
  ASSERT_EQ(right.rc, 0) << right.out;
  EXPECT_EQ(TempPrefix::Diff(Tree(p_, "src"), Tree(p_, "right")), "");
  // Without a terminal there is no password to ask for.
  EXPECT_EQ(RunProgram({kPkzip, "-s", H("x.zip"), H("src")}).rc, 2);
}

TEST_F(CompanionTest, TraditionallyEncryptedArchivesAreRead) {
  p_.File("src/t.txt", "old-style");
  ASSERT_EQ(RunProgram({"zip", "-q", "-P", "pw", H("trad.zip"), "t.txt"}, H("src")).rc, 0);
  RunResult u = RunOnTerminal({kPkunzip, "-s", H("trad.zip"), H("x")}, "", {{"Password: ", "pw"}});
  ASSERT_EQ(u.rc, 0) << u.out;
  EXPECT_EQ(p_.Read("x/t.txt"), "old-style");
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

// In order, one file after another; and with several workers writing at once.
TEST_F(CompanionTest, AFullDiskStopsExtractionAboveTheMargin) {
  struct Case {
    const char* what;
    int files;
    std::uint64_t size;
    std::vector<std::string> switches;
  } cases[] = {{"in order", 12, 1u << 20, {"-En"}}, {"by several workers", 48, 256u << 10, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p_.Dir("small");
    if (::geteuid() != 0 || ::mount("tmpfs", H("small").c_str(), "tmpfs", 0, "size=8m") != 0)
      GTEST_SKIP() << "needs root to mount a small tmpfs";
    std::vector<RawEntry> entries;
    for (int i = 0; i < c.files; ++i)
      entries.push_back(
          {.name = "f" + std::to_string(10 + i) + ".bin", .data = std::string(c.size, 'a'), .deflate = true});
    entries.push_back({.name = "zz-bomb.bin", .data = std::string(64 << 20, '\0'), .deflate = true});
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
      {{"-Ex", "-p", "-r"}, "x", {"top.txt", "top.doc", "sub/", "sub/inner.txt"}, "defX"},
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
    std::string info = RunProgram({"unzip", "-Z", zip, "top.txt"}).out;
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

}  // namespace
}  // namespace zx::test
