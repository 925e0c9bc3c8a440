#pragma once
// Windows metafiles (.wmf) rendered into a picture: the placeable header and the standard one,
// the window origin and extent, pens, solid brushes, lines, polylines, polygons, rectangles,
// ellipses and rounded rectangles. Text, bitmaps, regions and clipping are left out.
//
// Every count and length in the file is checked against the bytes that are there: a truncated
// or lying file draws what it holds, and the work and memory spent are bounded whatever it says.
#include <cstddef>
#include <string>

#include "platform/forms/picture.h"

namespace zx::sys {

// Largest side of a rendered metafile, in pixels.
constexpr int kWmfMaxSide = 4096;
// Largest metafile read.
constexpr std::size_t kWmfMaxFileBytes = 4 * 1024 * 1024;

// Throws dosfs::DosError 481 "Invalid picture" when the file is not a metafile.
forms::PicturePtr LoadWmfPicture(const std::string& hostPath);
// The same from bytes in memory.
forms::PicturePtr DecodeWmf(const unsigned char* data, std::size_t size);

}  // namespace zx::sys
