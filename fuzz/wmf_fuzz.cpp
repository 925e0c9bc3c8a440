// Feeds arbitrary bytes to the metafile renderer: it must give a picture within its size bounds
// or refuse the file as no picture, stay within its work budget, and never touch memory it
// should not.
#include <cstdint>
#include <cstdlib>

#include "platform/dosfs/dos_error.h"
#include "platform/system/wmf_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    zx::sys::WmfStats stats;
    zx::forms::PicturePtr pic = zx::sys::DecodeWmf(data, size, &stats);
    if (pic &&
        (pic->width > zx::sys::kWmfMaxSide || pic->height > zx::sys::kWmfMaxSide ||
         pic->pixels.size() != static_cast<std::size_t>(pic->width) * static_cast<std::size_t>(pic->height)))
      std::abort();
    if (stats.work > 2 * zx::sys::kWmfWorkBudget) std::abort();
  } catch (const zx::dosfs::DosError&) {
  }
  return 0;
}
