#pragma once
// Conversions between the toolkit model's units and Qt's: twips and pixels, &H00BBGGRR colours,
// fonts, mouse buttons, shift states and key codes.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <cmath>
#include <string>
#include <string_view>

#include "platform/forms/picture.h"
#include "platform/forms/types.h"

class QKeyEvent;
class QMouseEvent;

namespace zx::qt {

// Twips per logical pixel; the screen's own scaling comes on top.
constexpr int kTwipsPerPixel = 15;

inline int ToPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }
inline double ToTwips(double pixels) { return pixels * kTwipsPerPixel; }

inline QString ToQString(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string ToStd(const QString& s) { return s.toStdString(); }

// A model colour; values with the top bit set are the classic system colours.
QColor ToQColor(forms::Color c);

// "MS Sans Serif" and the other classic faces map to the desktop's families.
QFont ToQFont(const forms::Font& f);

// A picture in 0xAARRGGBB that shares the model's pixels (valid while `p` lives).
QImage ToQImage(const forms::PicturePtr& p);
// A copy of a Qt image as a model picture.
forms::PicturePtr FromQImage(const QImage& image);

// Button state and modifiers as the classic mouse and key events report them.
int ButtonOf(Qt::MouseButton b);
int ButtonsOf(Qt::MouseButtons b);
int ShiftOf(Qt::KeyboardModifiers m);

// A key as the classic events see it: the key code for KeyDown/KeyUp and the character for
// KeyPress (0 when the key gives none).
struct KeyInfo {
  int keyCode = 0;
  int ascii = 0;
  int shift = 0;
};
KeyInfo KeyOf(const QKeyEvent& e);

// Removes the accelerator marks: "&Copy" -> "Copy", "A && B" -> "A & B".
QString StripMnemonic(const QString& s);
// Whether the caption carries an accelerator ("&x", not only "&&").
bool HasMnemonic(const QString& s);

}  // namespace zx::qt
