#pragma once
// Windows metafiles (.wmf) rendered into a picture: the placeable header and the standard one,
// the window origin and extent, pens, solid brushes, lines, polylines, polygons, rectangles,
// ellipses and rounded rectangles. Text, bitmaps, regions and clipping are left out.
//
// Every count and length in the file is checked against the bytes that are there: a truncated
// or lying file draws what it holds, and the work and memory spent are bounded whatever it says.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/forms/picture.h"

namespace zx::sys {

// Largest side of a rendered metafile, in pixels.
constexpr int kWmfMaxSide = 4096;
// Largest metafile read.
constexpr std::size_t kWmfMaxFileBytes = 4 * 1024 * 1024;

// The work one picture may cost, in units of roughly a nanosecond of drawing; a picture that
// asks for more is drawn as far as this goes, so that none holds the window for long.
constexpr std::uint64_t kWmfWorkBudget = 150'000'000;

// What drawing a picture cost.
struct WmfStats {
  std::uint64_t work = 0;  // units counted
  bool cut = false;        // drawing stopped at the budget
};

// Throws dosfs::DosError 481 "Invalid picture" when the file is not a metafile.
forms::PicturePtr LoadWmfPicture(const std::string& hostPath);
// The same from bytes in memory.
forms::PicturePtr DecodeWmf(const unsigned char* data, std::size_t size, WmfStats* stats = nullptr);

}  // namespace zx::sys
