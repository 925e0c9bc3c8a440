#pragma once
// The terminal as the face sees it: curses over a pair of streams, cells drawn with a style
// (the model's colours mapped to what the terminal has), and input decoded into keys, mouse
// reports and resizes. Curses keeps the screen it sent, so a frame drawn whole sends only the
// cells that differ from the last one.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/types.h"

namespace zx::tty {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  Rect Intersect(const Rect& o) const;
};

enum class ColorMode { kMono, k16, k256 };

struct Style {
  forms::Color fg = forms::kBlack;
  forms::Color bg = forms::kWindowGrey;
  bool underline = false;
  bool bold = false;
  bool reverse = false;
};

// Line and block glyphs the face draws with (the terminal's line drawing set when it has no
// Unicode).
enum class Glyph {
  kDH,
  kDV,
  kDTopLeft,
  kDTopRight,
  kDBottomLeft,
  kDBottomRight,
  kH,
  kV,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
  kShade,
  kBlock,
  kUp,
  kDown,
  kLeft,
  kRight,
  kBullet,
  kDiamond,
};

struct Input {
  enum Type { kNone, kKey, kMouse, kResize } type = kNone;
  int keyCode = 0;  // the toolkit's key code
  int ascii = 0;    // the character, 0 for none
  int shift = 0;    // forms::ShiftState
  // Mouse: cell, button (0 left, 1 middle, 2 right, 64 wheel up, 65 wheel down).
  int x = 0, y = 0, button = 0;
  bool press = false, release = false, motion = false;
};

// The 24-bit colour of a model colour (system colours &H800000xx resolved), as &H00BBGGRR.
forms::Color ResolveColor(forms::Color c);

// The cells a UTF-8 text takes: one a character.
int Chars(std::string_view s);
// Lines of text wrapped at word boundaries to `width` cells; a word longer than a line (a long
// path) is cut where the line ends.
std::vector<std::string> WrapText(std::string_view text, int width);

class Screen {
 public:
  // Curses on `out` and `in`, as terminal `term` ("" for $TERM). The streams stay the caller's.
  Screen(std::FILE* out, std::FILE* in, const std::string& term = "");
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  int Cols() const;
  int Rows() const;
  ColorMode Mode() const { return mode_; }
  // Forces a colour mode (at most what the terminal has).
  void SetMode(ColorMode mode);

  // Drawing is clipped to this rectangle.
  void Clip(const Rect& r) { clip_ = r; }
  void NoClip();
  void Fill(const Rect& r, const Style& s);
  void Put(int x, int y, Glyph g, const Style& s);
  // The single-line outline of a rectangle.
  void Outline(const Rect& r, const Style& s);
  void PutChar(int x, int y, char32_t ch, const Style& s);
  // Writes UTF-8 text from (x, y) in at most maxCols cells; the character at byte `underline`
  // (-1 for none) is underlined. Returns the cells written.
  int Text(int x, int y, std::string_view utf8, const Style& s, int maxCols, int underline = -1);
  // Where the terminal's cursor stands after the frame (hidden when x < 0).
  void SetCursor(int x, int y) {
    cursorX_ = x;
    cursorY_ = y;
  }
  // Sends the frame: only what changed since the last one.
  void Flush();
  // The next frame is sent whole (after a resize or a program that used the terminal).
  void Invalidate();

  // Reads one input event, waiting up to timeoutMs (-1 without end, 0 not at all).
  Input Read(int timeoutMs);
  // Takes the terminal's present size (after SIGWINCH), or a given one (a pipe has none).
  void TakeSize();
  void SetSize(int cols, int rows);

  // Gives the terminal back to the shell and takes it again (a program runs in it between).
  void Suspend();
  void Resume();
  void Bell();

 private:
  short ColorIndex(forms::Color c) const;
  unsigned Attrs(const Style& s, short& pair) const;
  void MouseReporting(bool on);
  Input ReadEscape();

  std::FILE* out_;
  std::FILE* in_;
  void* screen_ = nullptr;  // SCREEN*
  ColorMode mode_ = ColorMode::kMono;
  ColorMode terminalMode_ = ColorMode::kMono;
  int colors_ = 0;
  Rect clip_;
  int cursorX_ = -1, cursorY_ = -1;
  bool suspended_ = false;
};

}  // namespace zx::tty
