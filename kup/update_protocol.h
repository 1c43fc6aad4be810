// The card's software update as VireoKup drives it over the diagnostic port:
// the first check ("ATE0V1Q0"), "AT@KUPSTART", the card's progress and error
// tokens, the step and overall timers, the final check after a silent
// rewrite, and the port vanishing and coming back while the card rewrites
// itself. Window-free: the update window hands in its messages (card lines,
// timer ticks, device notices) and shows what the protocol tells it.
//
// Every ending path stops the timers and the reader before its one message
// box; after it the window closes (UpdateWindow::EndRun).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/card_ports.h"
#include "common/message_box.h"
#include "platform/message_loop.h"

namespace vireo::kup {

inline constexpr std::string_view kCheckCommand = "ATE0V1Q0\r\n";
inline constexpr std::string_view kUpdateStartCommand = "AT@KUPSTART\r\n";

// The index of a token that reports no step, and the `step` before the start.
inline constexpr int kNoStep = 31;
// The step shown when the card says no update is needed: both bars full.
inline constexpr int kNoUpdateStep = 30;
inline constexpr int kNoUpdateIndex = 29;  // "FNO"

struct TokenResult {
  bool accepted;
  int index;
  bool operator==(const TokenResult&) const = default;
};

// The card's line, compared whole and case-sensitively with the tokens.
TokenResult ParseToken(std::string_view line);

// One row of the step table: the bars' positions (percent) and the status text.
struct UpdateStep {
  int overall;
  int phase;
  int text;
  bool operator==(const UpdateStep&) const = default;
};

// An index outside the table gives 0, 0 and text 114.
UpdateStep StepRow(int index);

enum Phase { PHASE_NONE = 0, PHASE_FINAL_CHECK = 1, PHASE_UPDATING = 2, PHASE_FIRST_CHECK = 3 };

inline constexpr unsigned TIMER_STEP = 104;
inline constexpr unsigned TIMER_OVERALL = 105;
inline constexpr unsigned TIMER_FINAL_CHECK = 106;
inline constexpr unsigned TIMER_FIRST_REPLY = 107;
inline constexpr unsigned TIMER_REOPEN = 109;

inline constexpr platform::Millis kStepTimeoutMs = 70000;
inline constexpr platform::Millis kOverallTimeoutMs = 600000;
inline constexpr platform::Millis kFinalCheckTimeoutMs = 70000;
inline constexpr platform::Millis kFirstReplyTimeoutMs = 70000;
inline constexpr platform::Millis kReopenRetryMs = 1000;
inline constexpr platform::Millis kRemovalLookPauseMs = 500;
inline constexpr int kRemovalLooks = 3;
inline constexpr platform::Millis kArrivalSettleMs = 3000;

inline constexpr int kTextAppTitle = 0;
inline constexpr int kTextCompleted = 99;
inline constexpr int kTextFailed = 114;
inline constexpr int kTextNoUpdateNeeded = 128;

// What the protocol changes on screen.
class UpdateWindow {
 public:
  virtual ~UpdateWindow() = default;
  // Both bars and the status label, pushed to the screen at once.
  virtual void ShowStep(const UpdateStep& row) = 0;
  // The update run is over and its message dismissed: close the window.
  virtual void EndRun() = 0;
  // The owner of the message box.
  virtual WindowId Owner() const = 0;
};

// How an update run ended: its message text and the box's icon bit.
struct Outcome {
  int text;
  unsigned icon;
  bool operator==(const Outcome&) const = default;
};

// The program's exit status for an outcome: 0 after "The update was
// completed.", 2 after "It is not necessary to update it.", 1 for any other
// ending.
int ExitStatus(const std::optional<Outcome>& outcome);

class UpdateProtocol {
 public:
  // `window` is the message-loop window that owns the timers and receives
  // the reader's lines; the ports' diagnostic handle is the one the window
  // opened.
  UpdateProtocol(platform::MessageLoop& loop, platform::WindowHandle window, CardPorts& ports,
                 MessageBoxService& boxes, UpdateWindow& view);

  // Shows step 0, starts the reader and sends the first check. On failure
  // the run has ended with text 114 (error icon) and false is returned.
  bool Start();

  // WM_CARD_LINE, WM_TIMER and WM_DEVICECHANGE; false for other messages.
  bool HandleMessage(platform::Message& message);
  void OnLine(int handle, const std::string& line);
  void OnTimer(unsigned id);
  void OnDeviceChange(unsigned event);

  // State, for the window and tests.
  int step() const { return step_; }
  Phase phase() const { return phase_; }
  bool downloading() const { return downloading_; }
  bool removed() const { return removed_; }
  bool reconnected() const { return reconnected_; }
  bool ended() const { return outcome_.has_value(); }
  const std::optional<Outcome>& outcome() const { return outcome_; }

 private:
  void ShowStep(int index);
  void StopReader();
  void StartReader();
  bool Send(std::string_view command);
  void KillTimer(unsigned id) { loop_.KillTimer(window_, id); }
  void SetTimer(unsigned id, platform::Millis ms) { loop_.SetTimer(window_, id, ms); }
  // Ends the run: every timer and the reader stopped, the message shown, the
  // window told to close.
  void End(int text, unsigned icon);

  void OnFirstCheckReply(const TokenResult& token);
  void OnUpdateLine(const TokenResult& token);
  void OnFinalCheckReply(const TokenResult& token);
  // TIMER_OVERALL, and TIMER_STEP outside a download.
  void OnOverallExpiry();
  void OnRemoval();
  void OnArrival();
  void Reopen();

  platform::MessageLoop& loop_;
  platform::WindowHandle window_;
  CardPorts& ports_;
  MessageBoxService& boxes_;
  UpdateWindow& view_;

  int step_ = kNoStep;
  Phase phase_ = PHASE_NONE;
  bool downloading_ = false;
  bool removed_ = false;
  bool reconnected_ = false;
  std::optional<Outcome> outcome_;
};

}  // namespace vireo::kup
