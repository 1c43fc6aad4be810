// `DialEngine`: dials one connection profile over the card's modem, watches
// the connection once a second, keeps its connect time and byte counters,
// takes over a connection over the card made outside the program, hangs up,
// and hands every finished connection to the history writer. There is never
// more than one connection; the Connect page's buttons and the notification-
// area menu both drive this one engine.
//
// Windows and threads. The engine belongs to the Connect page and runs on the
// window thread, except the dial-up service's notifier, which runs on a
// thread of the service. Two windows are involved (recorded by
// AttachWindows when the page initialises):
//  - the main window receives WM_DIAL_FAILED, WM_DIAL_CONNECTED and
//    WM_LINE_DOWN, sent synchronously; its handler passes them to
//    HandleMainWindowMessage;
//  - the Connect page's window carries STATUS_TIMER (id 3, 1000 ms) and the
//    notifier's failure notice (WM_DIAL_ERROR_NOTICE); its handler passes
//    them to HandlePageMessage.
// The notifier never touches windows, timers or the engine itself: it sends
// messages and waits until the window thread has handled them, so the failure
// box is shown on the window thread and is closed before WM_DIAL_FAILED is
// handled.
//
// Every pause (1000 ms per line check, 3000 ms after hanging up a failed
// dial) blocks the window thread through the framework clock.
//
// The message loop and the dial-up service must outlive the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "common/format.h"
#include "common/message_box.h"
#include "common/window_messages.h"
#include "platform/dialup/dial_service.h"
#include "platform/dialup/phonebook.h"
#include "platform/message_loop.h"
#include "utility/connect/connect_controls.h"
#include "utility/profiles/profile_store.h"

namespace vireo::connect {

using platform::dialup::ConnHandle;

using vireo::WM_DIAL_CONNECTED;
using vireo::WM_DIAL_ERROR_NOTICE;
using vireo::WM_DIAL_FAILED;
using vireo::WM_LINE_DOWN;

// `STATUS_TIMER`, on the Connect page's window.
inline constexpr unsigned STATUS_TIMER = 3;
inline constexpr platform::Millis kStatusTimerPeriodMs = 1000;
// The pause before each line check of `IsLineUp`.
inline constexpr platform::Millis kLineCheckPauseMs = 1000;
// The pause after hanging up a dial that failed (`ResetAfterFailure`).
inline constexpr platform::Millis kFailedDialSettleMs = 3000;

// `lastDialState` after a dial failure.
inline constexpr std::int64_t kDialStateFailed = -1;

// Reset texts of the counters (string resources 122 and 121).
using vireo::kZeroByteTotal;
using vireo::kZeroConnectTime;

// `StatsSnapshot`: the last statistics reading in which the duration and both
// byte counts were non-zero.
struct StatsSnapshot {
  std::string timeText;
  std::uint32_t seconds = 0;
  std::uint64_t bytesSent = 0;
  std::uint64_t bytesReceived = 0;
  friend bool operator==(const StatsSnapshot&, const StatsSnapshot&) = default;
};

// `ConnectState`: the engine's state, kept with the Connect page. Window
// thread only.
struct ConnectState {
  ConnHandle connection = 0;  // being dialled, up or adopted; 0 = none
  std::string connectedProfile;
  // The name written into the history record: the connected profile as of
  // the last successful statistics reading.
  std::string historyProfile;
  // `CONNECT_ENTRY` as the Connect page resolved it.
  std::string defaultProfile;
  std::uint32_t connectSeconds = 0;
  // From the service's 32-bit counters.
  std::uint64_t bytesSent = 0;
  std::uint64_t bytesReceived = 0;
  std::string connectTimeText{kZeroConnectTime};
  std::string byteTotalText{kZeroByteTotal};
  // `recordDone`: true = no history record is due; false = one record is
  // written when this connection ends.
  bool recordDone = true;
  StatsSnapshot snapshot;
};

// The values the window thread shares with the dial-up service's notifier
// thread. This is the one place they live.
struct DialThreadShared {
  // `lastDialState`: the last dial state reported, kDialStateFailed after a
  // failure; every reset sets it back to RASCS_Disconnected.
  std::atomic<std::int64_t> lastDialState{platform::dialup::RASCS_Disconnected};
  // `userHangUp`: set by the Disconnect button just before EndConnection;
  // while it is set a dial failure shows no box.
  std::atomic<bool> userHangUp{false};
  // The number of the dial the engine follows; 0 once the engine has let go
  // of it. Events of any other dial are stale and change nothing.
  std::atomic<std::uint64_t> currentDial{0};
};

class DialEngine {
 public:
  // Every reference must outlive the engine. `profiles` binds the entry to
  // the card's modem and finds the card; `phonebook` gives the dial
  // parameters; `history` records finished connections.
  DialEngine(platform::MessageLoop& loop, platform::dialup::DialService& dial,
             platform::dialup::Phonebook& phonebook, profiles::ProfileStore& profiles,
             MessageBoxService& boxes, HistoryWriter& history, ConnectControls& controls);
  ~DialEngine();
  DialEngine(const DialEngine&) = delete;
  DialEngine& operator=(const DialEngine&) = delete;

  // Records the main window and the Connect page's window (the page's
  // initialisation). Before this, the engine must not be used.
  void AttachWindows(platform::WindowHandle mainWindow, platform::WindowHandle pageWindow);

  // `Connect`: dials the profile shown in the combo box, or adopts a
  // connection over the card that already exists.
  void Connect();
  // `EndConnection`: final statistics, hang-up, history record, reset.
  void EndConnection();
  // The Connect page's Disconnect button: `userHangUp` := 1, then
  // EndConnection.
  void OnDisconnectButton();
  // `ResetAfterFailure`: hangs up any handle and resets, without statistics
  // or record.
  void ResetAfterFailure();
  // `OnStatusTimer`: the STATUS_TIMER tick.
  void OnStatusTimer();
  // `AdoptOutsideConnection`: takes the first active connection over the
  // card's modem; true when one was taken.
  bool AdoptOutsideConnection();
  void UpdateStatistics();
  void TakeSnapshot();
  void FillFromSnapshot();
  // `IsLineUp`: after a 1000 ms pause, the connection is up and the card is
  // present.
  bool IsLineUp();
  // `IsCardPresent`: the card's modem is listed among the dial-up devices.
  bool IsCardPresent();
  // `SetConnectButtons`: Connect enabled by `enable` and focused; Disconnect
  // enabled (and focused, and made current) exactly when a profile is shown
  // and a connection exists.
  void SetConnectButtons(bool enable);

  void StartStatusTimer();
  void StopStatusTimer();

  // The main window's handling of WM_DIAL_FAILED, WM_DIAL_CONNECTED and
  // WM_LINE_DOWN; false for any other message.
  bool HandleMainWindowMessage(platform::Message& message);
  // The Connect page window's handling of STATUS_TIMER and
  // WM_DIAL_ERROR_NOTICE; false for anything else (other timer ids go to the
  // default handling).
  bool HandlePageMessage(platform::Message& message);

  const ConnectState& state() const { return state_; }
  // The Connect page's default profile, as the page resolves it.
  void SetDefaultProfile(std::string profile) { state_.defaultProfile = std::move(profile); }
  // An adopted connection is recorded when it ends.
  void MarkRecordDue() { state_.recordDone = false; }
  // Tests set up states the engine reaches only over many steps.
  ConnectState& StateForTests() { return state_; }
  ConnHandle connection() const { return state_.connection; }
  bool HasConnection() const { return state_.connection != 0; }
  std::int64_t lastDialState() const { return shared_->lastDialState.load(); }
  bool userHangUp() const { return shared_->userHangUp.load(); }
  void SetUserHangUp(bool value) { shared_->userHangUp.store(value); }

  platform::WindowHandle mainWindow() const { return mainWindow_; }
  platform::WindowHandle pageWindow() const { return pageWindow_; }
  platform::MessageLoop& loop() const { return loop_; }
  ConnectControls& controls() const { return controls_; }
  platform::dialup::DialService& dialService() const { return dial_; }

 private:
  // What the notifier of one dial holds: it outlives the engine if the
  // service calls late.
  struct NotifierContext {
    std::shared_ptr<DialThreadShared> shared;
    platform::MessageLoop* loop;
    platform::WindowHandle mainWindow;
    platform::WindowHandle pageWindow;
    std::uint64_t dial;
  };
  // `OnDialEvent`: the notifier given to the dial; runs on the service's
  // thread.
  static void OnDialEvent(const NotifierContext& context, unsigned message, std::uint32_t state,
                          std::uint32_t error);
  // The window-thread half of a dial failure (WM_DIAL_ERROR_NOTICE).
  void OnDialError(std::uint64_t dial);
  // Whether a message of the notifier belongs to the dial the engine follows.
  bool IsCurrentDial(std::uintptr_t dial) const;

  // Steps 3 to 6 of EndConnection, shared with ResetAfterFailure.
  void ResetToIdle();
  void ShowCounters();
  // Lets go of the connection: it is not adopted again while the service
  // still lists it.
  void ReleaseConnection();
  WindowId PageOwner() const { return pageWindow_; }
  WindowId MainOwner() const { return mainWindow_; }

  platform::MessageLoop& loop_;
  platform::dialup::DialService& dial_;
  platform::dialup::Phonebook& phonebook_;
  profiles::ProfileStore& profiles_;
  MessageBoxService& boxes_;
  HistoryWriter& history_;
  ConnectControls& controls_;

  platform::WindowHandle mainWindow_ = 0;
  platform::WindowHandle pageWindow_ = 0;
  ConnectState state_;
  std::shared_ptr<DialThreadShared> shared_;
  std::uint64_t dialCount_ = 0;
  // Connections this engine has let go of that the service still listed when
  // last asked; see ReleaseConnection.
  std::set<ConnHandle> releasedConnections_;
};

}  // namespace vireo::connect
