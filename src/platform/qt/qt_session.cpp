#include "platform/qt/qt_session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QInputDevice>
#include <QLocale>
#include <QVariant>
#include <atomic>

namespace zx::qt {

namespace {

// One desktop's way of asking for a log-out with the desktop's own question.
struct LogoutCall {
  const char* desktop;  // as XDG_CURRENT_DESKTOP names it, lower case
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
      {"gnome",
       "org.gnome.SessionManager",
       "/org/gnome/SessionManager",
       "org.gnome.SessionManager",
       "Logout",
       {QVariant::fromValue(0u)}},
      // KDE Plasma: the log-out prompt, then the older server call with confirmation.
      {"kde", "org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt", "promptLogout", {}},
      {"kde", "org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface", "logout", {1, 0, 0}},
      // Xfce: show the dialog, let applications save.
      {"xfce",
       "org.xfce.SessionManager",
       "/org/xfce/SessionManager",
       "org.xfce.Session.Manager",
       "Logout",
       {true, true}},
      {"mate",
       "org.mate.SessionManager",
       "/org/mate/SessionManager",
       "org.mate.SessionManager",
       "Logout",
       {QVariant::fromValue(0u)}},
      {"x-cinnamon",
       "org.cinnamon.SessionManager",
       "/org/cinnamon/SessionManager",
       "org.cinnamon.SessionManager",
       "Logout",
       {QVariant::fromValue(0u)}},
  };
}

// The calls in the order they are tried: those of the desktops XDG_CURRENT_DESKTOP names
// first, in its order, then the rest.
QList<LogoutCall> OrderedCalls() {
  QList<LogoutCall> all = LogoutCalls(), ordered;
  const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(u':');
  for (const QString& d : desktops) {
    QString name =
        d == QStringLiteral("unity") || d == QStringLiteral("budgie") ? QStringLiteral("gnome") : d;
    for (auto it = all.begin(); it != all.end();) {
      if (name == QLatin1String(it->desktop)) {
        ordered.append(*it);
        it = all.erase(it);
      } else {
        ++it;
      }
    }
  }
  return ordered + all;
}

// Runs `then` with the finished call once it has an answer (or timed out), unless `parent`
// has gone by then.
template <typename Then>
void WhenAnswered(const QDBusPendingCall& call, QObject* parent, Then then) {
  auto* watcher = new QDBusPendingCallWatcher(call, parent);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, parent,
                   [then = std::move(then)](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     then(*w);
                   });
}

}  // namespace

QtSessionManager::QtSessionManager() = default;

QtSessionManager::QtSessionManager(QString busAddress) : address_(std::move(busAddress)) {
  static std::atomic<int> serial{0};
  connectionName_ = QStringLiteral("zandorix-session-%1").arg(++serial);
}

QtSessionManager::~QtSessionManager() {
  pending_.reset();  // no answer reaches a caller after this
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

void QtSessionManager::RequestLogout(Answer answer) {
  QDBusConnection bus = address_.isEmpty() ? QDBusConnection::sessionBus()
                                           : QDBusConnection::connectToBus(address_, connectionName_);
  if (!bus.isConnected()) {
    answer(Result::kNoSession);
    return;
  }
  // Which managers are on the bus; only one already there is asked, since a call to an absent
  // name could make the bus start one.
  QDBusMessage list = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
  QObject* parent = pending_.get();
  WhenAnswered(bus.asyncCall(list, kCallTimeoutMs), parent, [bus, parent, answer](QDBusPendingCall& call) {
    QDBusPendingReply<QStringList> names = call;
    if (names.isError()) {
      answer(Result::kNoSession);
      return;
    }
    const QStringList onBus = names.value();
    for (const LogoutCall& c : OrderedCalls()) {
      if (!onBus.contains(QString::fromLatin1(c.service))) continue;
      QDBusMessage logout =
          QDBusMessage::createMethodCall(QString::fromLatin1(c.service), QString::fromLatin1(c.path),
                                         QString::fromLatin1(c.interface), QString::fromLatin1(c.method));
      logout.setArguments(c.args);
      QDBusConnection connection = bus;
      WhenAnswered(connection.asyncCall(logout, kCallTimeoutMs), parent, [answer](QDBusPendingCall& reply) {
        answer(reply.isError() ? Result::kRefused : Result::kRequested);
      });
      return;
    }
    answer(Result::kNoSession);
  });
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
