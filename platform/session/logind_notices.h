// SessionNotices over QtDBus, talking to org.freedesktop.login1. Every call
// is asynchronous, so a slow or absent bus never holds up the window thread;
// a call that fails leaves that notice out, silently.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "platform/session/session_notices.h"

class QDBusError;

namespace vireo::session {

// The session's new Active state from a PropertiesChanged signal, when the
// signal is about a login session and names it with a value.
std::optional<bool> ActiveInChange(const QString& interface, const QVariantMap& changed);

class LogindNotices : public QObject, public SessionNotices {
  Q_OBJECT

 public:
  // `bus` is the system bus in the program; tests pass a private one. A bus
  // that is not connected gives an object that does nothing.
  LogindNotices(platform::MessageLoop& loop, platform::WindowHandle window, QDBusConnection bus,
                SleepInhibitor inhibitor);
  ~LogindNotices() override;

  void UnregisterSessionNotices() override;
  bool HoldsSleepLock() const override { return lockFd_ >= 0; }

  // For tests: no call is awaiting its reply.
  bool Idle() const { return pendingCalls_ == 0; }
  // For tests: the session was found and its Active state read.
  bool WatchingSession() const { return activeKnown_; }

 private Q_SLOTS:
  void OnPrepareForSleep(bool goingToSleep);
  void OnSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);
  void OnInhibitReply(const QDBusMessage& reply);
  void OnInhibitError(const QDBusError& error);
  void OnSessionFound(const QDBusMessage& reply);
  void OnSessionNotFound(const QDBusError& error);
  void OnActiveReply(const QDBusMessage& reply);
  void OnCallFailed(const QDBusError& error);

 private:
  bool Call(const QDBusMessage& call, const char* replySlot, const char* errorSlot);
  void TakeSleepLock();
  void ReleaseSleepLock();
  void AskSession(bool byProcess);
  void AskActive();
  void ApplyActive(bool active);
  void Deliver(unsigned id, std::uintptr_t wParam);

  platform::MessageLoop& loop_;
  platform::WindowHandle window_;
  QDBusConnection bus_;
  int pendingCalls_ = 0;

  SleepInhibitor inhibitor_;
  int lockFd_ = -1;
  bool inhibitPending_ = false;
  bool asleep_ = false;  // between PrepareForSleep(true) and (false)

  bool sessionRegistered_ = true;
  QString sessionPath_;
  bool activeKnown_ = false;
  bool active_ = true;  // the window starts attached to the console
};

}  // namespace vireo::session
