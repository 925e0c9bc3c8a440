#pragma once
// The desktop session, as far as the program may touch it: a polite request to log out, which
// the desktop answers with its own question and which any application may refuse.
namespace zx::sys {

class SessionManager {
 public:
  enum class Result {
    kRequested,  // a session manager took the request; the desktop asks the user
    kRefused,    // it answered with an error (an application objected, or it said no)
    kNoSession,  // no session manager could be reached
  };
  virtual ~SessionManager() = default;
  virtual Result RequestLogout() = 0;
};

}  // namespace zx::sys
