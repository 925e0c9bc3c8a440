/*
 * Translates between the model's values and Qt's: colours, fonts, pictures, mouse buttons, shift
 * state, keys and captions with mnemonics. The functions keep no state between calls and can be
 * used in any order. Key events take the longest path: KeyOf combines the shift bits, a key code
 * from a table and a character, each worked out separately. Pictures differ by direction: ToQImage
 * borrows the pixels, while FromQImage copies them.
 */
#include "platform/qt/qt_convert.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <cstring>

namespace zx::qt {

namespace {

// The classic system colours (&H80000000 + index) with their default desktop values, so that
// the windows look the same on every desktop theme.
constexpr QRgb kSystemColors[] = {
    qRgb(192, 192, 192),  // 0 scroll bars
    qRgb(0, 128, 128),    // 1 desktop
    qRgb(0, 0, 128),      // 2 active caption
    qRgb(255, 255, 255),  // 3 inactive caption
    qRgb(255, 255, 255),  // 4 menu bar
    qRgb(255, 255, 255),  // 5 window background
    qRgb(0, 0, 0),        // 6 window frame
    qRgb(0, 0, 0),        // 7 menu text
    qRgb(0, 0, 0),        // 8 window text
    qRgb(255, 255, 255),  // 9 caption text
    qRgb(192, 192, 192),  // 10 active border
    qRgb(192, 192, 192),  // 11 inactive border
    qRgb(255, 255, 255),  // 12 application workspace
    qRgb(0, 0, 128),      // 13 highlight
    qRgb(255, 255, 255),  // 14 highlight text
    qRgb(192, 192, 192),  // 15 button face
    qRgb(128, 128, 128),  // 16 button shadow
    qRgb(128, 128, 128),  // 17 grey text
    qRgb(0, 0, 0),        // 18 button text
    qRgb(0, 0, 0),        // 19 inactive caption text
    qRgb(255, 255, 255),  // 20 button highlight
};

// Compares without regard to case for ASCII letters only, independent of the locale. Equal lengths
// are checked first, so the loop never reads past the end of face.
bool SameFace(const std::string& name, const char* face) {
  if (name.size() != std::strlen(face)) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = name[i], b = face[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// With the top bit set, the low byte is an index into the system colours: 0x8000000F gives entry
// 15, (192, 192, 192). An index past the table gives black. Otherwise red is the lowest byte, so
// 0x0000FF becomes (255, 0, 0).
QColor ToQColor(forms::Color c) {
  if (c & 0x80000000u) {
    unsigned index = c & 0xFFu;
    if (index < sizeof kSystemColors / sizeof kSystemColors[0]) return QColor(kSystemColors[index]);
    return QColor(0, 0, 0);
  }
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                static_cast<int>((c >> 16) & 0xFF));
}

// Replaces well-known classic faces by a family the desktop has, since those fonts are often not
// installed. An unlisted name goes to Qt as it is, with a sans serif hint for the substitute.
QFont ToQFont(const forms::Font& f) {
  static const char* const kSansFaces[] = {"MS Sans Serif", "Microsoft Sans Serif", "Helv", "System", "Arial",
                                           "Helvetica",     "Small Fonts"};
  static const char* const kSerifFaces[] = {"MS Serif", "Tms Rmn", "Times New Roman", "Times"};
  static const char* const kFixedFaces[] = {"Courier", "Courier New", "Fixedsys", "Terminal"};

  QFont font;
  // An empty name counts as a sans serif face.
  bool mapped = f.name.empty();
  for (const char* face : kSansFaces) mapped = mapped || SameFace(f.name, face);
  if (mapped) {
    font = QFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setStyleHint(QFont::SansSerif);
  } else {
    for (const char* face : kSerifFaces) {
      if (SameFace(f.name, face)) {
        font = QFont(QStringLiteral("Serif"));
        font.setStyleHint(QFont::Serif);
        mapped = true;
      }
    }
    for (const char* face : kFixedFaces) {
      if (SameFace(f.name, face)) {
        font = QFont(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        font.setStyleHint(QFont::TypeWriter);
        mapped = true;
      }
    }
    if (!mapped) {
      font = QFont(ToQString(f.name));
      font.setStyleHint(QFont::SansSerif);
    }
  }
  // Qt accepts only point sizes above 0, so other values fall back to the default size of
  // forms::Font.
  font.setPointSizeF(f.size > 0 ? f.size : 8.25);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  return font;
}

// The returned image points into the picture's pixels without copying them, so the picture must
// outlive it, or the caller must take a deep copy. A missing or empty picture, or one with fewer
// pixels than its sides call for, gives a null image, since Qt would read past the buffer. The
// sides are widened before multiplying, so the product does not overflow int.
QImage ToQImage(const forms::PicturePtr& p) {
  if (!p || p->Empty() ||
      p->pixels.size() < static_cast<std::size_t>(p->width) * static_cast<std::size_t>(p->height)) {
    return {};
  }
  // Format_ARGB32 holds each pixel as a 32-bit 0xAARRGGBB value, the model's own layout, so a row
  // takes width * 4 bytes.
  return QImage(reinterpret_cast<const uchar*>(p->pixels.data()), p->width, p->height,
                static_cast<qsizetype>(p->width) * 4, QImage::Format_ARGB32);
}

// Makes an independent copy; a null image gives a picture of 0 by 0.
forms::PicturePtr FromQImage(const QImage& image) {
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  auto pic = std::make_shared<forms::Picture>();
  pic->width = argb.width();
  pic->height = argb.height();
  // A QImage's sides are never negative.
  const std::size_t w = static_cast<std::size_t>(pic->width);
  pic->pixels.resize(w * static_cast<std::size_t>(pic->height));
  for (int y = 0; y < pic->height; ++y) {
    // Goes through Qt's scan lines, because the picture's rows are packed and must not depend on
    // the image's bytes per line.
    std::memcpy(pic->pixels.data() + static_cast<std::size_t>(y) * w, argb.constScanLine(y), w * 4);
  }
  return pic;
}

// For the one button that caused an event; buttons the model does not know give 0.
int ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return forms::kLeftButton;
    case Qt::RightButton: return forms::kRightButton;
    case Qt::MiddleButton: return forms::kMiddleButton;
    default: return 0;
  }
}

// For the buttons held during a move: left and right together give 1 | 2 = 3.
int ButtonsOf(Qt::MouseButtons b) {
  int r = 0;
  if (b & Qt::LeftButton) r |= forms::kLeftButton;
  if (b & Qt::RightButton) r |= forms::kRightButton;
  if (b & Qt::MiddleButton) r |= forms::kMiddleButton;
  return r;
}

int ShiftOf(Qt::KeyboardModifiers m) {
  int r = 0;
  if (m & Qt::ShiftModifier) r |= forms::kShiftMask;
  if (m & Qt::ControlModifier) r |= forms::kCtrlMask;
  if (m & Qt::AltModifier) r |= forms::kAltMask;
  return r;
}

namespace {

// The code the classic toolkit reports for a key that an input method turned into a character.
constexpr int kKeyProcessed = 229;

// Key codes of the keys whose code is not their Qt value.
int CodeOf(int key, bool keypad) {
  // Must come before the plain digits, which have the same Qt key: 5 on the keypad gives 96 + 5 =
  // 101, in the main row 53.
  if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) return 96 + (key - Qt::Key_0);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // 65..90
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;  // 48..57
  // Counts on Qt numbering the function keys in sequence: F5 gives 112 + 4 = 116.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return forms::kKeyBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return forms::kKeyTab;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter: return forms::kKeyReturn;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return forms::kKeyEscape;
    case Qt::Key_Space: return forms::kKeySpace;
    case Qt::Key_PageUp: return forms::kKeyPageUp;
    case Qt::Key_PageDown: return forms::kKeyPageDown;
    case Qt::Key_End: return forms::kKeyEnd;
    case Qt::Key_Home: return forms::kKeyHome;
    case Qt::Key_Left: return forms::kKeyLeft;
    case Qt::Key_Up: return forms::kKeyUp;
    case Qt::Key_Right: return forms::kKeyRight;
    case Qt::Key_Down: return forms::kKeyDown;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return forms::kKeyDelete;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    default: break;
  }
  // Must come before the punctuation below, where the same Qt keys mean the main block: the
  // keypad's asterisk gives 106, the one on Shift+8 gives '8'.
  if (keypad) {
    switch (key) {
      case Qt::Key_Asterisk: return 106;
      case Qt::Key_Plus: return 107;
      case Qt::Key_Minus: return 109;
      case Qt::Key_Period: return 110;
      case Qt::Key_Slash: return 111;
      default: break;
    }
  }
  // Punctuation, by the key it sits on in the US layout.
  switch (key) {
    // Qt reports the shifted symbol as the key, whereas the classic code names the physical key;
    // so '!' and '1' both give 49.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 186;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return 187;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 188;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return 189;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 190;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 222;
    // 0 tells KeyOf that there is no classic code.
    default: return 0;
  }
}

}  // namespace

// Returns the code for KeyDown and KeyUp together with the character for KeyPress; ascii 0 means
// that the key types nothing.
KeyInfo KeyOf(const QKeyEvent& e) {
  KeyInfo k;
  const Qt::KeyboardModifiers mods = e.modifiers();
  k.shift = ShiftOf(mods);
  k.keyCode = CodeOf(e.key(), (mods & Qt::KeypadModifier) != 0);
  // Settled before the modifiers are looked at, so Ctrl+Enter still gives 13.
  switch (e.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: k.ascii = 13; return k;
    case Qt::Key_Backspace: k.ascii = 8; return k;
    case Qt::Key_Escape: k.ascii = 27; return k;
    case Qt::Key_Tab: k.ascii = 9; return k;
    default: break;
  }
  if ((mods & Qt::ControlModifier) && e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z) {
    k.ascii = e.key() - Qt::Key_A + 1;  // Ctrl+A = 1 ... Ctrl+Z = 26
    return k;
  }
  // Other combinations with Ctrl or Alt are commands, not typing: they keep their key code and
  // have no character.
  if (mods & (Qt::ControlModifier | Qt::AltModifier)) return k;
  const QString text = e.text();
  if (!text.isEmpty()) {
    // Converting to UCS-4 joins surrogate pairs, so a character outside the basic plane arrives
    // whole. Only the first character of the text counts.
    const char32_t cp = text.toUcs4().value(0);
    // Control characters, which Qt may supply as text for keys such as Delete, are not typed
    // characters. An é passes as 233 and, where its key has no classic code, gets 229 below.
    if (cp >= 32 && cp != 127) k.ascii = static_cast<int>(cp);
  }
  // A character from a key of no classic code still needs one: code 0 means swallowed.
  if (k.keyCode == 0 && k.ascii != 0) k.keyCode = kKeyProcessed;
  return k;
}

// Drops single ampersands and turns a double one into a literal one: "Save && &Exit" becomes "Save
// & Exit". An ampersand at the very end is dropped too.
QString StripMnemonic(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u'&') {
      if (i + 1 < s.size() && s[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += s[i];
  }
  return out;
}

// Finds an ampersand that marks a letter: true for "&File", false for "A && B" and for "A & B",
// where a space follows. The loop ends one short, so a trailing ampersand does not count.
bool HasMnemonic(const QString& s) {
  for (qsizetype i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != u'&') continue;
    if (s[i + 1] == u'&') {
      // Steps over the second half of the pair, which would otherwise seem to mark the character
      // after it, as in "&&x".
      ++i;
      continue;
    }
    if (!s[i + 1].isSpace()) return true;
  }
  return false;
}

}  // namespace zx::qt
