#pragma once
// A decoded picture: pixels in 0xAARRGGBB, top row first.
#include <cstdint>
#include <memory>
#include <vector>

namespace zx::forms {

struct Picture {
  int width = 0;   // pixels
  int height = 0;  // pixels
  std::vector<std::uint32_t> pixels;
  bool Empty() const { return width <= 0 || height <= 0; }
};

using PicturePtr = std::shared_ptr<const Picture>;

}  // namespace zx::forms
