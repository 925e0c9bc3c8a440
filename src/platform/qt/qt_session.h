#pragma once
// The desktop session through Qt D-Bus: the log-out request of the common desktops' session
// managers, each asked to show its own confirmation; and the machine's values with the mouse
// as the toolkit's input devices report it.
#include <QString>

#include "platform/system/session_manager.h"
#include "platform/system/system_info.h"

namespace zx::qt {

class QtSessionManager : public sys::SessionManager {
 public:
  // The user's session bus; a bus address instead (tests run their own bus).
  QtSessionManager();
  explicit QtSessionManager(QString busAddress);
  ~QtSessionManager() override;
  QtSessionManager(const QtSessionManager&) = delete;
  QtSessionManager& operator=(const QtSessionManager&) = delete;

  // Asks the first session manager that is on the bus; one that answers with an error has
  // refused, and no other is asked then.
  Result RequestLogout() override;

  // How long one call may take before it counts as refused.
  static constexpr int kCallTimeoutMs = 10000;

 private:
  QString address_;
  QString connectionName_;
};

class QtSystemInfo : public sys::SystemInfo {
 public:
  bool MousePresent() override;
  std::string ThousandsSeparator() override;
};

}  // namespace zx::qt
