#pragma once
// The terminal as the face sees it: curses over a pair of streams, cells drawn with a style
// (the model's colours mapped to what the terminal has), and input decoded into keys, mouse
// reports and resizes. Curses keeps the screen it sent, so a frame drawn whole sends only the
// cells that differ from the last one.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/forms/picture.h"
#include "platform/forms/types.h"

namespace zx::tty {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  Rect Intersect(const Rect& o) const;
};

enum class ColorMode { kMono, k16, k256 };

// How pictures reach the terminal: in character cells only, or in its pixels too.
enum class PixelMode { kCells, kSixel, kKitty };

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
  // kReport: the terminal answered a question (never a key); the frame may look otherwise now.
  enum Type { kNone, kKey, kMouse, kResize, kReport } type = kNone;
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
  const Rect& ClipRect() const { return clip_; }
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

  // Pictures in pixels. The terminal is asked once, with the first frame, what it draws; until
  // it answers, and when it does not answer in time, pictures stay in cells. Nothing waits for
  // the answer: it is read with the input, whenever it comes.
  PixelMode Pixels();
  // What the face sees of the process (TERM, TMUX, ...) and its clock in milliseconds; tests
  // set their own before the first frame.
  void SetEnvironment(std::vector<std::string> environment) { environment_ = std::move(environment); }
  void SetClock(std::function<std::uint64_t()> clock) { clock_ = std::move(clock); }
  // How long an answer is awaited; one that comes later changes nothing.
  static constexpr std::uint64_t kAnswerLimitMs = 1000;
  // The size of a cell in pixels (10 x 20 where the terminal does not say).
  std::pair<int, int> CellPixels() const { return {cellWidth_, cellHeight_}; }
  // A cell size of the caller's, kept over resizes (a pipe has none to tell).
  void SetCellPixels(int width, int height) {
    fixedCell_ = {width, height};
    TakeCellPixels();
  }
  // A picture for the next frame, laid over its cells: `full` is where the whole picture sits,
  // `shown` the part of it that is seen. What was laid in the last frame and is not laid again
  // is taken away; what is the same is not sent again.
  void Place(int id, const Rect& full, const Rect& shown, std::shared_ptr<const forms::Picture> picture);

 private:
  short ColorIndex(forms::Color c) const;
  unsigned Attrs(const Style& s, short& pair) const;
  void MouseReporting(bool on);
  Input ReadEscape();
  void RawWrite(std::string_view bytes);
  void AskPixels();
  Input Answer(bool kittyOk, bool da1, bool sixel);
  void SendPictures();
  void RemovePictures();
  void TakeCellPixels();
  std::uint64_t Now() const;

  struct Placed {
    int id = 0;
    Rect full, shown;
    std::shared_ptr<const forms::Picture> picture;
    bool operator==(const Placed& o) const {
      return id == o.id && picture == o.picture && full.x == o.full.x && full.y == o.full.y &&
             full.w == o.full.w && full.h == o.full.h && shown.x == o.shown.x && shown.y == o.shown.y &&
             shown.w == o.shown.w && shown.h == o.shown.h;
    }
  };
  std::vector<Placed> placing_, placed_;
  bool picturesLost_ = false;  // the screen was sent whole: pictures in pixels are gone
  std::vector<std::string> environment_;
  std::function<std::uint64_t()> clock_;
  enum class Asking { kNotYet, kWaiting, kDone } asking_ = Asking::kNotYet;
  std::uint64_t askedAt_ = 0;
  PixelMode pixels_ = PixelMode::kCells;
  PixelMode guess_ = PixelMode::kCells;
  bool kittyAnswered_ = false;
  int cellWidth_ = 10, cellHeight_ = 20;
  std::pair<int, int> fixedCell_{0, 0};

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
