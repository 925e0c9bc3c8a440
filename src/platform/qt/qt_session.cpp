#include "platform/qt/qt_session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QInputDevice>
#include <QLocale>
#include <QVariant>
#include <atomic>

namespace zx::qt {

namespace {

// One desktop's way of asking for a log-out with the desktop's own question.
struct LogoutCall {
  const char* service;
  const char* path;
  const char* interface;
  const char* method;
  QVariantList args;
};

// The order matters only where a desktop runs two of them; the first one on the bus is asked.
QList<LogoutCall> LogoutCalls() {
  return {
      // GNOME: mode 0 is the normal log-out, with its confirmation.
      {"org.gnome.SessionManager",
       "/org/gnome/SessionManager",
       "org.gnome.SessionManager",
       "Logout",
       {QVariant::fromValue(0u)}},
      // KDE Plasma: the log-out prompt, then the older server call with confirmation.
      {"org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt", "promptLogout", {}},
      {"org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface", "logout", {1, 0, 0}},
      // Xfce: show the dialog, let applications save.
      {"org.xfce.SessionManager",
       "/org/xfce/SessionManager",
       "org.xfce.Session.Manager",
       "Logout",
       {true, true}},
      {"org.mate.SessionManager",
       "/org/mate/SessionManager",
       "org.mate.SessionManager",
       "Logout",
       {QVariant::fromValue(0u)}},
      {"org.cinnamon.SessionManager",
       "/org/cinnamon/SessionManager",
       "org.cinnamon.SessionManager",
       "Logout",
       {QVariant::fromValue(0u)}},
  };
}

}  // namespace

QtSessionManager::QtSessionManager() = default;

QtSessionManager::QtSessionManager(QString busAddress) : address_(std::move(busAddress)) {
  static std::atomic<int> serial{0};
  connectionName_ = QStringLiteral("zandorix-session-%1").arg(++serial);
}

QtSessionManager::~QtSessionManager() {
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

sys::SessionManager::Result QtSessionManager::RequestLogout() {
  QDBusConnection bus = address_.isEmpty() ? QDBusConnection::sessionBus()
                                           : QDBusConnection::connectToBus(address_, connectionName_);
  if (!bus.isConnected()) return Result::kNoSession;
  QDBusConnectionInterface* names = bus.interface();
  if (!names) return Result::kNoSession;
  for (const LogoutCall& c : LogoutCalls()) {
    // Only a manager already on the bus is asked: a call to an absent name could make the
    // bus start one.
    QDBusReply<bool> registered = names->isServiceRegistered(QString::fromLatin1(c.service));
    if (!registered.isValid() || !registered.value()) continue;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(c.service), QString::fromLatin1(c.path),
                                       QString::fromLatin1(c.interface), QString::fromLatin1(c.method));
    call.setArguments(c.args);
    QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? Result::kRequested : Result::kRefused;
  }
  return Result::kNoSession;
}

bool QtSystemInfo::MousePresent() {
  const QList<const QInputDevice*> devices = QInputDevice::devices();
  // A platform plugin that lists no devices at all leaves it to the kernel's list.
  if (devices.isEmpty()) return sys::SystemInfo::MousePresent();
  for (const QInputDevice* d : devices) {
    if (d->type() == QInputDevice::DeviceType::Mouse || d->type() == QInputDevice::DeviceType::TouchPad)
      return true;
  }
  return false;
}

std::string QtSystemInfo::ThousandsSeparator() {
  const QString sep = QLocale::system().groupSeparator();
  return sep.isEmpty() ? sys::SystemInfo::ThousandsSeparator() : sep.toStdString();
}

}  // namespace zx::qt
