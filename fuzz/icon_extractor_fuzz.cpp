// Feeds arbitrary bytes to the icon extractor as an icon file or an executable: it must give
// either no icon or a 32 x 32 picture, never throw, and never touch memory it should not.
#include <cstdint>
#include <cstdlib>

#include "platform/system/icons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zx::sys::MemoryIconSource source({data, size});
  // A stand-in PNG decoder: a picture of the bytes' own size so that its checks are exercised.
  auto decode = [](std::span<const std::uint8_t> bytes, void*) -> zx::forms::PicturePtr {
    auto pic = std::make_shared<zx::forms::Picture>();
    pic->width = static_cast<int>(bytes.size() % 300) + 1;
    pic->height = pic->width;
    pic->pixels.assign(static_cast<std::size_t>(pic->width) * pic->height, 0xFF000000u);
    return pic;
  };
  for (int index : {0, 1}) {
    zx::forms::PicturePtr icon = zx::sys::ExtractIcon(source, index, decode, nullptr);
    if (icon && (icon->width != zx::sys::kIconSide || icon->height != zx::sys::kIconSide ||
                 icon->pixels.size() != static_cast<std::size_t>(icon->width) * icon->height))
      std::abort();
  }
  return 0;
}
