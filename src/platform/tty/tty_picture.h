#pragma once
// Pictures in the terminal: drawn in character cells through libchafa (block and line symbols
// with the colours of the cells), the same on every terminal and over any connection.
#include "platform/forms/picture.h"
#include "platform/tty/tty_screen.h"

namespace zx::tty {

// Draws the picture scaled into the rectangle, keeping its shape.
void DrawPictureCells(Screen& screen, const forms::Picture& picture, const Rect& r);

}  // namespace zx::tty
