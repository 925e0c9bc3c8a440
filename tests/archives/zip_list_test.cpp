// The archive contents window as the main window opens it.
#include "archives/zip_list.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/program_fixture.h"

namespace zx::test {
namespace {

// A stored archive with these names, built byte by byte (no tool needed).
std::string StoredZip(const std::vector<std::string>& names) {
  // `out` collects the local headers while `central` collects the matching directory entries,
  // which have to follow the last local header. The flag fields stay 0, so no name is marked as
  // UTF-8.
  std::string central, out;
  auto u16 = [](std::string& s, unsigned v) {
    s.push_back(char(v & 0xFF)), s.push_back(char(v >> 8 & 0xFF));
  };
  auto u32 = [&](std::string& s, unsigned v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
  for (const std::string& n : names) {
    // Must be read before this header is appended. With "README.TXT" first, its header takes 30 +
    // 10 bytes, so the second entry gets offset 40.
    unsigned offset = static_cast<unsigned>(out.size());
    out += "PK\x03\x04";
    u16(out, 10), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0);
    // Checksum and both sizes are 0 because entries have no data; the next local header directly
    // follows the name.
    u32(out, 0), u32(out, 0), u32(out, 0);
    u16(out, static_cast<unsigned>(n.size())), u16(out, 0);
    out += n;
    central += "PK\x01\x02";
    u16(central, 20), u16(central, 10), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
    u32(central, 0), u32(central, 0), u32(central, 0);
    u16(central, static_cast<unsigned>(n.size())), u16(central, 0), u16(central, 0), u16(central, 0),
        u16(central, 0);
    u32(central, 0), u32(central, offset);
    central += n;
  }
  // Equals the total length of the local headers, so it has to be taken before `central` is added.
  unsigned cdOffset = static_cast<unsigned>(out.size());
  out += central;
  out += "PK\x05\x06";
  u16(out, 0), u16(out, 0), u16(out, static_cast<unsigned>(names.size())),
      u16(out, static_cast<unsigned>(names.size()));
  u32(out, static_cast<unsigned>(central.size())), u32(out, cdOffset), u16(out, 0);
  return out;
}

class ZipListTest : public ProgramTest {};

// The path differs in case from the file written, and the archive order differs from the expected
// list, so both the lookup and the sorting are exercised.
TEST_F(ZipListTest, ListsNamesSortedLowerCasedWithTwoBlanksAndTheCount) {
  WriteFile("C:\\docs.zip", StoredZip({"README.TXT", "src/Main.C", "Alpha.doc"}));
  Start();
  archives::ShowArchiveContents(Prog(), "C:\\DOCS.ZIP");
  archives::Form10& w = Prog().Window<archives::Form10>();
  EXPECT_TRUE(w.Visible());
  EXPECT_TRUE(w.Topmost());
  EXPECT_EQ(w.Caption(), "ZipList");
  EXPECT_EQ(w.List1.Items(), (std::vector<std::string>{"  alpha.doc", "  readme.txt", "  src/main.c"}));
  EXPECT_EQ(w.Label2.Caption(), "3");
  w.Command1.UserClick();
  EXPECT_FALSE(w.Loaded());
}

// "основная.txt" from a Russian DOS machine, no UTF-8 flag.
const char kRussianName[] = "\xae\xe1\xad\xae\xa2\xad\xa0\xef.txt";

TEST_F(ZipListTest, NamesWithoutTheUtf8FlagAreReadInTheCodePageOfTheLocale) {
  WriteFile("C:\\ru.zip", StoredZip({kRussianName}));
  Start();
  for (auto [lang, shown] : {std::pair{"C", "  «ß¡«ó¡á∩.txt"}, std::pair{"ru_RU.UTF-8", "  основная.txt"}}) {
    SCOPED_TRACE(lang);
    // Set after Start(), so the code page has to be worked out when the archive is shown. The same
    // byte 0xAE reads as « under "C" and as о under "ru_RU.UTF-8".
    Faults().SetEnv("LC_ALL", lang);
    archives::ShowArchiveContents(Prog(), "C:\\RU.ZIP");
    archives::Form10& w = Prog().Window<archives::Form10>();
    EXPECT_EQ(w.List1.Items(), std::vector<std::string>{shown});
    w.Command1.UserClick();
  }
}

TEST_F(ZipListTest, TheProgramTableCanNameTheCodePage) {
  WriteFile("C:\\ru.zip", StoredZip({kRussianName}));
  // Append mode keeps the entries already in the table, and the temporary stream closes at the end
  // of the statement, so Start() finds the line on disk.
  std::ofstream(Root() + "/programs", std::ios::app) << "CODEPAGE = 866\n";
  Start();
  archives::ShowArchiveContents(Prog(), "C:\\RU.ZIP");
  EXPECT_EQ(Prog().Window<archives::Form10>().List1.Items(), std::vector<std::string>{"  основная.txt"});
}

TEST_F(ZipListTest, EmptyArchiveOpensAnEmptyWindow) {
  WriteFile("C:\\empty.zip", StoredZip({}));
  Start();
  archives::ShowArchiveContents(Prog(), "C:\\empty.zip");
  archives::Form10& w = Prog().Window<archives::Form10>();
  EXPECT_TRUE(w.Visible());
  EXPECT_EQ(w.List1.ListCount(), 0);
  // With no entries the count label is blank, not "0".
  EXPECT_EQ(w.Label2.Caption(), "");
}

// Opened from the main window, a damaged, a too short and a missing file share one message; the
// search entry point tells a damaged file from a missing one.
TEST_F(ZipListTest, FailuresCloseTheWindowWithTheCallersMessage) {
  WriteFile("C:\\bad.zip", "PK\x03\x04 this is no archive at all, just text");
  WriteFile("C:\\tiny.zip", "PK");
  Start();
  struct Case {
    const char* path;
    bool fromSearch;
    const char* message;
  } cases[] = {
      {"C:\\bad.zip", false, "Error reading ZipFile"},
      {"C:\\tiny.zip", false, "Error reading ZipFile"},
      {"C:\\missing.zip", false, "Error reading ZipFile"},
      {"C:\\bad.zip", true, "Cannot read contents table"},
      {"C:\\missing.zip", true, "General file error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.fromSearch) archives::ShowArchiveContentsFromSearch(Prog(), c.path);
    else archives::ShowArchiveContents(Prog(), c.path);
    EXPECT_EQ(App().FindForm("Form10"), nullptr);
    EXPECT_EQ(ErrorShown(), c.message);
  }
}

}  // namespace
}  // namespace zx::test
