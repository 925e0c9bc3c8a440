/*
 * Reduces an exception to a number and a message, then passes it to the installed handler or else
 * shows it in the host's message box.
 */
#include "platform/forms/unhandled_errors.h"

#include <cstdio>
#include <string>

#include "platform/dosfs/dos_error.h"

namespace zx::forms {

void UnhandledErrors::Report(const std::exception& e) {
  int number = 0;
  std::string message = e.what();
  // Other exceptions keep number 0 and their what() text.
  if (const auto* dos = dynamic_cast<const dosfs::DosError*>(&e)) {
    number = dos->number();
    message = dos->message();
  }
  if (log_) std::fprintf(stderr, "zandorix: unhandled error %d: %s\n", number, message.c_str());
  if (handler_) {
    handler_(e);
    return;
  }
  // An error raised while the box is open gets no second box.
  if (reporting_) return;
  reporting_ = true;
  try {
    host_->MsgBox("Run-time error '" + std::to_string(number) + "':\n\n" + message, kOkOnly | kStopIcon, "");
  } catch (...) {
    // Nothing more can be shown.
  }
  reporting_ = false;
}

}  // namespace zx::forms
