#pragma once
// What the program needs from the window system that is not a window: pending input, message
// and input boxes, modal loops, the clock, pictures and text measurement. Two hosts exist: the
// Qt host and the scripted host of the tests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/forms/picture.h"
#include "platform/forms/types.h"

namespace zx::forms {

class Form;

// Message box flags and answers, with the classic values.
enum MsgBoxFlags : int {
  kOkOnly = 0,
  kOkCancel = 1,
  kAbortRetryIgnore = 2,
  kYesNoCancel = 3,
  kYesNo = 4,
  kRetryCancel = 5,
  kStopIcon = 16,
  kQuestionIcon = 32,
  kExclamationIcon = 48,
  kInformationIcon = 64,
};
enum MsgBoxAnswer : int { kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7 };

struct TextExtent {
  double width = 0;   // twips
  double height = 0;  // twips
};

class Host {
 public:
  virtual ~Host() = default;
  // Delivers pending user input now (the only moment a long operation lets it in).
  virtual void DoEvents() = 0;
  virtual int MsgBox(std::string_view prompt, int flags, std::string_view title) = 0;
  // Returns "" on Cancel.
  virtual std::string InputBox(std::string_view prompt, std::string_view title,
                               std::string_view defaultText) = 0;
  virtual void Beep() = 0;
  // Runs a nested loop until the form is hidden or unloaded.
  virtual void RunModal(Form& form) = 0;
  // Wall clock for the time display.
  virtual std::chrono::system_clock::time_point Now() = 0;
  // How far the user's local time is ahead of UTC at `t`: the host's time zone.
  virtual std::chrono::seconds UtcOffset(std::chrono::system_clock::time_point t);
  // Milliseconds since the host started.
  virtual std::uint64_t TickCount() = 0;
  // Decodes a picture file (host path); throws dosfs::DosError 481 "Invalid picture" when the
  // file does not decode.
  virtual PicturePtr LoadPicture(const std::string& hostPath) = 0;
  virtual TextExtent MeasureText(const Font& font, std::string_view text) = 0;
  // Ends the program's event loop once the current handler returns.
  virtual void Quit() = 0;
  // Runs `task` once no handler of the program is running (no DoEvents, message box or modal
  // loop is under way): the moment at which an unloaded window can be deleted.
  virtual void WhenIdle(std::function<void()> task) = 0;
  // The toolkit's double-click interval for the program's own windows (milliseconds); setting
  // it lasts while the program runs.
  virtual int DoubleClickTime() { return doubleClickMs_; }
  virtual void SetDoubleClickTime(int ms) { doubleClickMs_ = ms; }

 private:
  int doubleClickMs_ = 500;
};

}  // namespace zx::forms
