#pragma once
// Pictures in the terminal. Every terminal gets them in character cells through libchafa (block
// symbols with the colours of the cells); a terminal that draws pixels (sixel or the kitty
// protocol) gets them in its pixels as well, laid over those cells.
#include <string>
#include <vector>

#include "platform/forms/picture.h"
#include "platform/tty/tty_screen.h"

namespace zx::tty {

// The cells of `r` the picture takes, keeping its shape for cells of this many pixels, centred.
Rect FitPicture(const forms::Picture& picture, const Rect& r, int cellWidth, int cellHeight);

// Draws the picture scaled into the rectangle, keeping its shape.
void DrawPictureCells(Screen& screen, const forms::Picture& picture, const Rect& r);

// What the environment tells of the terminal's pixels: the mode to use when the terminal is not
// asked or does not answer, and whether asking it makes sense (a multiplexer passes no pictures
// through, so it is not asked).
struct PixelGuess {
  PixelMode mode = PixelMode::kCells;
  bool ask = false;
};
PixelGuess GuessPixels(const std::vector<std::string>& environment);

// The questions: is the kitty protocol there (id 31), then the device attributes, which every
// terminal answers, so that their answer closes the questions.
extern const char* const kPixelQuestions;
inline constexpr int kQueryImageId = 31;

// The sequence that draws the part `shown` of the picture, fitted to `full` (cells), over the
// cells of `shown`; the cursor stands at its top left and does not move (kitty) or does (sixel).
// `id` names a kitty image, so that it can be deleted.
std::string EncodePixels(const forms::Picture& picture, PixelMode mode, const Rect& full, const Rect& shown,
                         int cellWidth, int cellHeight, int id);
// Removes the kitty image `id` from the terminal.
std::string KittyDelete(int id);

}  // namespace zx::tty
