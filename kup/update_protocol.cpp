/*
 * Runs one update of the card as a state machine fed by the window's messages. Start sends the
 * first check and arms the first-reply and overall timers. Each card line is then parsed into a
 * TokenResult and handled by phase_ (first check, updating, final check): accepted step tokens
 * move step_ and show that row of kSteps, while card errors, timer expiries and the card's answers
 * all lead into End. End records outcome_ once, and from then on every handler returns early.
 * Device notices close the diagnostic port on removal and reopen it on arrival, retrying each
 * second while the open fails, without ending the run.
 */
#include "kup/update_protocol.h"

#include <any>
#include <array>

#include "common/text_table.h"
#include "platform/notices.h"

namespace vireo::kup {
namespace {

// Maps one exact card line to its result; several lines may share a result, as "110" and
// "RSTNOTISTR" both give step 14.
struct Token {
  std::string_view line;
  TokenResult result;
};

// Searched in order by ParseToken. Accepted entries with an index are progress steps 0..15, and
// accepted entries with kNoStep finish the run. Rejected entries with 16..28 are card errors;
// "ERROR" carries kNoStep, so OnUpdateLine ignores it.
constexpr Token kTokens[] = {
    {"OK", {true, kNoStep}},
    {"100", {true, kNoStep}},
    {"VERCFSTR", {true, 0}},
    {"VERCFCPL", {true, 1}},
    {"FDLSTART", {true, 2}},
    {"FDL20", {true, 3}},
    {"FDL40", {true, 4}},
    {"FDL60", {true, 5}},
    {"FDL80", {true, 6}},
    {"FDLEND", {true, 7}},
    {"FPLSTART", {true, 8}},
    {"FPL20", {true, 9}},
    {"FPL40", {true, 10}},
    {"FPL60", {true, 11}},
    {"FPL80", {true, 12}},
    {"FPLEND", {true, 13}},
    {"RSTNOTISTR", {true, 14}},
    {"110", {true, 14}},
    {"RSTNOTICPL", {true, 15}},
    {"111", {true, 15}},
    {"ERROR", {false, kNoStep}},
    {"FSTOP", {false, 16}},
    {"FSZOV", {false, 17}},
    {"FCFHHO", {false, 18}},
    {"FCFTO", {false, 19}},
    {"FCSTOP", {false, 20}},
    {"FDLHHO", {false, 21}},
    {"FDLNG", {false, 22}},
    {"FDLTO", {false, 23}},
    {"FDLSTOP", {false, 24}},
    {"FUPSTOP", {false, 25}},
    {"NOCARRIER", {false, 26}},
    {"KUPRUNNING", {false, 27}},
    {"FCHSTOP", {false, 28}},
    {"FNO", {false, kNoUpdateIndex}},
};

// The row index is the token's step index, and each row is {overall %, phase %, text id}; for
// example "FPL40" gives index 10 and row {65, 40, 108}. Rows 16..29 carry only the error texts
// with empty bars, and row 30 (kNoUpdateStep) shows both bars full.
constexpr std::array<UpdateStep, 31> kSteps = {{
    {0, 0, 97},     {10, 100, 98},  {20, 0, 100}, {25, 20, 101},   {30, 40, 102}, {35, 60, 103},
    {40, 80, 104},  {45, 100, 105}, {55, 0, 106}, {60, 20, 107},   {65, 40, 108}, {70, 60, 109},
    {75, 80, 110},  {80, 100, 111}, {90, 0, 112}, {100, 100, 113}, {0, 0, 115},   {0, 0, 116},
    {0, 0, 117},    {0, 0, 118},    {0, 0, 119},  {0, 0, 120},     {0, 0, 121},   {0, 0, 122},
    {0, 0, 123},    {0, 0, 124},    {0, 0, 127},  {0, 0, 125},     {0, 0, 126},   {0, 0, 128},
    {100, 100, 98},
}};

constexpr int kFirstDownloadStep = 2;  // "FDLSTART"
constexpr int kDownloadEndStep = 7;    // "FDLEND"
// Steps 13..15 (FPLEND and the two restart notices) count as a finished rewrite when the card then
// falls silent.
constexpr int kLastStep = 15;
// While updating, rejected tokens below this index or above kNoUpdateIndex are not errors and are
// ignored.
constexpr int kFirstErrorIndex = 16;

}  // namespace

// Linear scan with exact, case-sensitive comparison; any line not in kTokens, the empty line
// included, is rejected with kNoStep.
TokenResult ParseToken(std::string_view line) {
  for (const Token& token : kTokens) {
    if (token.line == line) return token.result;
  }
  return {false, kNoStep};
}

// kNoStep (31) equals kSteps.size(), so it is one of the indices the bound check turns into the
// failure row.
UpdateStep StepRow(int index) {
  if (index < 0 || index >= static_cast<int>(kSteps.size())) return {0, 0, kTextFailed};
  return kSteps[static_cast<std::size_t>(index)];
}

// The status depends only on the text: a run ended by a card error or a timeout gives 1, and so
// does a protocol that never ended.
int ExitStatus(const std::optional<Outcome>& outcome) {
  if (!outcome) return 1;
  if (outcome->text == kTextCompleted) return 0;
  if (outcome->text == kTextNoUpdateNeeded) return 2;
  return 1;
}

// Holds references only, so the loop, ports, boxes and view must outlive the protocol.
UpdateProtocol::UpdateProtocol(platform::MessageLoop& loop, platform::WindowHandle window,
                               CardPorts& ports, MessageBoxService& boxes, UpdateWindow& view)
    : loop_(loop), window_(window), ports_(ports), boxes_(boxes), view_(view) {}

void UpdateProtocol::ShowStep(int index) { view_.ShowStep(StepRow(index)); }

// The reader is stopped by the current diagnostic handle, which is kInvalidPort once the port has
// been closed.
void UpdateProtocol::StopReader() { ports_.StopReader(ports_.Handle(PortKind::Diag)); }

void UpdateProtocol::StartReader() { ports_.StartReader(window_, PortKind::Diag); }

// Writes to whatever handle is current; after a removal that handle is invalid and the write
// fails.
bool UpdateProtocol::Send(std::string_view command) {
  return ports_.WritePort(ports_.Handle(PortKind::Diag), command);
}

// The overall timer armed here runs through the first check and the update until it fires, End
// kills it, or a step expiry moves the run into the final check. If the first write fails, for
// example with no card open, End stops the reader that was just started.
bool UpdateProtocol::Start() {
  step_ = 0;
  ShowStep(step_);
  StartReader();
  if (Send(kCheckCommand)) {
    SetTimer(TIMER_FIRST_REPLY, kFirstReplyTimeoutMs);
    SetTimer(TIMER_OVERALL, kOverallTimeoutMs);
    phase_ = PHASE_FIRST_CHECK;
    return true;
  }
  End(kTextFailed, MB_ICONERROR);
  return false;
}

// Once the run has ended nothing more may touch the card: the message box
// runs its own message loop, so device notices and a pending reopen would
// otherwise still arrive while it is up and take the port again.
void UpdateProtocol::End(int text, unsigned icon) {
  // All five timers are killed, not just those of the current phase, because removals, reopen
  // retries and a final check can leave any of them armed.
  for (unsigned id :
       {TIMER_STEP, TIMER_OVERALL, TIMER_FINAL_CHECK, TIMER_FIRST_REPLY, TIMER_REOPEN}) {
    KillTimer(id);
  }
  StopReader();
  // outcome_ is set before the box is shown, so ended() is already true for any message the box's
  // own loop dispatches.
  outcome_ = Outcome{text, icon};
  boxes_.ShowMessage(view_.Owner(), LookupText(text), LookupText(kTextAppTitle), MB_OK | icon);
  // The view is told to close only after the box has returned.
  view_.EndRun();
}

bool UpdateProtocol::HandleMessage(platform::Message& message) {
  switch (message.id) {
    case WM_CARD_LINE: {
      // The payload is taken by pointer, so a payload of the wrong type gives nullptr instead of
      // throwing.
      const auto* line = std::any_cast<CardLine>(&message.payload);
      if (line == nullptr) return true;  // a message without a line is dropped
      // The reader's port handle travels in wParam and is unpacked through intptr_t, the same way
      // the sender packs it.
      OnLine(static_cast<int>(static_cast<std::intptr_t>(message.wParam)), line->text);
      return true;
    }
    case platform::WM_TIMER:
      OnTimer(static_cast<unsigned>(message.wParam));
      return true;
    case platform::WM_DEVICECHANGE:
      OnDeviceChange(static_cast<unsigned>(message.wParam));
      return true;
    default:
      return false;
  }
}

void UpdateProtocol::OnLine(int handle, const std::string& line) {
  if (ended()) return;
  const int current = ports_.Handle(PortKind::Diag);
  if (current == kInvalidPort || handle != current) return;  // another port's late line
  const TokenResult token = ParseToken(line);
  switch (phase_) {
    case PHASE_FIRST_CHECK:
      OnFirstCheckReply(token);
      break;
    case PHASE_UPDATING:
      OnUpdateLine(token);
      break;
    case PHASE_FINAL_CHECK:
      OnFinalCheckReply(token);
      break;
    case PHASE_NONE:
      End(kTextFailed, MB_ICONINFORMATION);
      break;
  }
}

void UpdateProtocol::OnFirstCheckReply(const TokenResult& token) {
  // The first-reply timer is killed and the reader restarted around the start command. One
  // accepted reply moves the run on; any rejected line, even an echo of the check, ends it.
  KillTimer(TIMER_FIRST_REPLY);
  StopReader();
  if (!token.accepted) {
    End(kTextFailed, MB_ICONINFORMATION);
    return;
  }
  StartReader();
  if (Send(kUpdateStartCommand)) {
    SetTimer(TIMER_STEP, kStepTimeoutMs);
    phase_ = PHASE_UPDATING;
  } else {
    StopReader();  // the ten-minute timer ends the run
  }
}

void UpdateProtocol::OnUpdateLine(const TokenResult& token) {
  // "OK" and "100" end the run as completed from any step, without showing a further row.
  if (token.accepted && token.index == kNoStep) {
    End(kTextCompleted, MB_ICONINFORMATION);
    return;
  }
  if (token.accepted) {
    // Each accepted step restarts the 70 s step timer. downloading_ is true from FDLSTART up to,
    // but not including, FDLEND, and the step timer's expiry is ignored while it is set.
    step_ = token.index;
    if (step_ == kFirstDownloadStep) downloading_ = true;
    if (step_ == kDownloadEndStep) downloading_ = false;
    ShowStep(step_);
    KillTimer(TIMER_STEP);
    SetTimer(TIMER_STEP, kStepTimeoutMs);
    return;
  }
  // Rejected tokens outside 16..29, such as "ERROR" or an unknown line, leave the step, the timers
  // and the bars as they are.
  if (token.index < kFirstErrorIndex || token.index > kNoUpdateIndex) return;  // ignored
  if (token.index == kNoUpdateIndex) {
    // "FNO" is the one error-range token that ends with the information icon and full bars. Its
    // row 29 supplies text 128, which ExitStatus maps to 2.
    ShowStep(kNoUpdateStep);
    End(StepRow(token.index).text, MB_ICONINFORMATION);
    return;
  }
  // A card error keeps the last bars shown; only the message carries its text.
  End(StepRow(token.index).text, MB_ICONERROR);
}

void UpdateProtocol::OnFinalCheckReply(const TokenResult& token) {
  // Any reply ends the final check: an accepted token completes the run, and any other line fails
  // it with the information icon.
  End(token.accepted ? kTextCompleted : kTextFailed, MB_ICONINFORMATION);
}

void UpdateProtocol::OnTimer(unsigned id) {
  if (ended()) {
    // A tick that arrives after End, for example one already queued, is discarded and its timer
    // killed again.
    KillTimer(id);
    return;
  }
  switch (id) {
    case TIMER_STEP:
      if (downloading_) return;  // a download may be silent for long; it fires again
      OnOverallExpiry();
      break;
    case TIMER_OVERALL:
      OnOverallExpiry();
      break;
    case TIMER_FINAL_CHECK:
    case TIMER_FIRST_REPLY:
      // Both reply timeouts end the run as failed, with the error icon.
      End(kTextFailed, MB_ICONERROR);
      break;
    case TIMER_REOPEN:
      // The timer is killed before Reopen, which arms it again if the open still fails, giving one
      // retry per second.
      KillTimer(TIMER_REOPEN);
      Reopen();
      break;
    default:
      break;
  }
}

// Reached after 70 s without a step outside the download, or after ten minutes. Both timers are
// killed first, so neither fires again.
void UpdateProtocol::OnOverallExpiry() {
  KillTimer(TIMER_STEP);
  KillTimer(TIMER_OVERALL);
  StopReader();
  // Steps 7..12 run from FDLEND through FPL80. If the port is gone at this point, the check cannot
  // be written and the run fails at once. For example, after a pull at FPL20 (step 9), the
  // ten-minute expiry fails the run with only one check recorded.
  if (step_ >= kDownloadEndStep && step_ <= 12) {
    // The rewrite went quiet before its end: ask the card whether it is back.
    StartReader();
    if (!Send(kCheckCommand)) {
      End(kTextFailed, MB_ICONERROR);
      return;
    }
    SetTimer(TIMER_FINAL_CHECK, kFinalCheckTimeoutMs);
    phase_ = PHASE_FINAL_CHECK;
    return;
  }
  // Silence after steps 13..15 is taken as success; silence at steps 0..6 fails.
  if (step_ >= 13 && step_ <= kLastStep) {
    End(kTextCompleted, MB_ICONINFORMATION);
    return;
  }
  End(kTextFailed, MB_ICONERROR);
}

void UpdateProtocol::OnDeviceChange(unsigned event) {
  if (ended()) return;
  // removed_ and reconnected_ alternate, so repeated notices of one kind act once. A second
  // removal is ignored until an arrival, and a second arrival until the next removal; an arrival
  // also needs the port to be listed.
  if (event == platform::DBT_DEVICEREMOVECOMPLETE) {
    if (!removed_) OnRemoval();
  } else if (event == platform::DBT_DEVICEARRIVAL) {
    if (!reconnected_ && ports_.IsDiagPortListed()) OnArrival();
  }
}

void UpdateProtocol::OnRemoval() {
  // The phase's own reply or step timer is stopped so the time the card is away is not counted as
  // silence; the overall timer keeps running.
  switch (phase_) {
    case PHASE_FIRST_CHECK:
      KillTimer(TIMER_FIRST_REPLY);
      break;
    case PHASE_UPDATING:
      KillTimer(TIMER_STEP);
      break;
    case PHASE_FINAL_CHECK:
      // Kept running: the ten-minute timer is already stopped in this phase,
      // so without it a card that never answers again would hold the run
      // open for ever.
      break;
    case PHASE_NONE:
      break;
  }
  const int handle = ports_.Handle(PortKind::Diag);
  StopReader();
  // The reader is stopped before the port is closed, as FakeDiagPort's misuse checks require.
  if (handle != kInvalidPort) ports_.ClosePort(handle);
  ports_.SetOpenFlag(PortKind::Diag, false);
  // Up to three looks with a 500 ms pause between them, so 1000 ms is slept in all when the port
  // stays listed.
  for (int look = 1; look <= kRemovalLooks; ++look) {
    if (!ports_.IsDiagPortListed()) {
      removed_ = true;
      reconnected_ = false;
      return;
    }
    if (look < kRemovalLooks) loop_.Sleep(kRemovalLookPauseMs);
  }
  Reopen();  // still listed: the notice was for another entry
}

void UpdateProtocol::OnArrival() {
  removed_ = false;
  reconnected_ = true;
  loop_.Sleep(kArrivalSettleMs);  // the card's ports settle before they answer
  Reopen();
}

void UpdateProtocol::Reopen() {
  // Any open handle is closed first, with its reader stopped before it, so the reader runs only on
  // the newly opened handle.
  const int handle = ports_.Handle(PortKind::Diag);
  if (handle != kInvalidPort) {
    StopReader();
    ports_.ClosePort(handle);
  }
  ports_.SetOpenFlag(PortKind::Diag, false);
  if (ports_.FindAndOpenPort(PortKind::Diag)) {
    ports_.SetOpenFlag(PortKind::Diag, true);
    StartReader();
    return;
  }
  // A failed open retries through TIMER_REOPEN each second until it opens or the run ends.
  SetTimer(TIMER_REOPEN, kReopenRetryMs);
}

}  // namespace vireo::kup
