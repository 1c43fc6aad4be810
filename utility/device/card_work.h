// The main window's card work, free of any window: the one-second card timers,
// card arrival and removal, suspend and resume, console-session changes and
// the last step at the window's destruction. The pauses are blocking waits of
// the window thread through the framework clock.
#pragma once

#include <string>

#include "common/card_ports.h"
#include "common/window_messages.h"
#include "platform/message_loop.h"
#include "platform/notices.h"
#include "utility/device/card_dialogue.h"

namespace vireo::device {

using vireo::WM_LINE_DOWN;

// The notices the card work acts on (wParam of the system's notices).
inline constexpr unsigned kDeviceArrival = platform::DBT_DEVICEARRIVAL;
inline constexpr unsigned kDeviceRemoveComplete = platform::DBT_DEVICEREMOVECOMPLETE;
inline constexpr unsigned kPowerQuerySuspend = platform::PBT_APMQUERYSUSPEND;
inline constexpr unsigned kPowerQueryStandby = platform::PBT_APMQUERYSTANDBY;
inline constexpr unsigned kPowerSuspend = platform::PBT_APMSUSPEND;
inline constexpr unsigned kPowerStandby = platform::PBT_APMSTANDBY;
inline constexpr unsigned kPowerResumeAutomatic = platform::PBT_APMRESUMEAUTOMATIC;
inline constexpr unsigned kConsoleConnect = platform::WTS_CONSOLE_CONNECT;
inline constexpr unsigned kConsoleDisconnect = platform::WTS_CONSOLE_DISCONNECT;

inline constexpr platform::Millis kStartGapMs = 1000;  // timer 1 to timer 0
inline constexpr platform::Millis kSettleMs = 3000;    // after arrival, resume, hang-up
inline constexpr platform::Millis kRemovalSettleMs = 500;

// The dial-up connection as the card work sees it; implemented by the
// Connect page's engine.
class ConnectionHooks {
 public:
  virtual ~ConnectionHooks() = default;
  // A connection exists (the connection handle is not 0).
  virtual bool HasConnection() = 0;
  // Ends the connection and records it.
  virtual void EndConnection() = 0;
  virtual void SetConnectButtons(bool enabled) = 0;
  // The Connect page's default profile; empty when there is none.
  virtual std::string DefaultProfile() = 0;
};

class CardWork {
 public:
  CardWork(platform::MessageLoop& loop, platform::WindowHandle mainWindow, CardPorts& ports,
           CardDialogue& dialogue, ConnectionHooks& connection);

  // Timer 1, then after 1000 ms timer 0 and timer 2, each of 1000 ms.
  void StartCardTimers();
  // Stops the timers and pending replies, ends a connection, closes the ports.
  void StopCardWork();
  // After a 3000 ms pause, clears the busy flags and starts the timers.
  void ResumeCardWork();

  // kDeviceArrival / kDeviceRemoveComplete; others and every notice while
  // the console is detached are ignored.
  void OnDeviceChange(unsigned event);
  void OnPowerBroadcast(unsigned event);
  void OnSessionChange(unsigned event);
  // The card's part of the main window's destruction: ports closed, card
  // timers stopped, pending replies cancelled.
  void OnDestroy();

  // 1 while the session is attached to the console; the connection watch
  // acts on nothing it finds while it is 0.
  bool ConsoleAttached() const { return consoleAttached_; }

 private:
  void StopTimers();
  void OnCardRemoved();
  void OnCardArrived(const std::string& defaultProfile);

  platform::MessageLoop& loop_;
  platform::WindowHandle mainWindow_;
  CardPorts& ports_;
  CardDialogue& dialogue_;
  ConnectionHooks& connection_;
  bool consoleAttached_ = true;
};

}  // namespace vireo::device
