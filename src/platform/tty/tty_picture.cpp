/*
 * Turns a picture into something a terminal can show, either block characters in the cells of a
 * Screen or an escape string of real pixels for the Kitty or sixel protocol. GuessPixels picks
 * between them from the environment alone. Both ways first copy the pixels into the byte order
 * that chafa reads, let a chafa canvas do the conversion and release the chafa objects before
 * returning. No state is kept between calls; a Kitty image is known afterwards only by the id that
 * the caller gave it.
 */
#include "platform/tty/tty_picture.h"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace zx::tty {

namespace {

// The picture's pixels are 0xAARRGGBB words; chafa takes R, G, B, A bytes. Only the part of
// the picture between the given pixel columns and rows is taken.
std::vector<std::uint8_t> Rgba(const forms::Picture& p, int x0, int y0, int w, int h) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  std::size_t o = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x, o += 4) {
      // Rows lie one after another without padding. An index past the end of the pixel list gives
      // 0, fully transparent, so a short list is not overrun.
      const std::size_t i =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x);
      const std::uint32_t px = i < p.pixels.size() ? p.pixels[i] : 0;
      // For example, 0x80FF4020 becomes the bytes FF, 40, 20, 80.
      out[o] = static_cast<std::uint8_t>(px >> 16);
      out[o + 1] = static_cast<std::uint8_t>(px >> 8);
      out[o + 2] = static_cast<std::uint8_t>(px);
      out[o + 3] = static_cast<std::uint8_t>(px >> 24);
    }
  return out;
}

// Finds NAME=value and returns a view into that string, so the list must outlive the result. The
// '=' must follow the name at once, which keeps TERM from matching TERMINAL. A missing and an
// empty variable look the same.
std::string_view Value(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& e : env)
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
      return std::string_view(e).substr(name.size() + 1);
  return {};
}

}  // namespace

// A Kitty graphics query (a=q) for a single pixel, then the common request for device attributes.
// Terminals widely answer the second, so a reply to it without one to the first tells that Kitty
// graphics are not supported.
const char* const kPixelQuestions = "\033_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\033\\\033[c";

Rect FitPicture(const forms::Picture& picture, const Rect& r, int cellWidth, int cellHeight) {
  if (picture.Empty() || r.Empty()) return {};
  int w = r.w, h = r.h;
  // Cells are taller than wide: the picture keeps its shape in pixels.
  const double aspect = static_cast<double>(picture.width) / picture.height;
  const double cell = static_cast<double>(std::max(1, cellHeight)) / std::max(1, cellWidth);
  // A picture of 200 by 100 has aspect 2. In 40 by 20 cells of 8 by 16 pixels the area is 40 / (2
  // * 20) = 1, narrower than the picture, so the width stays and h becomes 40 / (2 * 2) = 10,
  // centred five rows down.
  if (w / (cell * h) > aspect) w = std::max(1, static_cast<int>(h * cell * aspect));
  else h = std::max(1, static_cast<int>(w / (cell * aspect)));
  return {r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
}

void DrawPictureCells(Screen& screen, const forms::Picture& picture, const Rect& r) {
  const auto [cw, ch] = screen.CellPixels();
  const Rect fit = FitPicture(picture, r, cw, ch);
  if (fit.Empty()) return;
  ChafaSymbolMap* map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(map,
                               static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  // One canvas cell for each screen cell, so the loop below can copy them one to one.
  chafa_canvas_config_set_geometry(config, fit.w, fit.h);
  chafa_canvas_config_set_canvas_mode(
      config, screen.Mode() == ColorMode::kMono ? CHAFA_CANVAS_MODE_FGBG : CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_symbol_map(config, map);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  const std::vector<std::uint8_t> rgba = Rgba(picture, 0, 0, picture.width, picture.height);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), picture.width,
                               picture.height, picture.width * 4);
  for (int y = 0; y < fit.h; ++y) {
    for (int x = 0; x < fit.w; ++x) {
      const gunichar chr = chafa_canvas_get_char_at(canvas, x, y);
      gint fg = 0, bg = 0;
      chafa_canvas_get_colors_at(canvas, x, y, &fg, &bg);
      auto bgr = [](gint rgb) {
        // Chafa gives a negative colour for a transparent one; it is drawn as black.
        if (rgb < 0) return forms::kBlack;
        const auto u = static_cast<std::uint32_t>(rgb);
        return forms::Rgb(static_cast<int>((u >> 16) & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                          static_cast<int>(u & 0xFF));
      };
      screen.PutChar(fit.x + x, fit.y + y, static_cast<char32_t>(chr), Style{bgr(fg), bgr(bg)});
    }
  }
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(map);
}

// Decides without asking the terminal. The second field is true only where neither the early cases
// nor a sign of Kitty settled the matter, so also when sixels were found.
PixelGuess GuessPixels(const std::vector<std::string>& environment) {
  const std::string_view term = Value(environment, "TERM");
  // tmux and screen would need every picture wrapped for them: cells are the sure way there.
  if (!Value(environment, "TMUX").empty() || !Value(environment, "STY").empty() ||
      term.substr(0, 6) == "screen" || term.substr(0, 4) == "tmux")
    return {PixelMode::kCells, false};
  if (term.empty() || term == "dumb" || term == "linux") return {PixelMode::kCells, false};
  std::vector<gchar*> envp;
  // The pointers lead into the caller's strings, which must stay unchanged during detection. The
  // closing null marks the end of the list, as in any environ array.
  for (const std::string& e : environment) envp.push_back(const_cast<gchar*>(e.c_str()));
  envp.push_back(nullptr);
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp.data());
  PixelGuess guess{PixelMode::kCells, true};
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) ||
      !Value(environment, "KITTY_WINDOW_ID").empty())
    guess = {PixelMode::kKitty, false};
  else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) guess.mode = PixelMode::kSixel;
  chafa_term_info_unref(info);
  return guess;
}

std::string EncodePixels(const forms::Picture& picture, PixelMode mode, const Rect& full, const Rect& shown,
                         int cellWidth, int cellHeight, int id) {
  if (mode == PixelMode::kCells || picture.Empty() || full.Empty() || shown.Empty()) return {};
  // The part of the picture that lies under the cells shown.
  auto px = [](int cells, int size, int total) {
    // Maps a cell edge to a pixel edge: 3 cells into a picture 100 pixels wide over 10 cells gives
    // 30. Neighbouring parts round their shared edge alike, so they meet without a gap.
    return static_cast<int>(std::lround(static_cast<double>(cells) * total / size));
  };
  const int x0 = std::clamp(px(shown.x - full.x, full.w, picture.width), 0, picture.width - 1);
  const int y0 = std::clamp(px(shown.y - full.y, full.h, picture.height), 0, picture.height - 1);
  // The lower bound of x0 + 1 leaves at least one pixel column, even when a small picture is
  // spread over many cells. The rows below are treated the same way.
  const int x1 = std::clamp(px(shown.x + shown.w - full.x, full.w, picture.width), x0 + 1, picture.width);
  const int y1 = std::clamp(px(shown.y + shown.h - full.y, full.h, picture.height), y0 + 1, picture.height);
  const std::vector<std::uint8_t> rgba = Rgba(picture, x0, y0, x1 - x0, y1 - y0);

  // Starts empty and gets just the sequences needed here, so the output does not depend on what
  // was detected for the terminal.
  ChafaTermInfo* info = chafa_term_info_new();
  if (mode == PixelMode::kKitty) {
    // Quiet (no answer comes back as input), and the cursor stays where it is.
    const std::string begin =
        "\033_Ga=T,f=%1,s=%2,v=%3,c=%4,r=%5,i=" + std::to_string(id) + ",q=2,C=1,m=1\033\\";
    chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1, begin.c_str(), nullptr);
    // The data goes out in pieces: m=1 says that more follows, and the m=0 of the end sequence
    // closes the image.
    chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMAGE_CHUNK, "\033_Gm=1;", nullptr);
    chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_END_KITTY_IMAGE_CHUNK, "\033\\", nullptr);
    chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_END_KITTY_IMAGE, "\033_Gm=0\033\\", nullptr);
  } else {
    chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS, "\033P%1;%2;%3q", nullptr);
    chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_END_SIXELS, "\033\\", nullptr);
  }
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, shown.w, shown.h);
  // Kitty scales the picture to its cells itself: a small picture goes in about its own pixels,
  // not blown up to the screen's (which over a slow link would be megabytes a picture).
  int cellW = std::max(1, cellWidth), cellH = std::max(1, cellHeight);
  if (mode == PixelMode::kKitty) {
    // Rounded up: 30 pixels over 10 cells give (30 + 9) / 10 = 3 pixels a cell. The clamp never
    // goes beyond the screen's own cell size. Sixels are not scaled by the terminal, so they keep
    // the full size.
    cellW = std::clamp((x1 - x0 + shown.w - 1) / shown.w, 1, cellW);
    cellH = std::clamp((y1 - y0 + shown.h - 1) / shown.h, 1, cellH);
  }
  chafa_canvas_config_set_cell_geometry(config, cellW, cellH);
  chafa_canvas_config_set_pixel_mode(
      config, mode == PixelMode::kKitty ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_SIXELS);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), x1 - x0, y1 - y0,
                               (x1 - x0) * 4);
  GString* printed = chafa_canvas_print(canvas, info);
  // The length is passed along, so the copy does not rely on finding a closing zero. The GString
  // belongs to this function and is freed with its text.
  std::string out(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_term_info_unref(info);
  return out;
}

std::string KittyDelete(int id) { return "\033_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\033\\"; }

}  // namespace zx::tty
