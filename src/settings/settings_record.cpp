/*
 * Converts the settings between a struct and a fixed 242-byte image. EncodeRecord and DecodeRecord
 * walk the same offsets through paired helpers, Put for writing and Get for reading, so a changed
 * field must change in both. Numbers pass through one byte-wise integer routine in each direction;
 * texts pass through FitTextField on the way out and come back raw. StoredDir and IsBlankField
 * then interpret such a raw text. Nothing here checks whether a decoded value makes sense.
 */
#include "settings/settings_record.h"

#include <bit>

namespace zx::settings {

namespace {

// Least significant byte first, whatever the host's byte order: 300 (0x012C) in two bytes is
// stored as 2C 01. `size` may be at most 8, or the shift would exceed the 64 bits of `v`.
void PutUint(RecordBytes& b, std::size_t at, std::uint64_t v, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t GetUint(const RecordBytes& b, std::size_t at, std::size_t size) {
  std::uint64_t v = 0;
  // The byte is widened before the shift; as a plain int it could not be shifted by up to 56 bits.
  for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  return v;
}

void PutDouble(RecordBytes& b, std::size_t at, double v) {
  PutUint(b, at, std::bit_cast<std::uint64_t>(v), 8);
}
double GetDouble(const RecordBytes& b, std::size_t at) { return std::bit_cast<double>(GetUint(b, at, 8)); }

void PutInt16(RecordBytes& b, std::size_t at, std::int16_t v) {
  PutUint(b, at, static_cast<std::uint16_t>(v), 2);
}
std::int16_t GetInt16(const RecordBytes& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(GetUint(b, at, 2)));
}

void PutText(RecordBytes& b, std::size_t at, std::string_view text) {
  std::string field = FitTextField(text);
  for (std::size_t i = 0; i < kTextFieldSize; ++i) b[at + i] = static_cast<std::uint8_t>(field[i]);
}
std::string GetText(const RecordBytes& b, std::size_t at) {
  // The explicit length keeps zero bytes and trailing spaces, so the result is 100 bytes long
  // whatever was stored.
  return std::string(reinterpret_cast<const char*>(b.data() + at), kTextFieldSize);
}

}  // namespace

RecordBytes EncodeRecord(const SettingsRecord& r) {
  RecordBytes b{};
  PutDouble(b, offset::kReserved, r.reserved);
  PutDouble(b, offset::kOneColumn, r.oneColumn);
  PutDouble(b, offset::kTwoColumns, r.twoColumns);
  PutText(b, offset::kLeftStartDir, r.leftStartDir);
  PutText(b, offset::kRightStartDir, r.rightStartDir);
  PutInt16(b, offset::kStretchPictures, r.stretchPictures);
  PutInt16(b, offset::kShowClock, r.showClock);
  PutInt16(b, offset::kShowFreeMemory, r.showFreeMemory);
  PutInt16(b, offset::kShowInfoLabel, r.showInfoLabel);
  PutInt16(b, offset::kParentButtonWidth, r.parentButtonWidth);
  PutInt16(b, offset::kAskDeleteDirs, r.askDeleteDirs);
  PutInt16(b, offset::kAskDeleteFiles, r.askDeleteFiles);
  PutInt16(b, offset::kAskMoveFiles, r.askMoveFiles);
  PutInt16(b, offset::kAskMoveDirs, r.askMoveDirs);
  return b;
}

SettingsRecord DecodeRecord(const RecordBytes& b) {
  SettingsRecord r;
  r.reserved = GetDouble(b, offset::kReserved);
  r.oneColumn = GetDouble(b, offset::kOneColumn);
  r.twoColumns = GetDouble(b, offset::kTwoColumns);
  r.leftStartDir = GetText(b, offset::kLeftStartDir);
  r.rightStartDir = GetText(b, offset::kRightStartDir);
  r.stretchPictures = GetInt16(b, offset::kStretchPictures);
  r.showClock = GetInt16(b, offset::kShowClock);
  r.showFreeMemory = GetInt16(b, offset::kShowFreeMemory);
  r.showInfoLabel = GetInt16(b, offset::kShowInfoLabel);
  r.parentButtonWidth = GetInt16(b, offset::kParentButtonWidth);
  r.askDeleteDirs = GetInt16(b, offset::kAskDeleteDirs);
  r.askDeleteFiles = GetInt16(b, offset::kAskDeleteFiles);
  r.askMoveFiles = GetInt16(b, offset::kAskMoveFiles);
  r.askMoveDirs = GetInt16(b, offset::kAskMoveDirs);
  return r;
}

std::string FitTextField(std::string_view text) {
  std::size_t cut = text.size();
  // text[cut] exists because the text is longer than the limit. With 101 bytes whose last two form
  // one character, cut goes from 100 to 99, and the field gets 99 bytes and one space.
  if (cut > kTextFieldSize) {
    // Back off to the first byte of the character that straddles the limit.
    cut = kTextFieldSize;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string field(text.substr(0, cut));
  field.resize(kTextFieldSize, ' ');
  return field;
}

std::string StoredDir(std::string_view field) {
  std::size_t end = field.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(field.substr(0, end + 1));
}

// An empty text counts as blank too; a field of zero bytes does not.
bool IsBlankField(std::string_view field) { return field.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace zx::settings
