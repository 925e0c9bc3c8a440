#pragma once
// The icon of a file: the first icon of an icon file (.ico) or of a DOS/Windows executable's
// icon resources (NE and PE). Files that anyone can hand the user are read here, so every offset
// and count is checked against the file's size before it is used, and nothing larger than the
// file is ever allocated.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/forms/picture.h"

namespace zx::sys {

// Random-access bytes of the file being read.
class IconSource {
 public:
  virtual ~IconSource() = default;
  virtual std::uint64_t Size() = 0;
  // Reads up to n bytes at offset; returns the count read (short only at the end).
  virtual std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) = 0;
};

class MemoryIconSource final : public IconSource {
 public:
  explicit MemoryIconSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit MemoryIconSource(std::string_view bytes)
      : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}
  std::uint64_t Size() override { return bytes_.size(); }
  std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t n) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// The largest icon side taken; the sizes classic icons come in are far below it.
inline constexpr int kMaxIconSide = 256;
// The size icons are drawn at (the system's icon size).
inline constexpr int kIconSide = 32;

// Decodes an icon image that is not a bitmap (a PNG inside an icon file); nullptr when it
// cannot. The desktop provides one; without it such images are skipped.
using ImageDecoder = forms::PicturePtr (*)(std::span<const std::uint8_t> bytes, void* context);

// Icon `index` of the file (0: the first) at the system icon size: of its icon group, the image
// nearest to 32 x 32 (scaled to it); nullptr when the file has none or is damaged. Never throws
// for damaged contents.
forms::PicturePtr ExtractIcon(IconSource& source, int index, ImageDecoder decodePng = nullptr,
                              void* context = nullptr);

}  // namespace zx::sys
