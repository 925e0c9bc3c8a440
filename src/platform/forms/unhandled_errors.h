#pragma once
// What becomes of an error that an event handler of the model does not handle: the runtime's
// message box ("Run-time error 'N':"), and the program goes on. Both faces report this way;
// tests may take such errors themselves.
#include <exception>
#include <functional>
#include <stdexcept>

#include "platform/forms/host.h"

namespace zx::forms {

class UnhandledErrors {
 public:
  using Handler = std::function<void(const std::exception&)>;
  // `log`: each error is also written to standard error (not where the face draws there).
  UnhandledErrors(Host& host, bool log) : host_(&host), log_(log) {}

  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  void Report(const std::exception& e);
  // Runs a call into the model from the face's own event; errors go to Report, never on.
  template <typename F>
  void Guard(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      Report(e);
    } catch (...) {
      Report(std::runtime_error("Unknown error"));
    }
  }

 private:
  Host* host_;
  bool log_;
  Handler handler_;
  bool reporting_ = false;  // a failing handler run again from the box's own loop stays quiet
};

}  // namespace zx::forms
