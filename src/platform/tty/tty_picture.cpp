#include "platform/tty/tty_picture.h"

#include <chafa.h>

#include <algorithm>
#include <vector>

namespace zx::tty {

void DrawPictureCells(Screen& screen, const forms::Picture& picture, const Rect& r) {
  if (picture.Empty() || r.Empty()) return;
  // A cell is about twice as high as wide: keep the picture's shape.
  int w = r.w, h = r.h;
  const double aspect = static_cast<double>(picture.width) / picture.height;
  if (w / (2.0 * h) > aspect) w = std::max(1, static_cast<int>(h * 2.0 * aspect));
  else h = std::max(1, static_cast<int>(w / (2.0 * aspect)));

  ChafaSymbolMap* map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(map,
                               static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, w, h);
  chafa_canvas_config_set_canvas_mode(
      config, screen.Mode() == ColorMode::kMono ? CHAFA_CANVAS_MODE_FGBG : CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_symbol_map(config, map);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  // The picture's pixels are 0xAARRGGBB words: in memory order that is B, G, R, A.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(picture.width) *
                                 static_cast<std::size_t>(picture.height) * 4);
  for (std::size_t i = 0; i < picture.pixels.size() && i * 4 + 3 < rgba.size(); ++i) {
    const std::uint32_t p = picture.pixels[i];
    rgba[i * 4] = static_cast<std::uint8_t>(p >> 16);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>(p);
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(p >> 24);
  }
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), picture.width,
                               picture.height, picture.width * 4);
  const int x0 = r.x + (r.w - w) / 2, y0 = r.y + (r.h - h) / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const gunichar ch = chafa_canvas_get_char_at(canvas, x, y);
      gint fg = 0, bg = 0;
      chafa_canvas_get_colors_at(canvas, x, y, &fg, &bg);
      auto bgr = [](gint rgb) {
        if (rgb < 0) return forms::kBlack;
        const auto u = static_cast<std::uint32_t>(rgb);
        return forms::Rgb(static_cast<int>((u >> 16) & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                          static_cast<int>(u & 0xFF));
      };
      screen.PutChar(x0 + x, y0 + y, static_cast<char32_t>(ch), Style{bgr(fg), bgr(bg)});
    }
  }
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(map);
}

}  // namespace zx::tty
