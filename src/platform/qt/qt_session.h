#pragma once
// The desktop session through Qt D-Bus: the log-out request of the common desktops' session
// managers, each asked to show its own confirmation; and the machine's values with the mouse
// as the toolkit's input devices report it.
#include <QObject>
#include <QString>
#include <memory>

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

  // Asks the first session manager that is on the bus, that of the desktop XDG_CURRENT_DESKTOP
  // names before the others; one that answers with an error has refused, and no other is asked
  // then. Every bus call is asynchronous: the answer comes through the event loop.
  void RequestLogout(Answer answer) override;

  // How long one call may take before it counts as refused.
  static constexpr int kCallTimeoutMs = 10000;

 private:
  QString address_;
  QString connectionName_;
  // Parent of the calls under way: they end, unanswered, with this object.
  std::unique_ptr<QObject> pending_ = std::make_unique<QObject>();
};

class QtSystemInfo : public sys::SystemInfo {
 public:
  bool MousePresent() override;
  std::string ThousandsSeparator() override;
};

}  // namespace zx::qt
