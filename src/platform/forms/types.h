#pragma once
// Basic values of the window toolkit: colours, fonts, events and change notifications.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace zx::forms {

// Colours as &H00BBGGRR values.
using Color = std::uint32_t;
constexpr Color Rgb(int r, int g, int b) {
  return static_cast<Color>(r & 0xFF) | static_cast<Color>(g & 0xFF) << 8 |
         static_cast<Color>(b & 0xFF) << 16;
}
constexpr Color kBlack = 0x000000;
constexpr Color kWhite = 0xFFFFFF;
constexpr Color kRed = 0x0000FF;
constexpr Color kYellow = 0x00FFFF;
constexpr Color kBlue = 0xFF0000;
constexpr Color kWindowGrey = 0xC0C0C0;

struct Font {
  std::string name = "MS Sans Serif";
  double size = 8.25;
  bool bold = true;
  bool italic = false;
  bool operator==(const Font&) const = default;
};

// Mouse buttons and shift state as the classic events report them.
enum MouseButton : int { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };
enum ShiftState : int { kShiftMask = 1, kCtrlMask = 2, kAltMask = 4 };

// Key codes used by handlers.
enum KeyCode : int {
  kKeyBack = 8,
  kKeyTab = 9,
  kKeyReturn = 13,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyPageUp = 33,
  kKeyPageDown = 34,
  kKeyEnd = 35,
  kKeyHome = 36,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyDelete = 46,
};

// One handler per event, as in the classic toolkit.
template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  Event& operator=(Handler handler) {
    handler_ = std::move(handler);
    return *this;
  }
  void Raise(Args... args) const {
    if (handler_) handler_(args...);
  }
  explicit operator bool() const { return static_cast<bool>(handler_); }

 private:
  Handler handler_;
};

// What changed, for the front end.
enum class Prop {
  kCaption,
  kGeometry,
  kVisible,
  kEnabled,
  kColors,
  kFont,
  kItems,      // list contents changed
  kSelection,  // selected flags changed
  kListIndex,
  kValue,  // check, option, scroll value
  kRange,  // scroll bar limits and steps, columns
  kPicture,
  kDrawing,  // picture box drawing operations
  kFocus,
  kWindowState,
  kTopmost,
  kFront,  // a form shown again while visible: brought in front of the others
  kOther,
};

class Widget;

// The front end's view of one widget; the model calls it after every change.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void OnChanged(Widget& widget, Prop what) = 0;
};

}  // namespace zx::forms
