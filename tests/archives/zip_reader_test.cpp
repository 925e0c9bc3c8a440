// The ZIP table-of-contents reader over crafted bytes and over archives made by real tools.
#include "archives/zip_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_prefix.h"

namespace zx::archives {
namespace {

using Names = std::vector<std::string>;

// ---- crafted records

std::string Le(std::uint64_t v, int width) {
  std::string s;
  // Low byte first, cut to `width` bytes: Le(0x0102, 2) gives 02 01, and a value too large for the
  // field loses its high bytes. A width above 8 would shift past the 64-bit value.
  for (int i = 0; i < width; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string FileHeader(const std::string& name, const std::string& extra = "",
                       const std::string& comment = "") {
  // The fixed part is 46 bytes, with the three lengths at offsets 28, 30 and 32 and the name at
  // 46. A three-letter name without extras therefore makes 49 bytes, the directory size several
  // cases below write out by hand.
  return "PK\x01\x02" + std::string(24, '\0') + Le(name.size(), 2) + Le(extra.size(), 2) +
         Le(comment.size(), 2) + std::string(12, '\0') + name + extra + comment;
}

// A header whose length fields say more than follows it.
std::string LyingHeader(std::uint16_t n, std::uint16_t m, std::uint16_t k, const std::string& tail) {
  return "PK\x01\x02" + std::string(24, '\0') + Le(n, 2) + Le(m, 2) + Le(k, 2) + std::string(12, '\0') + tail;
}

std::string EndRecord(std::uint64_t count, std::uint64_t dirSize, std::uint64_t dirOffset,
                      const std::string& comment = "") {
  // Without a comment this is 22 bytes, and the last six are the directory offset (at 16) and the
  // comment length. The damaged-archive cases depend on that layout.
  return "PK\x05\x06" + std::string(4, '\0') + Le(count, 2) + Le(count, 2) + Le(dirSize, 4) +
         Le(dirOffset, 4) + Le(comment.size(), 2) + comment;
}

// Some bytes standing for local headers and data, then the directory of `headers`, then the end.
std::string Archive(const std::vector<std::string>& headers, const std::string& comment = "") {
  // A non-empty start puts the directory at offset 28, so a reader that ignored the offset field
  // and began at 0 would meet a local header instead.
  std::string out = "PK\x03\x04 local headers and data ";
  const std::size_t dirOffset = out.size();
  for (const auto& h : headers) out += h;
  return out + EndRecord(headers.size(), out.size() - dirOffset, dirOffset, comment);
}

// A ZIP64 archive whose 32-bit fields are all saturated, so only the ZIP64 end record can name
// the directory.
std::string Zip64Archive(const std::vector<std::string>& headers) {
  std::string out = "PK\x03\x04 data ";
  const std::size_t dirOffset = out.size();
  for (const auto& h : headers) out += h;
  const std::size_t dirSize = out.size() - dirOffset;
  // The locator written below has to point at the first byte of the ZIP64 end record, so its
  // position is saved before that record is appended.
  const std::size_t zip64End = out.size();
  // 44 is the record's length after its signature and the size field itself: two versions of 2
  // bytes, two disk numbers of 4, then two counts, the size and the offset of 8 each.
  out += "PK\x06\x06" + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4) + Le(headers.size(), 8) +
         Le(headers.size(), 8) + Le(dirSize, 8) + Le(dirOffset, 8);
  out += "PK\x06\x07" + Le(0, 4) + Le(zip64End, 8) + Le(1, 4);
  return out + "PK\x05\x06" + std::string(4, '\0') + Le(0xFFFF, 2) + Le(0xFFFF, 2) + Le(0xFFFFFFFF, 4) +
         Le(0xFFFFFFFF, 4) + Le(0, 2);
}

// Turns the outcome into a number, with 0 for an archive that was read without error. Exceptions
// other than DosError pass through to the test.
int ErrorOf(const std::string& bytes) {
  MemorySource source(bytes);
  try {
    ReadZipNames(source);
  } catch (const dosfs::DosError& e) {
    return e.number();
  }
  return 0;
}

Names NamesOf(const std::string& bytes) {
  MemorySource source(bytes);
  return ReadZipNames(source);
}

struct ListCase {
  const char* what;
  std::string bytes;
  Names names;
};

// Both archives with an end record inside the comment must still list "one". In the first, the
// fake record stops one byte short of the file end; in the second it fits exactly, so a matching
// comment length is not enough to accept it, and its directory offset 3 leads to no record. The
// 0xFFFF count with an empty directory must give an empty list, so the count alone cannot drive
// the reading.
TEST(ZipReader, ListsCraftedArchives) {
  const std::string fakeEnd = EndRecord(1, 46, 3);  // names a directory that is not there
  const std::vector<ListCase> cases = {
      {"empty archive, the end record alone", EndRecord(0, 0, 0), {}},
      {"names lower-cased, ASCII letters only, order kept",
       Archive({FileHeader("ZETA.TXT"), FileHeader("Sub/Äpfel.TXT"), FileHeader("alpha")}),
       {"zeta.txt", "sub/Äpfel.txt", "alpha"}},
      {"blanks kept", Archive({FileHeader("My File.Doc")}), {"my file.doc"}},
      {"extra field and file comment skipped",
       Archive({FileHeader("A", std::string(9, 'x'), "PK\x01\x02 comment"), FileHeader("B", "", "c")}),
       {"a", "b"}},
      {"empty name", Archive({FileHeader("")}), {""}},
      {"archive comment", Archive({FileHeader("One")}, "made by hand"), {"one"}},
      {"end record inside the archive comment", Archive({FileHeader("One")}, "x" + fakeEnd + "y"), {"one"}},
      {"comment holding an end record that fits the file end",
       Archive({FileHeader("One")}, fakeEnd.substr(0, 20) + Le(0, 2)),
       {"one"}},
      {"longest archive comment", Archive({FileHeader("One")}, std::string(65535, 'c')), {"one"}},
      {"bytes after the archive comment", Archive({FileHeader("One")}, "c") + "trailing", {"one"}},
      {"count field larger than the file", EndRecord(0xFFFF, 0, 0), {}},
      {"ZIP64 end record names the directory",
       Zip64Archive({FileHeader("Big"), FileHeader("Bigger")}),
       {"big", "bigger"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Catching inside the loop lets the remaining cases run after one of them raises an error.
    try {
      EXPECT_EQ(NamesOf(c.bytes), c.names);
    } catch (const dosfs::DosError& e) {
      ADD_FAILURE() << "error " << e.number();
    }
  }
}

// A file header with general-purpose flags and an extra field.
std::string FlaggedHeader(const std::string& name, std::uint16_t flags, const std::string& extra = "") {
  // Same 46-byte layout as FileHeader, but the flags at offset 8 can be set; 0x0800 there marks
  // the name as UTF-8.
  return "PK\x01\x02" + std::string(4, '\0') + Le(flags, 2) + std::string(18, '\0') + Le(name.size(), 2) +
         Le(extra.size(), 2) + Le(0, 2) + std::string(12, '\0') + name + extra;
}

std::uint32_t Crc(const std::string& s) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : s) {
    // The cast matters for bytes above 0x7F: a negative char such as 0x82 would otherwise be
    // sign-extended and change the upper 24 bits too.
    crc ^= static_cast<unsigned char>(ch);
    // `0u - (crc & 1u)` is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Info-ZIP's Unicode Path extra field for a stored name.
std::string UnicodePathField(const std::string& stored, const std::string& utf8, std::uint32_t crc = 0) {
  // The length counts the version byte, the 4-byte checksum and the name: 14 for the 9 bytes of
  // "Caf\xc3\xa9.txt". A `crc` of 0 means the checksum of `stored` is computed, so a stored
  // checksum of 0 cannot be asked for.
  return Le(0x7075, 2) + Le(5 + utf8.size(), 2) + "\x01" + Le(crc ? crc : Crc(stored), 4) + utf8;
}

// Bytes that form valid UTF-8 are taken as such even without the flag; a lone 0x82 is not valid
// and becomes é through code page 437. Lower-casing leaves Ü alone. Some literals are split
// because the letters after the escape are hex digits: "\x81ber" would be read as one longer
// escape.
TEST(ZipReader, NamesAreShownAsTheArchiveMeansThem) {
  const std::vector<ListCase> cases = {
      {"UTF-8 flag",
       Archive({FlaggedHeader("\xc3\x9c"
                              "BER.txt",
                              0x0800)}),
       {"\xc3\x9c"
        "ber.txt"}},
      {"valid UTF-8 without the flag", Archive({FlaggedHeader("Caf\xc3\xa9.txt", 0)}), {"caf\xc3\xa9.txt"}},
      {"made on DOS: code page 437",
       Archive({FlaggedHeader("CAF\x82.TXT", 0), FlaggedHeader("\x81"
                                                               "ber \xe1",
                                                               0)}),
       {"caf\xc3\xa9.txt",
        "\xc3\xbc"
        "ber \xc3\x9f"}},
      {"Unicode Path field",
       Archive({FlaggedHeader("caf\x82.txt", 0, UnicodePathField("caf\x82.txt", "Caf\xc3\xa9.txt"))}),
       {"caf\xc3\xa9.txt"}},
      {"Unicode Path field of another name is stale",
       Archive({FlaggedHeader("caf\x82.txt", 0, "xx" + UnicodePathField("", "Other.txt", 1234))}),
       {"caf\xc3\xa9.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      EXPECT_EQ(NamesOf(c.bytes), c.names);
    } catch (const dosfs::DosError& e) {
      ADD_FAILURE() << "error " << e.number();
    }
  }
}

struct ErrorCase {
  const char* what;
  std::string bytes;
  int number;
};

// Fewer than six bytes give 62, since the offset and comment length cannot be read. In a bare
// 22-byte end record those six bytes start at 16, so offset 17 is out of range (30000), while 16
// is in range but has no record there (30001). 30002 stands for headers that run past the end,
// 30003 for control bytes in names and 30004 for a PK record of the wrong kind. The NUL case
// passes its length explicitly because a plain literal would end at the NUL.
TEST(ZipReader, RaisesItsNumbersOnDamagedArchives) {
  const std::string one = FileHeader("one");
  const std::vector<ErrorCase> cases = {
      {"empty file", "", 62},
      {"five bytes", "PK\x05\x06\x00", 62},
      {"offset past the end", EndRecord(0, 0, 1000), 30000},
      {"offset inside the last six bytes", EndRecord(0, 0, 17), 30000},
      {"offset saturated without ZIP64 locator", one + EndRecord(1, 49, 0xFFFFFFFF), 30000},
      {"no end record, last bytes read as one", "0123456789", 30000},
      {"offset at the last six bytes", EndRecord(0, 0, 16), 30001},
      {"offset not at a record", "XXXX" + EndRecord(0, 0, 0), 30001},
      {"P without K", "PX\x01\x02" + EndRecord(0, 0, 0), 30001},
      {"next record is not one", "PK\x03\x04" + one + "junk" + EndRecord(2, 49, 4), 30001},
      {"file header 66 bytes before the end", "PK\x01\x02" + std::string(40, '\0') + EndRecord(1, 44, 0),
       30002},
      {"name runs past the end", LyingHeader(1000, 0, 0, "short") + EndRecord(1, 51, 0), 30002},
      {"extra field runs past the end", LyingHeader(1, 60000, 0, "a") + EndRecord(1, 47, 0), 30002},
      {"comment runs past the end", LyingHeader(1, 0, 65535, "a") + EndRecord(1, 47, 0), 30002},
      {"control byte in a name", Archive({FileHeader("a\x01z")}), 30003},
      {"tab in a name", Archive({FileHeader("a\tz")}), 30003},
      {"NUL in a name", Archive({FileHeader(std::string("a\0z", 3))}), 30003},
      {"DEL in a name", Archive({FileHeader("a\x7fz")}), 30003},
      {"bad name after good ones", Archive({one, FileHeader("two"), FileHeader("bad\x1f")}), 30003},
      {"local header in the directory", Archive({"PK\x03\x04" + std::string(60, '\0')}), 30004},
      {"unknown record after a header", Archive({one, "PK\x07\x08" + std::string(20, '\0')}), 30004},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf(c.bytes), c.number);
  }
}

TEST(ZipReader, EveryCutOfAnArchiveFailsWithItsOwnNumbers) {
  const std::string whole = Archive({FileHeader("first", "xx"), FileHeader("second", "", "note")});
  // Starts at 6 because shorter input raises 62. The whole archive has 159 bytes, so 153 cuts are
  // tried; a cut that was read without error would return 0 and fail the lower bound.
  for (std::size_t size = 6; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    const int number = ErrorOf(whole.substr(0, size));
    EXPECT_GE(number, 30000);
    EXPECT_LE(number, 30004);
  }
}

// A source whose reads fail the way the disk's do.
class FailingSource final : public ByteSource {
 public:
  // Large enough to get past the minimum size check, so the error has to come from the read
  // itself.
  std::uint64_t Size() override { return 1000; }
  std::size_t ReadAt(std::uint64_t, void*, std::size_t) override {
    throw dosfs::DosError(57, "Device I/O error");
  }
};

// A source that claims more bytes than it delivers: a file shrinking while it is read.
class ShrinkingSource final : public ByteSource {
 public:
  std::uint64_t Size() override { return 100000; }
  // Zero bytes delivered must end in error 62, the number for input that is too short, and not in
  // a loop waiting for the rest.
  std::size_t ReadAt(std::uint64_t, void*, std::size_t) override { return 0; }
};

TEST(ZipReader, FileSystemFailuresKeepTheirNumbers) {
  FailingSource failing;
  try {
    ReadZipNames(failing);
    // Without this line a reader that raised nothing would pass the test unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const dosfs::DosError& e) {
    EXPECT_EQ(e.number(), 57);
  }
  ShrinkingSource shrinking;
  try {
    ReadZipNames(shrinking);
    ADD_FAILURE() << "no error";
  } catch (const dosfs::DosError& e) {
    EXPECT_EQ(e.number(), 62);
  }
}

// ---- archives made by the real tools

class ZipTools : public ::testing::Test {
 protected:
  static bool Have(const std::string& tool) {
    // Relies on the exit status of `command -v`, with its output discarded. The name goes into the
    // shell unquoted, so it has to be a plain word.
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
  }
  // Runs a fixed command line in the temp folder; every name in it is ours.
  void Run(const std::string& command) {
    // Each call gets a new shell, so the folder change has to be part of every command. A failed
    // ASSERT returns only from Run, and the calling test carries on.
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && " + command).c_str()), 0) << command;
  }
  void Python(const std::string& script) {
    // The temporary stream is closed at the end of the statement, so the script is complete before
    // Python starts.
    std::ofstream(dir_ + "/make.py") << script;
    Run("python3 make.py");
  }
  void Touch(const std::string& name, const std::string& text = "data") {
    // Names such as "Sub/Gamma.DAT" need their folder first; a folder that already exists is no
    // error.
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + name).parent_path());
    std::ofstream(dir_ + "/" + name) << text;
  }
  std::string Bytes(const std::string& name) {
    // A file that cannot be opened gives an empty string, which the reader reports as error 62.
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  Names List(const std::string& name) {
    const std::string bytes = Bytes(name);
    MemorySource source(bytes);
    return ReadZipNames(source);
  }

  // The test temp folder, bare: the tools write beside a prefix of our own.
  test::TempPrefix tmp_{test::TempPrefix::Options{.extraDrives = {}, .missingDrive = 0, .noTable = true}};
  // Initialised from `tmp_`, so it must stay declared after it: members are set up in declaration
  // order.
  std::string dir_ = tmp_.Path();
};

TEST_F(ZipTools, InfoZip) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  Touch("Alpha.TXT");
  Touch("beta.txt");
  Touch("Sub/Gamma.DAT");
  Run("zip -q -X plain.zip Alpha.TXT beta.txt Sub/Gamma.DAT");
  EXPECT_EQ(List("plain.zip"), (Names{"alpha.txt", "beta.txt", "sub/gamma.dat"}));
  // Default zip stores extra fields in the directory; -z adds an archive comment.
  Run("echo 'an archive comment' | zip -q -z extras.zip Alpha.TXT beta.txt");
  EXPECT_EQ(List("extras.zip"), (Names{"alpha.txt", "beta.txt"}));
  // -fz saturates the 32-bit fields and names the directory only in the ZIP64 end record.
  Run("zip -q -fz forced64.zip Alpha.TXT Sub/Gamma.DAT");
  EXPECT_EQ(List("forced64.zip"), (Names{"alpha.txt", "sub/gamma.dat"}));
}

TEST_F(ZipTools, PythonZipfile) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  // The archive comment is 100 + 4 + 65431 = 65535 bytes, the longest its field allows, and has an
  // end record signature inside it. The non-ASCII names show that only ASCII letters are
  // lower-cased.
  Python(R"(
import zipfile
with zipfile.ZipFile('comments.zip', 'w') as z:
    i = zipfile.ZipInfo('First.TXT'); i.comment = b'a file comment'; i.extra = b'\x99\x99\x04\x00abcd'
    z.writestr(i, b'one')
    z.writestr('Second', b'two')
    z.comment = b'x' * 100 + b'PK\x05\x06' + b'y' * (65535 - 104)
with zipfile.ZipFile('names.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for n in ['My Documents/Read Me.TXT', 'Ünïcode/Äpfel.Txt', '日本/ファイル.txt']:
        z.writestr(n, b'x')
zipfile.ZipFile('empty.zip', 'w').close()
with zipfile.ZipFile('many.zip', 'w') as z:
    for n in range(70000):
        z.writestr('F%05d.TXT' % n, b'')
)");
  EXPECT_EQ(List("comments.zip"), (Names{"first.txt", "second"}));
  EXPECT_EQ(List("names.zip"), (Names{"my documents/read me.txt", "Ünïcode/Äpfel.txt", "日本/ファイル.txt"}));
  // 22 bytes are a lone end record, so there is no directory entry to find.
  EXPECT_EQ(Bytes("empty.zip").size(), 22u);
  EXPECT_EQ(List("empty.zip"), Names{});
  // More than 65,535 entries: the count lives in the ZIP64 end record.
  const Names many = List("many.zip");
  // Has to be an ASSERT, as front() and back() on an empty list would be undefined. The 16-bit
  // count cannot hold 70000.
  ASSERT_EQ(many.size(), 70000u);
  EXPECT_EQ(many.front(), "f00000.txt");
  EXPECT_EQ(many.back(), "f69999.txt");
}

TEST_F(ZipTools, Bsdtar) {
  if (!Have("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
  Touch("Read Me.TXT");
  Touch("Ünï/Straße.DOC");
  Run("bsdtar --format zip -cf b.zip 'Read Me.TXT' 'Ünï/Straße.DOC'");
  EXPECT_EQ(List("b.zip"), (Names{"read me.txt", "Ünï/straße.doc"}));
  Run("bsdtar --format zip --options zip:zip64 -cf b64.zip 'Read Me.TXT'");
  EXPECT_EQ(List("b64.zip"), (Names{"read me.txt"}));
}

TEST_F(ZipTools, TruncatedArchivesFailWithReaderNumbers) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  Touch("a.txt", std::string(300, 'a'));
  Touch("b.txt", "b");
  Run("zip -q t.zip a.txt b.txt");
  const std::string whole = Bytes("t.zip");
  // The cuts take the last byte of the end record, the whole 22-byte record, half the file, and
  // all but 30 bytes. `std::size_t{30}` gives the list a single element type, which the loop
  // needs.
  for (std::size_t size : {whole.size() - 1, whole.size() - 22, whole.size() / 2, std::size_t{30}}) {
    SCOPED_TRACE(size);
    const int number = ErrorOf(whole.substr(0, size));
    EXPECT_GE(number, 30000);
    EXPECT_LE(number, 30004);
  }
}

// The entry the window uses: a DOS path on the disk, file-system failures keeping their numbers.
TEST_F(ZipTools, ThroughTheDisk) {
  if (!Have("zip")) GTEST_SKIP() << "zip is not installed";
  Touch("Sub/Inner.TXT");
  Touch("short.zip", "PK");
  Run("zip -q -X real.zip Sub/Inner.TXT");
  dosfs::Disk disk(dir_ + "/prefix");
  const std::string dir = disk.ToDos(dir_).value();
  // The file on disk is "real.zip", so the path in capitals also checks that the lookup ignores
  // case.
  EXPECT_EQ(ReadZipNames(disk, dir + "\\REAL.ZIP"), Names{"sub/inner.txt"});
  // A missing file gives 53 and a folder 75, both from the file system; the two-byte file opens
  // but is below the reader's six-byte minimum, hence 62.
  const std::vector<std::pair<std::string, int>> failures = {
      {"missing.zip", 53}, {"short.zip", 62}, {"Sub", 75}};
  for (const auto& [name, number] : failures) {
    SCOPED_TRACE(name);
    try {
      ReadZipNames(disk, dir + "\\" + name);
      ADD_FAILURE() << "no error";
    } catch (const dosfs::DosError& e) {
      EXPECT_EQ(e.number(), number);
    }
  }
}

}  // namespace
}  // namespace zx::archives
