#include "platform/tty/tty_screen.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/tty/tty_picture.h"

extern char** environ;

namespace zx::tty {

namespace {

// The pieces of one report of the terminal may come apart over a slow link: wait this long for
// the next one inside a sequence.
constexpr int kPieceMs = 50;

// The classic system colours (&H80000000 + index) with their default values, as &H00BBGGRR.
constexpr forms::Color kSystemColors[] = {
    0xC0C0C0, 0x808000, 0x800000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000,
    0x000000, 0x000000, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0xFFFFFF, 0x800000,
    0xFFFFFF, 0xC0C0C0, 0x808080, 0x808080, 0x000000, 0x000000, 0xFFFFFF,
};

int Red(forms::Color c) { return static_cast<int>(c & 0xFF); }
int Green(forms::Color c) { return static_cast<int>((c >> 8) & 0xFF); }
int Blue(forms::Color c) { return static_cast<int>((c >> 16) & 0xFF); }

// The sixteen colours of the classic display, in the terminal's order (red is 1, blue 4).
constexpr forms::Color kVga[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

int Distance(forms::Color a, forms::Color b) {
  const int dr = Red(a) - Red(b), dg = Green(a) - Green(b), db = Blue(a) - Blue(b);
  return dr * dr * 3 + dg * dg * 4 + db * db * 2;
}

short Nearest16(forms::Color c) {
  int best = 0;
  for (int i = 1; i < 16; ++i)
    if (Distance(c, kVga[i]) < Distance(c, kVga[best])) best = i;
  return static_cast<short>(best);
}

// The xterm palette: a 6x6x6 cube from 16 and 24 greys from 232.
forms::Color Xterm256(int i) {
  if (i < 232) {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int n = i - 16;
    return forms::Rgb(kLevels[n / 36], kLevels[(n / 6) % 6], kLevels[n % 6]);
  }
  const int v = 8 + (i - 232) * 10;
  return forms::Rgb(v, v, v);
}

short Nearest256(forms::Color c) {
  int best = 16;
  for (int i = 17; i < 256; ++i)
    if (Distance(c, Xterm256(i)) < Distance(c, Xterm256(best))) best = i;
  return static_cast<short>(best);
}

bool Dark(forms::Color c) { return Red(c) * 3 + Green(c) * 6 + Blue(c) < 128 * 10; }

const cchar_t* GlyphChar(Glyph g) {
  switch (g) {
    case Glyph::kDH: return WACS_D_HLINE;
    case Glyph::kDV: return WACS_D_VLINE;
    case Glyph::kDTopLeft: return WACS_D_ULCORNER;
    case Glyph::kDTopRight: return WACS_D_URCORNER;
    case Glyph::kDBottomLeft: return WACS_D_LLCORNER;
    case Glyph::kDBottomRight: return WACS_D_LRCORNER;
    case Glyph::kH: return WACS_HLINE;
    case Glyph::kV: return WACS_VLINE;
    case Glyph::kTopLeft: return WACS_ULCORNER;
    case Glyph::kTopRight: return WACS_URCORNER;
    case Glyph::kBottomLeft: return WACS_LLCORNER;
    case Glyph::kBottomRight: return WACS_LRCORNER;
    case Glyph::kShade: return WACS_CKBOARD;
    case Glyph::kBlock: return WACS_BLOCK;
    case Glyph::kUp: return WACS_UARROW;
    case Glyph::kDown: return WACS_DARROW;
    case Glyph::kLeft: return WACS_LARROW;
    case Glyph::kRight: return WACS_RARROW;
    case Glyph::kBullet: return WACS_BULLET;
    case Glyph::kDiamond: return WACS_DIAMOND;
  }
  return WACS_BULLET;
}

// One UTF-8 character from `s` at `i` (advanced); U+FFFD for a broken sequence.
char32_t NextChar(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = b & (0x3F >> extra);
  for (; extra > 0; --extra) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

int KeyCodeOf(int key, int& shift) {
  switch (key) {
    case KEY_UP: return forms::kKeyUp;
    case KEY_DOWN: return forms::kKeyDown;
    case KEY_LEFT: return forms::kKeyLeft;
    case KEY_RIGHT: return forms::kKeyRight;
    case KEY_SR: shift = forms::kShiftMask; return forms::kKeyUp;
    case KEY_SF: shift = forms::kShiftMask; return forms::kKeyDown;
    case KEY_SLEFT: shift = forms::kShiftMask; return forms::kKeyLeft;
    case KEY_SRIGHT: shift = forms::kShiftMask; return forms::kKeyRight;
    case KEY_HOME: return forms::kKeyHome;
    case KEY_END: return forms::kKeyEnd;
    case KEY_PPAGE: return forms::kKeyPageUp;
    case KEY_NPAGE: return forms::kKeyPageDown;
    case KEY_DC: return forms::kKeyDelete;
    case KEY_IC: return 45;
    case KEY_BTAB: shift = forms::kShiftMask; return forms::kKeyTab;
    case KEY_ENTER: return forms::kKeyReturn;
    case KEY_BACKSPACE: return forms::kKeyBack;
    default: break;
  }
  if (key >= KEY_F(1) && key <= KEY_F(24)) return 112 + (key - KEY_F(1));
  // The keys with modifiers that terminfo names (kUP3 is Alt+Up, kDN5 Ctrl+Down, ...).
  const char* name = keyname(key);
  if (!name || name[0] != 'k') return 0;
  const std::string_view n(name + 1);
  static constexpr std::pair<std::string_view, int> kNamed[] = {
      {"UP", forms::kKeyUp},        {"DN", forms::kKeyDown},    {"LFT", forms::kKeyLeft},
      {"RIT", forms::kKeyRight},    {"HOM", forms::kKeyHome},   {"END", forms::kKeyEnd},
      {"NXT", forms::kKeyPageDown}, {"PRV", forms::kKeyPageUp}, {"DC", forms::kKeyDelete},
  };
  for (const auto& [base, code] : kNamed) {
    if (n.size() != base.size() + 1 || n.substr(0, base.size()) != base) continue;
    const int mod = n.back() - '1';
    if (mod < 1 || mod > 7) return 0;
    if (mod & 1) shift |= forms::kShiftMask;
    if (mod & 2) shift |= forms::kAltMask;
    if (mod & 4) shift |= forms::kCtrlMask;
    return code;
  }
  return 0;
}

// The key code of a character key: letters by their capital, digits as themselves.
int CodeOfChar(char32_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<int>(ch - 'a' + 'A');
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return static_cast<int>(ch);
  if (ch == ' ') return forms::kKeySpace;
  return 229;  // a character of no classic key
}

// Over ssh the type of a newer terminal emulator is often not described on the far machine; these
// all speak xterm's language.
bool XtermLike(const char* term) {
  if (!term) return false;
  const std::string_view t(term);
  for (std::string_view p : {"xterm-", "alacritty", "foot", "wezterm", "contour", "ghostty"})
    if (t.substr(0, p.size()) == p) return true;
  return false;
}

// Whether terminfo describes the terminal (nullptr: $TERM), asked without starting curses.
bool Described(const char* term, int fd) {
  TERMINAL* const saved = cur_term;
  int error = 0;
  if (setupterm(term, fd, &error) != OK) return false;
  del_curterm(set_curterm(saved));
  return true;
}

Input CharInput(char32_t ch) {
  Input in;
  in.type = Input::kKey;
  switch (ch) {
    case 9:
      in.keyCode = forms::kKeyTab;
      in.ascii = 9;
      return in;
    case 10:
    case 13:
      in.keyCode = forms::kKeyReturn;
      in.ascii = 13;
      return in;
    case 8:
    case 127:
      in.keyCode = forms::kKeyBack;
      in.ascii = 8;
      return in;
    case 27:
      in.keyCode = forms::kKeyEscape;
      in.ascii = 27;
      return in;
    default: break;
  }
  if (ch < 32) {
    in.keyCode = static_cast<int>('A' + ch - 1);
    in.ascii = static_cast<int>(ch);
    in.shift = forms::kCtrlMask;
    return in;
  }
  in.keyCode = CodeOfChar(ch);
  in.ascii = ch > 0xFFFF ? 0 : static_cast<int>(ch);
  return in;
}

// The keys of a control sequence that curses did not know (the terminal and its terminfo
// disagree, as they do under some multiplexers): cursor keys with their modifiers, the editing
// block, Shift+Tab.
Input CsiKey(const std::string& seq) {
  Input in;
  if (seq.empty()) return in;
  const char final = seq.back();
  int first = 0, mod = 1;
  std::sscanf(seq.c_str(), "%d;%d", &first, &mod);
  if (mod > 1) {
    if ((mod - 1) & 1) in.shift |= forms::kShiftMask;
    if ((mod - 1) & 2) in.shift |= forms::kAltMask;
    if ((mod - 1) & 4) in.shift |= forms::kCtrlMask;
  }
  switch (final) {
    case 'A': in.keyCode = forms::kKeyUp; break;
    case 'B': in.keyCode = forms::kKeyDown; break;
    case 'C': in.keyCode = forms::kKeyRight; break;
    case 'D': in.keyCode = forms::kKeyLeft; break;
    case 'H': in.keyCode = forms::kKeyHome; break;
    case 'F': in.keyCode = forms::kKeyEnd; break;
    case 'Z':
      in.keyCode = forms::kKeyTab;
      in.shift |= forms::kShiftMask;
      break;
    case '~':
      switch (first) {
        case 1:
        case 7: in.keyCode = forms::kKeyHome; break;
        case 4:
        case 8: in.keyCode = forms::kKeyEnd; break;
        case 2: in.keyCode = 45; break;
        case 3: in.keyCode = forms::kKeyDelete; break;
        case 5: in.keyCode = forms::kKeyPageUp; break;
        case 6: in.keyCode = forms::kKeyPageDown; break;
        default: break;
      }
      break;
    default: break;
  }
  if (in.keyCode) in.type = Input::kKey;
  return in;
}

}  // namespace

Rect Rect::Intersect(const Rect& o) const {
  const int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  const int x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

forms::Color ResolveColor(forms::Color c) {
  if (c & 0x80000000u) {
    const unsigned index = c & 0xFFu;
    return index < sizeof kSystemColors / sizeof kSystemColors[0] ? kSystemColors[index] : 0;
  }
  return c & 0xFFFFFFu;
}

Screen::Screen(std::FILE* out, std::FILE* in, const std::string& term) : out_(out), in_(in) {
  // A lone Escape is a key of its own: wait only as long as a sequence takes to arrive.
  set_escdelay(25);
  const char* name = term.empty() ? nullptr : term.c_str();
  if (XtermLike(name ? name : std::getenv("TERM")) && !Described(name, fileno(out))) name = "xterm-256color";
  SCREEN* s = newterm(name, out, in);
  if (!s) throw std::runtime_error("cannot use this terminal (is TERM set?)");
  screen_ = s;
  set_term(s);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  // Mouse reports are read here in their SGR form, not by curses.
  keyok(KEY_MOUSE, FALSE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  curs_set(0);
  if (has_colors()) {
    start_color();
    use_default_colors();
    colors_ = COLORS;
    terminalMode_ = colors_ >= 256 ? ColorMode::k256 : colors_ >= 8 ? ColorMode::k16 : ColorMode::kMono;
  }
  mode_ = terminalMode_;
  for (char** e = environ; e && *e; ++e) environment_.emplace_back(*e);
  TakeCellPixels();
  NoClip();
  MouseReporting(true);
}

Screen::~Screen() {
  RemovePictures();
  MouseReporting(false);
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
}

void Screen::SetMode(ColorMode mode) {
  mode_ = static_cast<int>(mode) < static_cast<int>(terminalMode_) ? mode : terminalMode_;
}

void Screen::MouseReporting(bool on) {
  // Button presses, drags and the wheel, reported in the SGR form (no limit on the column).
  RawWrite(on ? "\033[?1000h\033[?1002h\033[?1006h" : "\033[?1006l\033[?1002l\033[?1000l");
}

void Screen::RawWrite(std::string_view s) {
  // Past curses, which has sent its own output by now.
  std::fflush(out_);
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fileno(out_), s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

std::uint64_t Screen::Now() const {
  if (clock_) return clock_();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void Screen::TakeCellPixels() {
  winsize ws{};
  cellWidth_ = 10;
  cellHeight_ = 20;
  if (fixedCell_.first > 0 && fixedCell_.second > 0) {
    cellWidth_ = fixedCell_.first;
    cellHeight_ = fixedCell_.second;
    return;
  }
  if (::ioctl(fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 && ws.ws_xpixel > 0 &&
      ws.ws_ypixel > 0) {
    cellWidth_ = std::max(1, ws.ws_xpixel / ws.ws_col);
    cellHeight_ = std::max(1, ws.ws_ypixel / ws.ws_row);
  }
}

void Screen::AskPixels() {
  const PixelGuess guess = GuessPixels(environment_);
  guess_ = guess.mode;
  if (!guess.ask) {
    pixels_ = guess.mode;
    asking_ = Asking::kDone;
    return;
  }
  asking_ = Asking::kWaiting;
  askedAt_ = Now();
  RawWrite(kPixelQuestions);
}

PixelMode Screen::Pixels() {
  if (asking_ == Asking::kWaiting && Now() - askedAt_ > kAnswerLimitMs) {
    pixels_ = guess_;
    asking_ = Asking::kDone;
  }
  return pixels_;
}

Input Screen::Answer(bool kittyOk, bool da1, bool sixel) {
  Input report;
  report.type = Input::kReport;
  Pixels();  // an answer after the limit changes nothing
  if (asking_ != Asking::kWaiting) return report;
  if (kittyOk) kittyAnswered_ = true;
  if (da1) {
    // The attributes come last: what the terminal had to say about kitty has come before.
    pixels_ = kittyAnswered_ ? PixelMode::kKitty : sixel ? PixelMode::kSixel : PixelMode::kCells;
    asking_ = Asking::kDone;
  }
  return report;
}

void Screen::Place(int id, const Rect& full, const Rect& shown,
                   std::shared_ptr<const forms::Picture> picture) {
  if (!picture || pixels_ == PixelMode::kCells) return;
  // A sixel picture on the last row would scroll the screen when the cursor leaves it.
  const int rows = pixels_ == PixelMode::kSixel ? LINES - 1 : LINES;
  const Rect seen = shown.Intersect({0, 0, COLS, rows});
  if (seen.Empty()) return;
  placing_.push_back({id, full, seen, std::move(picture)});
}

void Screen::RemovePictures() {
  if (pixels_ == PixelMode::kKitty) {
    std::string out;
    for (const Placed& p : placed_) out += KittyDelete(p.id);
    if (!out.empty()) RawWrite(out);
  }
  placed_.clear();
  placing_.clear();
}

void Screen::SendPictures() {
  // What is no longer laid goes: kitty deletes it; a sixel one is covered by its cells again,
  // which curses must send anew since it thinks they are on the screen.
  std::string out;
  std::vector<Rect> repainted;
  for (const Placed& p : placed_) {
    if (std::find(placing_.begin(), placing_.end(), p) != placing_.end()) continue;
    if (pixels_ == PixelMode::kKitty) {
      out += KittyDelete(p.id);
    } else {
      const Rect r = p.shown.Intersect({0, 0, COLS, LINES});
      if (!r.Empty()) wredrawln(stdscr, r.y, r.h);
      repainted.push_back({0, r.y, COLS, r.h});
    }
  }
  wnoutrefresh(stdscr);
  doupdate();
  for (const Placed& p : placing_) {
    bool send = picturesLost_ || std::find(placed_.begin(), placed_.end(), p) == placed_.end();
    for (const Rect& r : repainted) send = send || !r.Intersect(p.shown).Empty();
    if (!send) continue;
    out += "\033[" + std::to_string(p.shown.y + 1) + ";" + std::to_string(p.shown.x + 1) + "H";
    out += EncodePixels(*p.picture, pixels_, p.full, p.shown, cellWidth_, cellHeight_, p.id);
  }
  // The cursor goes back where curses left it.
  if (!out.empty()) RawWrite("\0337" + out + "\0338");
  placed_ = std::move(placing_);
  placing_.clear();
  picturesLost_ = false;
}

int Screen::Cols() const { return COLS; }
int Screen::Rows() const { return LINES; }

void Screen::NoClip() { clip_ = {0, 0, COLS, LINES}; }

short Screen::ColorIndex(forms::Color c) const {
  c = ResolveColor(c);
  if (mode_ == ColorMode::k256) return Nearest256(c);
  short i = Nearest16(c);
  return colors_ >= 16 ? i : static_cast<short>(i & 7);
}

unsigned Screen::Attrs(const Style& s, short& pair) const {
  attr_t a = A_NORMAL;
  if (s.underline) a |= A_UNDERLINE;
  if (s.bold) a |= A_BOLD;
  pair = 0;
  if (mode_ == ColorMode::kMono) {
    // Without colours a dark background is drawn reversed: the selection, the active pane's
    // red path box and the caption bar stay visible.
    if (Dark(ResolveColor(s.bg)) != s.reverse) a |= A_REVERSE;
    return a;
  }
  if (s.reverse) a |= A_REVERSE;
  const short fg = ColorIndex(s.fg), bg = ColorIndex(s.bg);
  // Eight colours: a bright foreground is the bold one.
  if (mode_ == ColorMode::k16 && colors_ < 16 && Nearest16(ResolveColor(s.fg)) >= 8) a |= A_BOLD;
  const int p = alloc_pair(fg, bg);
  pair = static_cast<short>(p > 0 ? p : 0);
  return a;
}

int Chars(std::string_view s) {
  int n = 0;
  for (char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

std::vector<std::string> WrapText(std::string_view text, int width) {
  std::vector<std::string> out;
  if (width < 1) width = 1;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view para = text.substr(start, end - start);
    if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    std::string line;
    std::size_t i = 0;
    while (i < para.size()) {
      std::size_t j = para.find(' ', i);
      if (j == std::string_view::npos) j = para.size();
      std::string word(para.substr(i, j - i));
      // A word longer than the line (a long path) is cut where the line ends.
      while (Chars(word) > width) {
        if (!line.empty()) {
          out.push_back(line);
          line.clear();
        }
        std::size_t cut = 0;
        for (int n = 0; cut < word.size() && n < width; ++n) {
          ++cut;
          while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) ++cut;
        }
        out.push_back(word.substr(0, cut));
        word = word.substr(cut);
      }
      if (!line.empty() && Chars(line) + 1 + Chars(word) > width) {
        out.push_back(line);
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
      i = j + 1;
    }
    out.push_back(line);
    if (end >= text.size()) break;
    start = end + 1;
  }
  return out;
}

void Screen::Outline(const Rect& r, const Style& s) {
  for (int x = r.x + 1; x < r.x + r.w - 1; ++x) {
    Put(x, r.y, Glyph::kH, s);
    Put(x, r.y + r.h - 1, Glyph::kH, s);
  }
  for (int y = r.y + 1; y < r.y + r.h - 1; ++y) {
    Put(r.x, y, Glyph::kV, s);
    Put(r.x + r.w - 1, y, Glyph::kV, s);
  }
  Put(r.x, r.y, Glyph::kTopLeft, s);
  Put(r.x + r.w - 1, r.y, Glyph::kTopRight, s);
  Put(r.x, r.y + r.h - 1, Glyph::kBottomLeft, s);
  Put(r.x + r.w - 1, r.y + r.h - 1, Glyph::kBottomRight, s);
}

void Screen::Fill(const Rect& r, const Style& s) {
  const Rect c = r.Intersect(clip_);
  if (c.Empty()) return;
  short pair;
  const attr_t a = Attrs(s, pair);
  cchar_t cc;
  const wchar_t sp[2] = {L' ', 0};
  setcchar(&cc, sp, a, pair, nullptr);
  for (int y = c.y; y < c.y + c.h; ++y) {
    wmove(stdscr, y, c.x);
    for (int x = 0; x < c.w; ++x) wadd_wch(stdscr, &cc);
  }
}

void Screen::Put(int x, int y, Glyph g, const Style& s) {
  if (!clip_.Contains(x, y)) return;
  wchar_t wch[CCHARW_MAX + 1] = {};
  attr_t ga = 0;
  short gp = 0;
  getcchar(GlyphChar(g), wch, &ga, &gp, nullptr);
  short pair;
  const attr_t a = Attrs(s, pair) | (ga & A_ALTCHARSET);
  cchar_t cc;
  setcchar(&cc, wch, a, pair, nullptr);
  mvwadd_wch(stdscr, y, x, &cc);
}

void Screen::PutChar(int x, int y, char32_t ch, const Style& s) {
  if (!clip_.Contains(x, y)) return;
  short pair;
  const attr_t a = Attrs(s, pair);
  // Control characters and characters of two cells are shown as one cell.
  if (ch < 32 || ch == 127 || (ch >= 0x80 && ch < 0xA0)) ch = '?';
  const wchar_t w = static_cast<wchar_t>(ch);
  const wchar_t str[2] = {::wcwidth(w) == 1 ? w : L'?', 0};
  cchar_t cc;
  setcchar(&cc, str, a, pair, nullptr);
  mvwadd_wch(stdscr, y, x, &cc);
}

int Screen::Text(int x, int y, std::string_view utf8, const Style& s, int maxCols, int underline) {
  int col = 0;
  std::size_t i = 0;
  Style u = s;
  u.underline = true;
  while (i < utf8.size() && col < maxCols) {
    const std::size_t at = i;
    const char32_t ch = NextChar(utf8, i);
    PutChar(x + col, y, ch, static_cast<int>(at) == underline ? u : s);
    ++col;
  }
  return col;
}

void Screen::Flush() {
  if (suspended_) return;
  if (asking_ == Asking::kNotYet) AskPixels();
  if (cursorX_ >= 0 && cursorX_ < COLS && cursorY_ >= 0 && cursorY_ < LINES) {
    wmove(stdscr, cursorY_, cursorX_);
    curs_set(1);
  } else {
    curs_set(0);
  }
  SendPictures();
}

void Screen::Invalidate() {
  clearok(curscr, TRUE);
  picturesLost_ = true;
}

void Screen::TakeSize() {
  // Curses reads the new size itself on SIGWINCH; a pipe has no size and keeps the old one.
  TakeCellPixels();
  NoClip();
  Invalidate();
}

void Screen::SetSize(int cols, int rows) {
  resize_term(rows, cols);
  NoClip();
  Invalidate();
}

Input Screen::ReadEscape() {
  // What follows an Escape at once belongs to it: Alt+key, or a report of the terminal.
  wtimeout(stdscr, 0);
  wint_t ch = 0;
  int r = wget_wch(stdscr, &ch);
  if (r == ERR) return CharInput(27);
  if (r == KEY_CODE_YES) {
    Input in;
    in.type = Input::kKey;
    in.keyCode = KeyCodeOf(static_cast<int>(ch), in.shift);
    in.shift |= forms::kAltMask;
    return in;
  }
  if (ch == 'O') {
    // The keypad form of the cursor keys, when terminfo named the other form.
    if (wget_wch(stdscr, &ch) == OK) return CsiKey(std::string(1, static_cast<char>(ch & 0x7F)));
    Input alt = CharInput('O');
    alt.shift |= forms::kAltMask;
    alt.ascii = 0;
    return alt;
  }
  if (ch == '_') {
    // An answer of the terminal (kitty's), never typed: read to its end.
    wtimeout(stdscr, kPieceMs);
    wint_t next = 0;
    const int got = wget_wch(stdscr, &next);
    if (got == OK && next == 'G') {
      std::string body;
      bool esc = false;
      while (body.size() < 512 && wget_wch(stdscr, &next) == OK) {
        if (next == 7 || (esc && next == '\\')) break;
        esc = next == 27;
        if (!esc) body.push_back(static_cast<char>(next & 0x7F));
      }
      return Answer(body.rfind("i=31;", 0) == 0 && body.find(";OK") != std::string::npos, false, false);
    }
    // Alt+_ and what was typed after it.
    if (got == OK) unget_wch(static_cast<wchar_t>(next));
    if (got == KEY_CODE_YES) ungetch(static_cast<int>(next));
  }
  if (ch != '[') {
    Input in = CharInput(static_cast<char32_t>(ch));
    in.shift |= forms::kAltMask;
    if (in.ascii >= 32) in.ascii = 0;  // Alt+letter is no character typed
    return in;
  }
  // A control sequence: collect it up to its final byte.
  wtimeout(stdscr, kPieceMs);
  std::string seq;
  for (int n = 0; n < 32; ++n) {
    r = wget_wch(stdscr, &ch);
    if (r == ERR || r == KEY_CODE_YES) break;
    seq.push_back(static_cast<char>(ch & 0x7F));
    if (ch >= 0x40 && ch <= 0x7E) break;
  }
  Input in;
  if (seq.size() >= 2 && seq[0] == '?' && seq.back() == 'c') {
    // The device attributes: 4 among them is sixel.
    bool sixel = false;
    std::size_t at = 1;
    while (at < seq.size() - 1) {
      std::size_t end = seq.find_first_of(";c", at);
      if (end == std::string::npos) end = seq.size() - 1;
      sixel = sixel || seq.compare(at, end - at, "4") == 0;
      at = end + 1;
    }
    return Answer(false, true, sixel);
  }
  if (!seq.empty() && seq[0] != '<') return CsiKey(seq);
  if (seq.size() >= 6 && seq[0] == '<' && (seq.back() == 'M' || seq.back() == 'm')) {
    int b = 0, x = 0, y = 0;
    if (std::sscanf(seq.c_str() + 1, "%d;%d;%d", &b, &x, &y) == 3) {
      in.type = Input::kMouse;
      in.x = x - 1;
      in.y = y - 1;
      if (b & 4) in.shift |= forms::kShiftMask;
      if (b & 8) in.shift |= forms::kAltMask;
      if (b & 16) in.shift |= forms::kCtrlMask;
      in.motion = (b & 32) != 0;
      in.button = (b & 64) ? 64 + (b & 1) : (b & 3);
      in.release = seq.back() == 'm';
      in.press = !in.release && !in.motion;
    }
  }
  return in;
}

Input Screen::Read(int timeoutMs) {
  wtimeout(stdscr, timeoutMs);
  wint_t ch = 0;
  const int r = wget_wch(stdscr, &ch);
  Input in;
  if (r == ERR) return in;
  if (r == KEY_CODE_YES) {
    if (ch == KEY_RESIZE) {
      in.type = Input::kResize;
      return in;
    }
    in.type = Input::kKey;
    in.keyCode = KeyCodeOf(static_cast<int>(ch), in.shift);
    if (in.keyCode == forms::kKeyReturn) in.ascii = 13;
    if (in.keyCode == forms::kKeyBack) in.ascii = 8;
    if (in.keyCode == 0) in.type = Input::kNone;
    return in;
  }
  if (ch == 27) return ReadEscape();
  return CharInput(static_cast<char32_t>(ch));
}

void Screen::Bell() { beep(); }

void Screen::Suspend() {
  if (suspended_) return;
  RemovePictures();
  MouseReporting(false);
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void Screen::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  reset_prog_mode();
  MouseReporting(true);
  Invalidate();
  refresh();
}

}  // namespace zx::tty
