// The polite log-out request over a private session bus that the test starts itself, with fake
// session managers that record what they were asked; no test reaches the user's own session.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/qt/qt_session.h"
#include "qt/qt_test_env.h"
#include "support/program_fixture.h"
#include "systools/system_info_window.h"

namespace zx::test {
namespace {

using Result = sys::SessionManager::Result;

// Sends the request and runs the event loop until its answer arrives.
Result Ask(qt::QtSessionManager& session) {
  std::optional<Result> answer;
  session.RequestLogout([&answer](Result r) { answer = r; });
  while (!answer) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return *answer;
}

// A program beside the bus: the whole road from the button through the Windows function to
// the request on the bus.
struct ProgramOnBus : ProgramTest {
  void TestBody() override {}
  using ProgramTest::Prog;
  using ProgramTest::Start;
};

// Starts the program with `session` as its session manager and opens Quit Windows.
systools::Form14* OpenQuitWindows(ProgramOnBus& p, qt::QtSessionManager& session) {
  app::Form1& m = p.Start();
  p.Prog().Windows().UseSessionManager(&session);
  m.Command20.UserClick();
  return p.Prog().LoadedWindow<systools::Form14>();
}

// A session manager on the bus: it answers every call on its path, recording it as
// "interface.member signature: arguments", with a reply or, when it refuses, an error.
class FakeManager : public QDBusVirtualObject {
 public:
  // `silent`: it records the call and never answers.
  explicit FakeManager(bool refuse, bool silent = false) : refuse_(refuse), silent_(silent) {}
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QStringList args;
    for (const QVariant& v : message.arguments()) args << v.toString();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(message.interface() + "." + message.member() + " " + message.signature() + ": " +
                       args.join(","));
    }
    if (silent_) return true;
    connection.send(refuse_ ? message.createErrorReply("org.example.Refused", "An application objected")
                            : message.createReply());
    return true;
  }
  QString introspect(const QString&) const override { return {}; }
  std::vector<QString> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  bool refuse_, silent_;
  mutable std::mutex mutex_;
  std::vector<QString> calls_;
};

class SessionBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    daemon_.setProgram("dbus-daemon");
    daemon_.setArguments({"--session", "--nofork", "--print-address=1", "--address=unix:dir=" + dir_.path()});
    daemon_.start();
    ASSERT_TRUE(daemon_.waitForStarted()) << "dbus-daemon is needed";
    while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running) daemon_.waitForReadyRead(10000);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
    // The fakes answer from their own thread while the program's call waits for them.
    worker_.start();
  }
  void TearDown() override {
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    worker_.quit();
    worker_.wait();
    fakes_.clear();  // no call can reach them any more, and their thread has ended
    daemon_.terminate();
    daemon_.waitForFinished();
  }

  FakeManager& AddManager(const QString& service, const QString& path, bool refuse = false,
                          bool silent = false) {
    auto fake = std::make_unique<FakeManager>(refuse, silent);
    fake->moveToThread(&worker_);
    const QString name = QStringLiteral("fake-%1").arg(connections_.size());
    QDBusConnection bus = QDBusConnection::connectToBus(address_, name);
    connections_.push_back(name);
    EXPECT_TRUE(bus.registerVirtualObject(path, fake.get(), QDBusConnection::SingleNode));
    EXPECT_TRUE(bus.registerService(service));
    fakes_.push_back(std::move(fake));
    return *fakes_.back();
  }

  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QThread worker_;
  std::vector<QString> connections_;
  std::vector<std::unique_ptr<FakeManager>> fakes_;
};

TEST_F(SessionBusTest, EachDesktopIsAskedItsOwnWay) {
  struct Case {
    const char* service;
    const char* path;
    const char* call;
  };
  const Case cases[] = {
      {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager.Logout u: 0"},
      {"org.kde.LogoutPrompt", "/LogoutPrompt", "org.kde.LogoutPrompt.promptLogout : "},
      {"org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface.logout iii: 1,0,0"},
      {"org.xfce.SessionManager", "/org/xfce/SessionManager",
       "org.xfce.Session.Manager.Logout bb: true,true"},
      {"org.mate.SessionManager", "/org/mate/SessionManager", "org.mate.SessionManager.Logout u: 0"},
      {"org.cinnamon.SessionManager", "/org/cinnamon/SessionManager",
       "org.cinnamon.SessionManager.Logout u: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    FakeManager& fake = AddManager(c.service, c.path);
    qt::QtSessionManager session(address_);
    EXPECT_EQ(Ask(session), Result::kRequested);
    ASSERT_EQ(fake.Calls().size(), 1u);
    EXPECT_EQ(fake.Calls()[0].toStdString(), c.call);
    // The next case has its manager alone on the bus.
    QDBusConnection::connectToBus(address_, connections_.back()).unregisterService(c.service);
  }
}

TEST_F(SessionBusTest, OnlyTheFirstManagerOnTheBusIsAskedAndARefusalEndsIt) {
  FakeManager& xfce = AddManager("org.xfce.SessionManager", "/org/xfce/SessionManager");
  FakeManager& gnome = AddManager("org.gnome.SessionManager", "/org/gnome/SessionManager", true);
  qt::QtSessionManager session(address_);
  EXPECT_EQ(Ask(session), Result::kRefused);
  EXPECT_EQ(gnome.Calls().size(), 1u);
  EXPECT_TRUE(xfce.Calls().empty());
}

TEST_F(SessionBusTest, TheManagerOfTheCurrentDesktopIsAskedFirst) {
  FakeManager& gnome = AddManager("org.gnome.SessionManager", "/org/gnome/SessionManager");
  FakeManager& xfce = AddManager("org.xfce.SessionManager", "/org/xfce/SessionManager");
  QByteArray old = qgetenv("XDG_CURRENT_DESKTOP");
  bool had = qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP");
  qputenv("XDG_CURRENT_DESKTOP", "XFCE");
  qt::QtSessionManager session(address_);
  EXPECT_EQ(Ask(session), Result::kRequested);
  had ? qputenv("XDG_CURRENT_DESKTOP", old) : qunsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_EQ(xfce.Calls().size(), 1u);
  EXPECT_TRUE(gnome.Calls().empty());
}

// A manager that never answers: the request returns at once, and the window stays usable.
TEST_F(SessionBusTest, AManagerThatDoesNotAnswerHoldsNothingUp) {
  FakeManager& gnome = AddManager("org.gnome.SessionManager", "/org/gnome/SessionManager", false, true);
  ProgramOnBus p;
  qt::QtSessionManager session(address_);
  systools::Form14* w = OpenQuitWindows(p, session);
  ASSERT_NE(w, nullptr);
  w->Command2.UserClick();
  while (gnome.Calls().empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(gnome.Calls()[0].toStdString(), "org.gnome.SessionManager.Logout u: 0");
  w->Command3.UserClick();
  EXPECT_EQ(p.Prog().LoadedWindow<systools::Form14>(), nullptr);
  p.Prog().Windows().UseSessionManager(nullptr);
}

TEST_F(SessionBusTest, NoManagerOnTheBusOrNoBusAtAllAsksNothing) {
  qt::QtSessionManager empty(address_), none("unix:path=" + dir_.path() + "/no-bus");
  EXPECT_EQ(Ask(empty), Result::kNoSession);
  EXPECT_EQ(Ask(none), Result::kNoSession);
}

TEST_F(SessionBusTest, QuitWindowsButtonsBothAskForTheLogOutAndARefusalKeepsTheWindow) {
  FakeManager& gnome = AddManager("org.gnome.SessionManager", "/org/gnome/SessionManager", true);
  ProgramOnBus p;
  qt::QtSessionManager session(address_);
  systools::Form14* w = OpenQuitWindows(p, session);
  ASSERT_NE(w, nullptr);
  w->Command2.UserClick();
  w->Command1.UserClick();
  while (gnome.Calls().size() < 2) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_EQ(gnome.Calls().size(), 2u);
  EXPECT_EQ(gnome.Calls()[1].toStdString(), "org.gnome.SessionManager.Logout u: 0");
  EXPECT_NE(p.Prog().LoadedWindow<systools::Form14>(), nullptr);
  EXPECT_TRUE(w->Visible());
  p.Prog().Windows().UseSessionManager(nullptr);
}

}  // namespace
}  // namespace zx::test
