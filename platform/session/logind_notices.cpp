#include "platform/session/logind_notices.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

namespace vireo::session {
namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kActive = QStringLiteral("Active");

// Calls to logind are answered at once; a bus that takes longer is broken.
constexpr int kCallTimeoutMs = 10000;

QDBusMessage ManagerCall(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kManagerPath, kManager, method);
}

}  // namespace

std::optional<bool> ActiveInChange(const QString& interface, const QVariantMap& changed) {
  if (interface != kSession) return std::nullopt;
  const auto it = changed.find(kActive);
  if (it == changed.end()) return std::nullopt;
  QVariant value = *it;
  if (value.canConvert<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
  if (value.metaType().id() != QMetaType::Bool) return std::nullopt;
  return value.toBool();
}

LogindNotices::LogindNotices(platform::MessageLoop& loop, platform::WindowHandle window,
                             QDBusConnection bus, SleepInhibitor inhibitor)
    : loop_(loop), window_(window), bus_(std::move(bus)), inhibitor_(std::move(inhibitor)) {
  if (!bus_.isConnected()) return;
  bus_.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
               SLOT(OnPrepareForSleep(bool)));
  TakeSleepLock();
  AskSession(qEnvironmentVariableIsEmpty("XDG_SESSION_ID"));
}

LogindNotices::~LogindNotices() {
  if (bus_.isConnected()) {
    bus_.disconnect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                    SLOT(OnPrepareForSleep(bool)));
    UnregisterSessionNotices();
  }
  ReleaseSleepLock();
}

void LogindNotices::UnregisterSessionNotices() {
  sessionRegistered_ = false;
  if (sessionPath_.isEmpty()) return;
  bus_.disconnect(kService, sessionPath_, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(OnSessionPropertiesChanged(QString, QVariantMap, QStringList)));
  sessionPath_.clear();
}

bool LogindNotices::Call(const QDBusMessage& call, const char* replySlot, const char* errorSlot) {
  if (!bus_.callWithCallback(call, this, replySlot, errorSlot, kCallTimeoutMs)) return false;
  ++pendingCalls_;
  return true;
}

// ---- sleep -------------------------------------------------------------------

void LogindNotices::TakeSleepLock() {
  if (lockFd_ >= 0 || inhibitPending_) return;
  // The lock is a file descriptor; a bus that cannot pass one cannot give it.
  if (!(bus_.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) return;
  QDBusMessage call = ManagerCall(QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QString::fromStdString(inhibitor_.who)
       << QString::fromStdString(inhibitor_.why) << QStringLiteral("delay");
  inhibitPending_ =
      Call(call, SLOT(OnInhibitReply(QDBusMessage)), SLOT(OnInhibitError(QDBusError)));
}

void LogindNotices::ReleaseSleepLock() {
  if (lockFd_ < 0) return;
  ::close(lockFd_);
  lockFd_ = -1;
}

void LogindNotices::OnInhibitReply(const QDBusMessage& reply) {
  --pendingCalls_;
  inhibitPending_ = false;
  const auto lock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().value(0));
  if (!lock.isValid()) return;
  // Our own descriptor: the message's copy closes with the message.
  const int fd = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  if (asleep_) {
    // Granted only after the suspend notice went out: holding it now would
    // merely hold up the sleep. The resume takes a fresh one.
    ::close(fd);
    return;
  }
  ReleaseSleepLock();
  lockFd_ = fd;
}

void LogindNotices::OnInhibitError(const QDBusError&) {
  --pendingCalls_;
  inhibitPending_ = false;
}

void LogindNotices::OnPrepareForSleep(bool goingToSleep) {
  asleep_ = goingToSleep;
  if (goingToSleep) {
    // Sent, so the window has stopped its card work (and recorded the
    // connection) when this returns; only then may the machine sleep.
    Deliver(WM_POWERBROADCAST, PowerEventForSleep(true));
    ReleaseSleepLock();
    return;
  }
  // Ready for the next sleep before the window starts its card work again.
  TakeSleepLock();
  Deliver(WM_POWERBROADCAST, PowerEventForSleep(false));
}

// ---- console session ---------------------------------------------------------

void LogindNotices::AskSession(bool byProcess) {
  QDBusMessage call;
  if (byProcess) {
    call = ManagerCall(QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(::getpid());
    Call(call, SLOT(OnSessionFound(QDBusMessage)), SLOT(OnCallFailed(QDBusError)));
    return;
  }
  call = ManagerCall(QStringLiteral("GetSession"));
  call << qEnvironmentVariable("XDG_SESSION_ID");
  Call(call, SLOT(OnSessionFound(QDBusMessage)), SLOT(OnSessionNotFound(QDBusError)));
}

void LogindNotices::OnSessionNotFound(const QDBusError&) {
  --pendingCalls_;
  // The session named by the environment is not ours to watch (stale, or
  // inherited from elsewhere): ask by process instead.
  if (sessionRegistered_) AskSession(true);
}

void LogindNotices::OnSessionFound(const QDBusMessage& reply) {
  --pendingCalls_;
  const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
  if (path.isEmpty() || !sessionRegistered_ || !sessionPath_.isEmpty()) return;
  if (!bus_.connect(kService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(OnSessionPropertiesChanged(QString, QVariantMap, QStringList)))) {
    return;
  }
  sessionPath_ = path;
  // Read after subscribing, so no change falls between the two.
  AskActive();
}

void LogindNotices::AskActive() {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, sessionPath_, kProperties, QStringLiteral("Get"));
  call << kSession << kActive;
  Call(call, SLOT(OnActiveReply(QDBusMessage)), SLOT(OnCallFailed(QDBusError)));
}

void LogindNotices::OnActiveReply(const QDBusMessage& reply) {
  --pendingCalls_;
  const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
  if (value.metaType().id() != QMetaType::Bool) return;
  ApplyActive(value.toBool());
  activeKnown_ = true;
}

void LogindNotices::OnCallFailed(const QDBusError&) { --pendingCalls_; }

void LogindNotices::OnSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                               const QStringList& invalidated) {
  if (const std::optional<bool> active = ActiveInChange(interface, changed)) {
    ApplyActive(*active);
  } else if (interface == kSession && invalidated.contains(kActive) && !sessionPath_.isEmpty()) {
    AskActive();
  }
}

// Only a change is a notice: the console is connected or disconnected once.
void LogindNotices::ApplyActive(bool active) {
  if (!sessionRegistered_ || active == active_) return;
  active_ = active;
  Deliver(WM_WTSSESSION_CHANGE, SessionEventForActive(active));
}

void LogindNotices::Deliver(unsigned id, std::uintptr_t wParam) {
  loop_.SendMessage(window_, platform::Message{id, wParam, 0, {}});
}

// ---- the program's notices ---------------------------------------------------

std::unique_ptr<SessionNotices> StartSessionNotices(platform::MessageLoop& loop,
                                                    platform::WindowHandle window,
                                                    SleepInhibitor inhibitor) {
  return std::make_unique<LogindNotices>(loop, window, QDBusConnection::systemBus(),
                                         std::move(inhibitor));
}

}  // namespace vireo::session
