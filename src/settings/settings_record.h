#pragma once
// The settings record: record 1 of "Config.cfg", 242 bytes. Doubles are IEEE 754 and int16
// values two's complement, both little-endian; texts are 100 bytes padded with spaces. The
// encoding goes field by field at fixed offsets, so the file is the same on every host.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zx::settings {

inline constexpr std::size_t kRecordSize = 242;
inline constexpr std::size_t kTextFieldSize = 100;

// Byte offsets of the fields.
namespace offset {
inline constexpr std::size_t kReserved = 0;
inline constexpr std::size_t kOneColumn = 8;
inline constexpr std::size_t kTwoColumns = 16;
inline constexpr std::size_t kLeftStartDir = 24;
inline constexpr std::size_t kRightStartDir = 124;
inline constexpr std::size_t kStretchPictures = 224;
inline constexpr std::size_t kShowClock = 226;
inline constexpr std::size_t kShowFreeMemory = 228;
inline constexpr std::size_t kShowInfoLabel = 230;
inline constexpr std::size_t kParentButtonWidth = 232;
inline constexpr std::size_t kAskDeleteDirs = 234;
inline constexpr std::size_t kAskDeleteFiles = 236;
inline constexpr std::size_t kAskMoveFiles = 238;
inline constexpr std::size_t kAskMoveDirs = 240;
}  // namespace offset

// An option is -1.0 when selected, 0.0 when not.
inline constexpr double kOptionSelected = -1.0;
inline constexpr double kOptionNotSelected = 0.0;

struct SettingsRecord {
  double reserved = 0.0;  // written as 0.0, never read
  double oneColumn = 0.0;
  double twoColumns = 0.0;
  // Decoded: the 100 bytes as stored, trailing spaces included. To encode: any text; it is
  // cut to 100 bytes on a character boundary and padded with spaces.
  std::string leftStartDir;
  std::string rightStartDir;
  std::int16_t stretchPictures = 0;  // yes/no fields: 1 on, 0 off
  std::int16_t showClock = 0;
  std::int16_t showFreeMemory = 0;
  std::int16_t showInfoLabel = 0;
  std::int16_t parentButtonWidth = 0;  // twips
  std::int16_t askDeleteDirs = 0;
  std::int16_t askDeleteFiles = 0;
  std::int16_t askMoveFiles = 0;
  std::int16_t askMoveDirs = 0;
};

using RecordBytes = std::array<std::uint8_t, kRecordSize>;

RecordBytes EncodeRecord(const SettingsRecord& record);
SettingsRecord DecodeRecord(const RecordBytes& bytes);

// A text as its 100-byte field: cut to at most 100 bytes without splitting a UTF-8 character,
// then padded with spaces.
std::string FitTextField(std::string_view text);
// A stored field without its trailing spaces: the directory it names.
std::string StoredDir(std::string_view field);
// A field of spaces only names no directory.
bool IsBlankField(std::string_view field);

}  // namespace zx::settings
