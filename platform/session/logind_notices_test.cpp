/*
 * Tests the logind notices: the mapping of logind events to window notices, silence when there is
 * no bus or no logind, and the sleep lock and console session against a fake logind on a private
 * dbus-daemon bus. Each bus test starts the daemon, connects a fake-logind connection and a client
 * connection under unique names, then spins the Qt loop until the notices object reports the
 * awaited state. Fence messages mark the point by which earlier window messages have been
 * delivered and are left out of the recorded notices.
 */
#include "platform/session/logind_notices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "platform/qt/qt_message_loop.h"
#include "platform/session/session_test_support.h"

namespace vireo::session {
namespace {

using test_support::App;
using test_support::Received;
using test_support::Recorder;
using test_support::SpinUntil;

constexpr unsigned kFence = 0x7fff;  // a message of the test's own

// Posts a message to the window and pumps until it is back: everything
// queued before it has been delivered by then.
bool Fence(Recorder& w) {
  // Only messages after this index count, so a fence from an earlier call cannot satisfy this one.
  const std::size_t before = w.seen.size();
  w.PostMessage({kFence, 0, 0, {}});
  return SpinUntil([&] {
    for (std::size_t i = before; i < w.seen.size(); ++i) {
      if (w.seen[i].id == kFence) return true;
    }
    return false;
  });
}

// The recorded messages without fences, so expectations name only real notices.
std::vector<Received> Notices(const Recorder& w) {
  std::vector<Received> out;
  for (const Received& r : w.seen) {
    if (r.id != kFence) out.push_back(r);
  }
  return out;
}

// Qt's warnings while a test runs.
class WarningTrap {
 public:
  // Replaces Qt's message handler while the trap lives, collecting every message, and restores the
  // previous handler on destruction.
  WarningTrap() { previous_ = qInstallMessageHandler(&WarningTrap::Handle); }
  ~WarningTrap() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& Messages() {
    // One list shared by every trap, because Handle is a plain function pointer and cannot reach
    // an instance.
    static std::vector<std::string> messages;
    return messages;
  }

 private:
  static void Handle(QtMsgType, const QMessageLogContext&, const QString& text) {
    Messages().push_back(text.toStdString());
  }
  QtMessageHandler previous_;
};

TEST(SessionNotices, LogindEventsMapToTheWindowNotices) {
  EXPECT_EQ(PowerEventForSleep(true), PBT_APMSUSPEND);
  EXPECT_EQ(PowerEventForSleep(false), PBT_APMRESUMEAUTOMATIC);
  EXPECT_EQ(SessionEventForActive(false), WTS_CONSOLE_DISCONNECT);
  EXPECT_EQ(SessionEventForActive(true), WTS_CONSOLE_CONNECT);

  // Only this interface is accepted; the User case below yields nullopt even with an Active entry.
  const QString session = "org.freedesktop.login1.Session";
  struct Case {
    QString interface;
    QVariantMap changed;
    std::optional<bool> active;
  } cases[] = {
      {session, {{"Active", false}}, false},
      {session, {{"Active", true}, {"IdleHint", false}}, true},
      {session, {{"Active", QVariant::fromValue(QDBusVariant(false))}}, false},
      {session, {{"IdleHint", true}}, std::nullopt},
      {session, {{"Active", QString("yes")}}, std::nullopt},
      {"org.freedesktop.login1.User", {{"Active", false}}, std::nullopt},
  };
  // A wrapped QDBusVariant is unwrapped; a missing or non-bool Active yields nullopt.
  for (const Case& c : cases) {
    EXPECT_EQ(ActiveInChange(c.interface, c.changed), c.active) << c.interface.toStdString();
  }
}

TEST(SessionNotices, WithoutASystemBusNothingHappensAndNothingIsSaid) {
  App();
  // A socket path that does not exist, so the system bus does not connect and the notices object
  // does nothing.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vireo-test/system_bus_socket", 1);
  WarningTrap trap;
  platform::QtMessageLoop loop;
  Recorder w(loop);
  auto notices = StartSessionNotices(loop, w.handle(), {"Vireo Utility", "test"});
  ASSERT_TRUE(Fence(w));
  EXPECT_FALSE(notices->HoldsSleepLock());
  notices->UnregisterSessionNotices();
  notices.reset();
  EXPECT_TRUE(Notices(w).empty());
  // Any Qt warning about the missing bus fails the test; front() shows the first one.
  EXPECT_TRUE(WarningTrap::Messages().empty()) << WarningTrap::Messages().front();
}

// ---- a private bus with a stand-in for logind ---------------------------------

const QString kService = "org.freedesktop.login1";
const QString kManagerPath = "/org/freedesktop/login1";
const QString kManager = "org.freedesktop.login1.Manager";
const QString kSessionPath = "/org/freedesktop/login1/session/_37";
const QString kSession = "org.freedesktop.login1.Session";
const QString kProperties = "org.freedesktop.DBus.Properties";

// A message bus of the test's own, run by dbus-daemon.
class PrivateBus {
 public:
  bool Start() {
    const QString program = QStandardPaths::findExecutable("dbus-daemon");
    // SetUp turns false into a skip, so a machine without dbus-daemon skips these tests instead of
    // failing them.
    if (program.isEmpty() || !dir_.isValid()) return false;
    const QString config = dir_.filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // A bus listening on a socket in the temporary directory, whose policy lets any connection own
    // any name and send anywhere, so the fake can claim the logind name.
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                   "<auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n")
                   .arg(dir_.filePath("bus"))
                   .toUtf8());
    file.close();
    daemon_.setProgram(program);
    // --print-address writes the bus address as the first line of output, read below; --nofork
    // keeps the daemon as this process's child.
    daemon_.setArguments({"--config-file=" + config, "--nofork", "--nopidfile", "--print-address"});
    // The daemon goes with the test, however the test ends.
    daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    daemon_.start();
    if (!daemon_.waitForStarted(10000)) return false;
    QDeadlineTimer deadline(10000);
    // Waits up to ten seconds for that line; the max with 1 keeps each wait at least one
    // millisecond.
    while (!daemon_.canReadLine() && !deadline.hasExpired()) {
      daemon_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    // An empty address means nothing was printed in time, and Start reports failure.
    return !address_.isEmpty();
  }
  ~PrivateBus() {
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.kill();
      daemon_.waitForFinished(10000);
    }
  }
  QDBusConnection Connect(const QString& name) {
    // QDBusConnection hands back an existing connection of the same name, so callers give each
    // connection its own.
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

// Answers as logind does, for the calls the notices make. Its lock is a
// pipe: the read end stays with the test and reports a hang-up once every
// copy of the write end (the lock given out) is closed.
class FakeLogind : public QDBusVirtualObject {
 public:
  ~FakeLogind() override {
    // The read ends kept per Inhibit, one for each lock given out.
    for (int fd : lockEnds_) close(fd);
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    // The mutex guards state the test's queries also read.
    std::lock_guard lock(mutex_);
    calls_.push_back(m.member());
    if (m.member() == "Inhibit") {
      inhibitArgs_ = m.arguments();
      int fds[2];
      // The reply carries the write end; closing fds[1] here leaves the copy sent to the client as
      // the only writer, so the read end hangs up once the client closes it.
      if (pipe2(fds, O_CLOEXEC) != 0) return false;
      lockEnds_.push_back(fds[0]);
      bus.send(m.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
      close(fds[1]);
    } else if (m.member() == "GetSession" || m.member() == "GetSessionByPID") {
      // Both lookups give the same session path, so a test gets the same session whichever lookup
      // the notices make.
      bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
    } else if (m.member() == "Get" && m.path() == kSessionPath) {
      // Reports the value last given to SetActive; only a Get on the session path is answered.
      bus.send(m.createReply(QVariant::fromValue(QDBusVariant(active_))));
    } else {
      // Any other call is not handled here.
      return false;
    }
    return true;
  }

  // One read end per Inhibit, so this counts the locks given out.
  int Inhibits() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(lockEnds_.size());
  }
  QVariantList InhibitArgs() const {
    std::lock_guard lock(mutex_);
    return inhibitArgs_;
  }
  // Whether the lock given out by the n-th Inhibit is still held.
  bool LockHeld(int n) const {
    std::lock_guard lock(mutex_);
    pollfd p{lockEnds_.at(n), POLLIN, 0};
    // With a zero timeout, 0 means no event: the write end is still open; a hang-up makes poll
    // return 1.
    return poll(&p, 1, 0) == 0;
  }
  void SetActive(bool active) {
    std::lock_guard lock(mutex_);
    active_ = active;
  }

 private:
  mutable std::mutex mutex_;
  QStringList calls_;
  QVariantList inhibitArgs_;
  std::vector<int> lockEnds_;
  bool active_ = true;
};

class LogindOnPrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    if (!bus_.Start()) GTEST_SKIP() << "dbus-daemon is not available";
    // A counter in the names keeps each test's connections apart, since a name still registered
    // from an earlier test would return that connection.
    static int serial = 0;
    const QString suffix = QString::number(++serial);
    fakeName_ = "vireo-fake-logind-" + suffix;
    clientName_ = "vireo-client-" + suffix;
    fakeBus_ = std::make_unique<QDBusConnection>(bus_.Connect(fakeName_));
    client_ = std::make_unique<QDBusConnection>(bus_.Connect(clientName_));
    ASSERT_TRUE(fakeBus_->isConnected() && client_->isConnected());
  }
  void TearDown() override {
    // The connection objects go before disconnectFromBus closes the named connections.
    fakeBus_.reset();
    client_.reset();
    // Names stay empty when SetUp skipped before setting them.
    if (!fakeName_.isEmpty()) QDBusConnection::disconnectFromBus(fakeName_);
    if (!clientName_.isEmpty()) QDBusConnection::disconnectFromBus(clientName_);
  }
  void StartLogind() {
    // SubPath lets the one virtual object answer both the manager path and the session path below
    // it.
    ASSERT_TRUE(fakeBus_->registerVirtualObject(kManagerPath, &logind_, QDBusConnection::SubPath));
    // The client addresses calls to this name; without it, as in the next test, every call fails.
    ASSERT_TRUE(fakeBus_->registerService(kService));
  }
  void Emit(const QString& path, const QString& interface, const QString& name,
            const QVariantList& args) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(args);
    ASSERT_TRUE(fakeBus_->send(signal));
  }
  void PrepareForSleep(bool start) { Emit(kManagerPath, kManager, "PrepareForSleep", {start}); }
  void ActiveChanged(bool active) {
    // The signal's arguments in PropertiesChanged order: interface, changed properties,
    // invalidated names.
    Emit(kSessionPath, kProperties, "PropertiesChanged",
         {kSession, QVariantMap{{"Active", active}}, QStringList()});
  }

  PrivateBus bus_;
  FakeLogind logind_;
  QString fakeName_, clientName_;
  std::unique_ptr<QDBusConnection> fakeBus_;
  std::unique_ptr<QDBusConnection> client_;
};

// A bus without logind: every call fails, silently, and nothing is delivered.
TEST_F(LogindOnPrivateBus, WithoutLogindNothingHappensAndNothingIsSaid) {
  WarningTrap trap;
  platform::QtMessageLoop loop;
  Recorder w(loop);
  LogindNotices notices(
      loop, w.handle(), *client_,
      SleepInhibitor{"Vireo Utility", "Record the running connection before sleep"});
  // Waits for every call's error reply to come back before checking that none took effect.
  ASSERT_TRUE(SpinUntil([&] { return notices.Idle(); }));
  ASSERT_TRUE(Fence(w));
  EXPECT_FALSE(notices.HoldsSleepLock());
  EXPECT_FALSE(notices.WatchingSession());
  EXPECT_TRUE(Notices(w).empty());
  EXPECT_TRUE(WarningTrap::Messages().empty()) << WarningTrap::Messages().front();
}

// Suspend reaches the window while the sleep is still held back; the lock
// goes once the window's handler has returned, and the resume takes a new
// one before the window hears of it.
TEST_F(LogindOnPrivateBus, SuspendIsHandledBeforeTheLockGoesAndResumeTakesItAgain) {
  StartLogind();
  platform::QtMessageLoop loop;
  Recorder w(loop);
  std::vector<bool> lockHeldInHandler;
  // Records, at each power notice, whether the first lock was still held while the handler ran.
  w.onMessage = [&](const platform::Message& m) {
    if (m.id == WM_POWERBROADCAST) lockHeldInHandler.push_back(logind_.LockHeld(0));
  };
  // Without XDG_SESSION_ID the notices look the session up by process ID.
  unsetenv("XDG_SESSION_ID");
  LogindNotices notices(
      loop, w.handle(), *client_,
      SleepInhibitor{"Vireo Utility", "Record the running connection before sleep"});
  ASSERT_TRUE(SpinUntil([&] { return notices.HoldsSleepLock() && notices.WatchingSession(); }));
  EXPECT_EQ(logind_.InhibitArgs(),
            (QVariantList{"sleep", "Vireo Utility", "Record the running connection before sleep",
                          "delay"}));
  EXPECT_TRUE(logind_.LockHeld(0));

  PrepareForSleep(true);
  ASSERT_TRUE(SpinUntil([&] { return !Notices(w).empty(); }));
  EXPECT_EQ(Notices(w), (std::vector<Received>{{WM_POWERBROADCAST, PBT_APMSUSPEND}}));
  // The lock was still held in the handler: the suspend notice is sent and returns before the lock
  // is released.
  EXPECT_EQ(lockHeldInHandler, std::vector<bool>{true});
  EXPECT_FALSE(notices.HoldsSleepLock());
  // The hang-up shows once the client's copy of the write end is closed.
  EXPECT_TRUE(SpinUntil([&] { return !logind_.LockHeld(0); })) << "the sleep is still held back";

  PrepareForSleep(false);
  ASSERT_TRUE(SpinUntil([&] { return Notices(w).size() == 2 && notices.HoldsSleepLock(); }));
  EXPECT_EQ(Notices(w)[1], (Received{WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC}));
  // Resume made a second Inhibit, and that lock (index 1) is held.
  EXPECT_EQ(logind_.Inhibits(), 2);
  EXPECT_TRUE(logind_.LockHeld(1));
}

// The session leaving and regaining the seat's foreground: one notice per
// change, none after the notices are unregistered; the lock goes with the
// object.
TEST_F(LogindOnPrivateBus, ActiveChangesBecomeConsoleNoticesUntilUnregistered) {
  StartLogind();
  platform::QtMessageLoop loop;
  Recorder w(loop);
  // With XDG_SESSION_ID set the notices ask GetSession by that ID, which the fake answers like
  // GetSessionByPID.
  setenv("XDG_SESSION_ID", "7", 1);
  auto notices = std::make_unique<LogindNotices>(
      loop, w.handle(), *client_,
      SleepInhibitor{"Vireo Utility", "Record the running connection before sleep"});
  ASSERT_TRUE(SpinUntil([&] { return notices->HoldsSleepLock() && notices->WatchingSession(); }));
  // Unset once the session is found, so later tests look it up by process.
  unsetenv("XDG_SESSION_ID");

  ActiveChanged(false);
  ActiveChanged(false);  // no change: no notice
  ActiveChanged(true);
  ActiveChanged(false);
  // At least three, then the exact list below, so an extra notice would still show.
  ASSERT_TRUE(SpinUntil([&] { return Notices(w).size() >= 3; }));
  EXPECT_EQ(Notices(w), (std::vector<Received>{{WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT},
                                               {WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT},
                                               {WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT}}));

  notices->UnregisterSessionNotices();
  ActiveChanged(true);
  // Signals from one sender arrive in order, so once the suspend notice reaches the window, the
  // Active change before it has been handled and dropped.
  PrepareForSleep(true);  // a notice that still comes, behind the one that must not
  ASSERT_TRUE(SpinUntil([&] { return Notices(w).size() >= 4; }));
  EXPECT_EQ(Notices(w).back(), (Received{WM_POWERBROADCAST, PBT_APMSUSPEND}));
  // Four: the three console notices and the suspend, none for the Active change after
  // unregistering.
  EXPECT_EQ(Notices(w).size(), 4u);

  PrepareForSleep(false);
  ASSERT_TRUE(SpinUntil([&] { return notices->HoldsSleepLock(); }));
  notices.reset();
  // Destroying the notices closes the newest lock, the one taken on resume.
  EXPECT_TRUE(SpinUntil([&] { return !logind_.LockHeld(logind_.Inhibits() - 1); }));
}

// The session read at start is already in the background: the window hears
// of it at once.
TEST_F(LogindOnPrivateBus, StartingInABackgroundSessionDisconnectsTheConsole) {
  // Set before the fake is registered, so the first Get already reports a background session.
  logind_.SetActive(false);
  StartLogind();
  platform::QtMessageLoop loop;
  Recorder w(loop);
  unsetenv("XDG_SESSION_ID");
  LogindNotices notices(
      loop, w.handle(), *client_,
      SleepInhibitor{"Vireo Utility", "Record the running connection before sleep"});
  ASSERT_TRUE(SpinUntil([&] { return notices.WatchingSession(); }));
  // active_ starts true, so reading false is a change and gives one disconnect notice.
  EXPECT_EQ(Notices(w), (std::vector<Received>{{WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT}}));
}

}  // namespace
}  // namespace vireo::session
