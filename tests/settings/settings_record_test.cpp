/*
 * Pins the 242-byte layout of a settings record byte by byte, so that files already stored stay
 * readable. Single fields are encoded and compared with images written out by hand, then the same
 * images are decoded, which catches a mistake made in both directions alike. The text helpers are
 * checked for padding, cutting, trimming and blankness.
 */
#include "settings/settings_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zx::settings {
namespace {

// The encoding of a record with every number 0 and both texts empty.
RecordBytes BlankImage() {
  // The braces zero all bytes, which gives the numbers. The loop then fills the two text fields,
  // since an empty text is stored as spaces and not as zeros.
  RecordBytes b{};
  for (std::size_t i = 0; i < kTextFieldSize; ++i) {
    b[offset::kLeftStartDir + i] = ' ';
    b[offset::kRightStartDir + i] = ' ';
  }
  return b;
}

// Takes the image by value, so the caller's copy stays blank. The bytes must fit behind the
// offset, as nothing here checks the range.
RecordBytes Patched(RecordBytes b, std::size_t at, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
  return b;
}

struct DoubleField {
  const char* name;
  std::size_t at;
  // A pointer to member lets one check set and read whichever field the row names.
  double SettingsRecord::*field;
  double value;
  std::vector<std::uint8_t> bytes;  // little-endian IEEE 754
};

struct Int16Field {
  const char* name;
  std::size_t at;
  std::int16_t SettingsRecord::*field;
  std::int16_t value;
  std::vector<std::uint8_t> bytes;  // little-endian two's complement
};

// Each field alone: set in a blank record it lands on exactly its bytes, and those bytes alone
// decode to it, so a field at a wrong offset or with a wrong byte order shows.
TEST(SettingsRecord, EachNumberFieldAtItsOffset) {
  // The most significant byte comes last: 1.5 is 3FF8000000000000 in hex and so ends in F8 3F. The
  // reserved field is encoded like the others; setting it to 0 is left to the file writer.
  const DoubleField doubles[] = {
      {"reserved", 0, &SettingsRecord::reserved, 1.5, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"oneColumn", 8, &SettingsRecord::oneColumn, -1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
      {"twoColumns", 16, &SettingsRecord::twoColumns, 2.0, {0, 0, 0, 0, 0, 0, 0, 0x40}},
  };
  // The values expose swapped bytes and lost signs: 435 is 0x01B3 and is stored as B3 01. Note
  // that askDeleteDirs comes before askDeleteFiles.
  const Int16Field ints[] = {
      {"stretchPictures", 224, &SettingsRecord::stretchPictures, 1, {0x01, 0x00}},
      {"showClock", 226, &SettingsRecord::showClock, 2, {0x02, 0x00}},
      {"showFreeMemory", 228, &SettingsRecord::showFreeMemory, -1, {0xFF, 0xFF}},
      {"showInfoLabel", 230, &SettingsRecord::showInfoLabel, 0x0102, {0x02, 0x01}},
      {"parentButtonWidth", 232, &SettingsRecord::parentButtonWidth, 435, {0xB3, 0x01}},
      {"askDeleteDirs", 234, &SettingsRecord::askDeleteDirs, -32768, {0x00, 0x80}},
      {"askDeleteFiles", 236, &SettingsRecord::askDeleteFiles, 32767, {0xFF, 0x7F}},
      {"askMoveFiles", 238, &SettingsRecord::askMoveFiles, 256, {0x00, 0x01}},
      {"askMoveDirs", 240, &SettingsRecord::askMoveDirs, 1, {0x01, 0x00}},
  };
  // Generic, because the two row types differ just in the type of the field and its value.
  auto check = [](const auto& f) {
    SCOPED_TRACE(f.name);
    SettingsRecord r;
    r.*f.field = f.value;
    RecordBytes image = Patched(BlankImage(), f.at, f.bytes);
    // Compares the whole image, so this also requires a default record to encode as zeros and
    // spaces.
    EXPECT_EQ(EncodeRecord(r), image);
    SettingsRecord back = DecodeRecord(image);
    EXPECT_EQ(back.*f.field, f.value);
  };
  for (const DoubleField& f : doubles) check(f);
  for (const Int16Field& f : ints) check(f);
}

TEST(SettingsRecord, TextFieldsAreSpacePaddedAtTheirOffsets) {
  SettingsRecord r;
  r.leftStartDir = "C:\\DOS";
  r.rightStartDir = "D:\\";
  RecordBytes image = EncodeRecord(r);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[24]), 100), "C:\\DOS" + std::string(94, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[124]), 100), "D:\\" + std::string(97, ' '));
  // The right text field covers 124 to 223, so its last byte is still padding and the first
  // integer begins directly after it.
  EXPECT_EQ(image[223], ' ');
  EXPECT_EQ(image[224], 0);

  // Decoding hands back the field as stored, trailing spaces included.
  SettingsRecord back = DecodeRecord(image);
  EXPECT_EQ(back.leftStartDir, "C:\\DOS" + std::string(94, ' '));
  EXPECT_EQ(back.rightStartDir, "D:\\" + std::string(97, ' '));
  EXPECT_EQ(StoredDir(back.leftStartDir), "C:\\DOS");
  EXPECT_FALSE(IsBlankField(back.leftStartDir));
}

TEST(SettingsRecord, NonFiniteDoublesSurviveTheRoundTrip) {
  SettingsRecord r;
  r.oneColumn = std::numeric_limits<double>::infinity();
  r.twoColumns = std::numeric_limits<double>::quiet_NaN();
  SettingsRecord back = DecodeRecord(EncodeRecord(r));
  EXPECT_TRUE(std::isinf(back.oneColumn));
  // NaN is unequal even to itself, so EXPECT_EQ could not be used here.
  EXPECT_TRUE(std::isnan(back.twoColumns));
}

TEST(SettingsRecord, LongTextsAreCutOnACharacterBoundary) {
  // The sizes sit around the limit: 98 bytes and a three-byte character make 101, so the character
  // is dropped whole and two spaces fill the field. 98 and a two-byte one make exactly 100 and
  // stay.
  struct Case {
    const char* name;
    std::string text;
    std::string stored;  // without padding
  } cases[] = {
      {"exactly 100 bytes", std::string(100, 'a'), std::string(100, 'a')},
      {"ascii over 100", std::string(130, 'b'), std::string(100, 'b')},
      // A two-byte character at bytes 99 and 100 would be split: it goes whole.
      {"two-byte across the limit", std::string(99, 'c') + "\xC3\xA9" + "x", std::string(99, 'c')},
      {"three-byte across the limit", std::string(98, 'd') + "\xE2\x82\xAC" + "x", std::string(98, 'd')},
      {"two-byte ending at the limit", std::string(98, 'e') + "\xC3\xA9" + "x",
       std::string(98, 'e') + "\xC3\xA9"},
      {"four-byte across the limit", std::string(97, 'f') + "\xF0\x9F\x98\x80", std::string(97, 'f')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string field = FitTextField(c.text);
    ASSERT_EQ(field.size(), 100u);
    EXPECT_EQ(StoredDir(field), c.stored);
    SettingsRecord r;
    r.rightStartDir = c.text;
    // Encoding must cut the text the same way as the helper called directly.
    EXPECT_EQ(DecodeRecord(EncodeRecord(r)).rightStartDir, field);
  }
}

TEST(SettingsRecord, BlankFields) {
  EXPECT_TRUE(IsBlankField(std::string(100, ' ')));
  EXPECT_EQ(FitTextField(""), std::string(100, ' '));
  EXPECT_FALSE(IsBlankField(std::string(99, ' ') + "x"));
  // Zero bytes are not spaces, so a zero-filled field does not count as blank.
  EXPECT_FALSE(IsBlankField(std::string(100, '\0')));
  EXPECT_EQ(StoredDir(" C:\\A "), " C:\\A");  // only trailing spaces go
}

}  // namespace
}  // namespace zx::settings
