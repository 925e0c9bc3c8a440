#pragma once
// The desktop session, as far as the program may touch it: a polite request to log out, which
// the desktop answers with its own question and which any application may refuse.
#include <functional>

namespace zx::sys {

class SessionManager {
 public:
  enum class Result {
    kRequested,  // a session manager took the request; the desktop asks the user
    kRefused,    // it answered with an error (an application objected, or it said no)
    kNoSession,  // no session manager could be reached
  };
  using Answer = std::function<void(Result)>;
  virtual ~SessionManager() = default;
  // Sends the request and returns at once, so that a manager that is slow to answer never
  // holds a window; `answer` runs later on the program's own thread (at once when no manager
  // can be asked). It is not run once the session manager object is gone.
  virtual void RequestLogout(Answer answer) = 0;
};

}  // namespace zx::sys
