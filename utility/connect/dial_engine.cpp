#include "utility/connect/dial_engine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/ascii_text.h"
#include "common/card_modem.h"
#include "common/format.h"
#include "common/text_table.h"
#include "platform/dialup/devices.h"

namespace vireo::connect {

using namespace ::vireo::base;
namespace {

using namespace platform::dialup;

constexpr int kTextAppTitle = 0;                // "Vireo Utility"
constexpr int kTextConnection = 1;              // "Connection"
constexpr int kTextDialFailed = 87;             // "Connected failure."
constexpr int kTextConnectionInfoFailure = 88;  // "Connection information acquisition failure."

// The default phonebook (no file named).
constexpr std::string_view kDefaultPhonebook = "";

// The byte-total text: the two 32-bit counters summed as a 32-bit value, so
// the total wraps at 2^32 as it always has.
std::string ByteTotalText(std::uint32_t sent, std::uint32_t received) {
  const std::uint32_t total = sent + received;
  return GroupThousands(static_cast<std::uint64_t>(total)) + " Bytes";
}

}  // namespace

DialEngine::DialEngine(platform::MessageLoop& loop, DialService& dial, Phonebook& phonebook,
                       profiles::ProfileStore& profiles, MessageBoxService& boxes,
                       HistoryWriter& history, ConnectControls& controls)
    : loop_(loop),
      dial_(dial),
      phonebook_(phonebook),
      profiles_(profiles),
      boxes_(boxes),
      history_(history),
      controls_(controls),
      shared_(std::make_shared<DialThreadShared>()) {}

DialEngine::~DialEngine() {
  // A notifier that calls after this finds its dial stale and does nothing.
  shared_->currentDial.store(0);
}

void DialEngine::AttachWindows(platform::WindowHandle mainWindow,
                               platform::WindowHandle pageWindow) {
  mainWindow_ = mainWindow;
  pageWindow_ = pageWindow;
}

void DialEngine::Connect() {
  ResetAfterFailure();
  state_.connectedProfile.clear();
  const std::string profile = controls_.ComboText();
  // Reports its own failures; the dial goes ahead regardless.
  profiles_.BindProfileToCard(PageOwner(), profile);

  if (AdoptOutsideConnection()) {
    // The combo box is left enabled on this path.
    state_.recordDone = false;
    StartStatusTimer();
    SetConnectButtons(false);
    return;
  }

  state_.connectedProfile = profile;
  RasDialParams params;
  params.dwSize = kRasDialParamsSize;
  params.szEntryName = profile;
  if (phonebook_.GetEntryDialParams(kDefaultPhonebook, params) != ERROR_SUCCESS) {
    boxes_.ShowMessage(PageOwner(), LookupText(kTextConnectionInfoFailure),
                       LookupText(kTextConnection), MB_OK | MB_ICONERROR);
    return;
  }

  // The dial is followed from before it starts: the service may report on
  // it before Dial returns.
  const std::uint64_t dial = ++dialCount_;
  shared_->currentDial.store(dial);
  const NotifierContext context{shared_, &loop_, mainWindow_, pageWindow_, dial};
  // The handle goes into the connection at once; the call's own result says
  // nothing the notifier does not.
  dial_.Dial(
      params,
      [context](unsigned message, std::uint32_t state, std::uint32_t error) {
        OnDialEvent(context, message, state, error);
      },
      state_.connection);

  if (lastDialState() == kDialStateFailed) {
    // The notifier has already reported the failure; WM_DIAL_FAILED resets.
    SetConnectButtons(true);
    controls_.EnableCombo(true);
    if (state_.connection != 0) {
      dial_.HangUp(state_.connection);
      ReleaseConnection();
    }
    return;
  }
  if (state_.connection != 0) {
    StartStatusTimer();
    SetConnectButtons(false);
    controls_.EnableCombo(false);
  } else {
    StopStatusTimer();
    SetConnectButtons(true);
    controls_.EnableCombo(true);
  }
}

void DialEngine::OnDialEvent(const NotifierContext& context, unsigned /*message*/,
                             std::uint32_t state, std::uint32_t error) {
  DialThreadShared& shared = *context.shared;
  if (shared.currentDial.load() != context.dial) return;  // the engine let go of this dial
  if (error != 0) {
    // The window thread stops the timer and shows the box (no window may be
    // made on this thread), then records the failure; both sends wait until
    // it has done so.
    context.loop->SendMessage(
        context.pageWindow,
        {WM_DIAL_ERROR_NOTICE, context.dial, static_cast<std::intptr_t>(error), {}});
    context.loop->SendMessage(context.mainWindow, {WM_DIAL_FAILED, context.dial, 0, {}});
    return;
  }
  if (state == RASCS_Connected) {
    context.loop->SendMessage(context.mainWindow, {WM_DIAL_CONNECTED, context.dial, 0, {}});
  }
  if (shared.currentDial.load() == context.dial) shared.lastDialState.store(state);
}

void DialEngine::OnDialError(std::uint64_t dial) {
  if (!IsCurrentDial(dial)) return;
  if (!shared_->userHangUp.load()) {
    StopStatusTimer();
    boxes_.ShowMessage(MainOwner(), LookupText(kTextDialFailed), LookupText(kTextAppTitle),
                       MB_OK | MB_ICONERROR);
    // The box is modal: the user may have ended the dial meanwhile.
    if (!IsCurrentDial(dial)) return;
  }
  shared_->userHangUp.store(false);
  shared_->lastDialState.store(kDialStateFailed);
}

bool DialEngine::IsCurrentDial(std::uintptr_t dial) const {
  return dial == 0 || dial == shared_->currentDial.load();
}

bool DialEngine::HandleMainWindowMessage(platform::Message& message) {
  switch (message.id) {
    case WM_DIAL_FAILED:
      if (IsCurrentDial(message.wParam)) {
        state_.recordDone = true;
        ResetAfterFailure();
      }
      return true;
    case WM_DIAL_CONNECTED:
      if (IsCurrentDial(message.wParam)) state_.recordDone = false;
      return true;
    case WM_LINE_DOWN:
      EndConnection();
      return true;
    default:
      return false;
  }
}

bool DialEngine::HandlePageMessage(platform::Message& message) {
  if (message.id == platform::WM_TIMER && message.wParam == STATUS_TIMER) {
    OnStatusTimer();
    return true;
  }
  if (message.id == WM_DIAL_ERROR_NOTICE) {
    OnDialError(message.wParam);
    return true;
  }
  return false;
}

void DialEngine::OnStatusTimer() {
  ConnectionStatus status;
  const std::uint32_t rc = dial_.GetConnectStatus(state_.connection, status);
  TakeSnapshot();
  if (rc == ERROR_SUCCESS && status.rasconnstate != RASCS_Disconnected) {
    if (lastDialState() == kDialStateFailed) {
      loop_.SendMessage(mainWindow_, {WM_LINE_DOWN, 0, 0, {}});
    } else {
      UpdateStatistics();
      ShowCounters();
    }
    return;
  }
  // A dial that has not connected yet records nothing, so it is left alone.
  if (!state_.recordDone) loop_.SendMessage(mainWindow_, {WM_LINE_DOWN, 0, 0, {}});
}

void DialEngine::UpdateStatistics() {
  if (state_.connection == 0 || state_.connectedProfile.empty() ||
      lastDialState() == kDialStateFailed) {
    state_.byteTotalText = kZeroByteTotal;
    state_.connectTimeText = kZeroConnectTime;
    ShowCounters();
    return;
  }
  ConnectionStatistics stats;
  if (dial_.GetConnectionStatistics(state_.connection, stats) != ERROR_SUCCESS) return;
  state_.connectSeconds = stats.dwConnectDuration / 1000;
  state_.bytesSent = stats.dwBytesXmited;
  state_.bytesReceived = stats.dwBytesRcved;
  state_.byteTotalText = ByteTotalText(stats.dwBytesXmited, stats.dwBytesRcved);
  state_.connectTimeText = FormatConnectTime(state_.connectSeconds);
  state_.historyProfile = state_.connectedProfile;
}

void DialEngine::TakeSnapshot() {
  ConnectionStatistics stats;
  if (dial_.GetConnectionStatistics(state_.connection, stats) != ERROR_SUCCESS) return;
  if (stats.dwConnectDuration == 0 || stats.dwBytesXmited == 0 || stats.dwBytesRcved == 0) return;
  const std::uint32_t seconds = stats.dwConnectDuration / 1000;
  state_.snapshot = {FormatConnectTime(seconds), seconds, stats.dwBytesXmited, stats.dwBytesRcved};
}

void DialEngine::FillFromSnapshot() {
  if (state_.connectSeconds != 0 && state_.bytesSent != 0 && state_.bytesReceived != 0) return;
  if (state_.connectSeconds == 0) {
    state_.connectSeconds = state_.snapshot.seconds;
    state_.connectTimeText = state_.snapshot.timeText;
  }
  if (state_.bytesSent == 0) state_.bytesSent = state_.snapshot.bytesSent;
  if (state_.bytesReceived == 0) state_.bytesReceived = state_.snapshot.bytesReceived;
  state_.snapshot = {};
}

bool DialEngine::IsLineUp() {
  loop_.Sleep(kLineCheckPauseMs);
  ConnectionStatus status;
  if (dial_.GetConnectStatus(state_.connection, status) != ERROR_SUCCESS ||
      status.rasconnstate == RASCS_Disconnected) {
    return false;
  }
  return IsCardPresent();
}

bool DialEngine::IsCardPresent() {
  return HasCardDevicePrefix(profiles_.FindCardDevice(PageOwner()));
}

bool DialEngine::AdoptOutsideConnection() {
  // One enumeration serves every platform here, so there is no narrow
  // variant to choose by the system's version.
  std::vector<ActiveConnection> connections;
  if (dial_.EnumConnections(connections) != ERROR_SUCCESS || connections.empty()) return false;

  // A released handle that is no longer listed is forgotten, so a number the
  // service hands out again later is taken as usual.
  std::erase_if(releasedConnections_, [&](ConnHandle handle) {
    return std::none_of(connections.begin(), connections.end(),
                        [&](const ActiveConnection& c) { return c.hrasconn == handle; });
  });

  for (const ActiveConnection& candidate : connections) {
    if (candidate.hrasconn == 0 || releasedConnections_.contains(candidate.hrasconn)) continue;
    if (!base::EqualsIgnoringAsciiCase(candidate.szDeviceType, RASDT_Modem) ||
        !HasCardDevicePrefix(candidate.szDeviceName)) {
      continue;
    }
    state_.connection = candidate.hrasconn;
    state_.connectedProfile = candidate.szEntryName;
    controls_.ClearComboItems();
    controls_.AddComboItem(candidate.szEntryName);
    controls_.SetComboText(candidate.szEntryName);
    ShowCounters();
    return true;
  }
  return false;
}

void DialEngine::EndConnection() {
  StopStatusTimer();
  if (state_.connection != 0) {
    if (IsLineUp()) UpdateStatistics();
    // A line that is already down (or a card that is gone) is not hung up.
    if (IsLineUp()) dial_.HangUp(state_.connection);
    // Cleared before writing, so a second end of the same connection cannot
    // write a second record.
    if (!state_.recordDone) {
      state_.recordDone = true;
      FillFromSnapshot();
      history_.AppendHistoryRecord(state_.historyProfile, state_.connectSeconds,
                                   state_.connectTimeText, state_.bytesSent, state_.bytesReceived,
                                   true);
    }
    ReleaseConnection();
  }
  ResetToIdle();
}

void DialEngine::OnDisconnectButton() {
  SetUserHangUp(true);
  EndConnection();
}

void DialEngine::ResetAfterFailure() {
  StopStatusTimer();
  if (state_.connection != 0) {
    dial_.HangUp(state_.connection);
    ReleaseConnection();
    loop_.Sleep(kFailedDialSettleMs);
  }
  ResetToIdle();
}

void DialEngine::ResetToIdle() {
  if (!controls_.ComboText().empty()) {
    SetConnectButtons(true);
    controls_.EnableCombo(true);
  } else {
    SetConnectButtons(false);
  }
  shared_->lastDialState.store(RASCS_Disconnected);
  shared_->currentDial.store(0);
  state_.connectSeconds = 0;
  state_.bytesSent = 0;
  state_.bytesReceived = 0;
  state_.historyProfile.clear();
  state_.byteTotalText = kZeroByteTotal;
  state_.connectTimeText = kZeroConnectTime;
  // The snapshot belongs to the connection that just ended: a later
  // connection must not be recorded with its time and bytes.
  state_.snapshot = {};
  shared_->userHangUp.store(false);
  const int index = controls_.FindComboItem(controls_.ComboText());
  ShowCounters();
  controls_.SelectComboItem(index);
}

void DialEngine::ReleaseConnection() {
  // The service may still list the connection for a moment after the
  // hang-up, or keep listing a line that dropped; adopting it again would
  // record the same connection twice.
  releasedConnections_.insert(state_.connection);
  state_.connection = 0;
}

void DialEngine::SetConnectButtons(bool enable) {
  controls_.EnableConnectButton(enable);
  controls_.FocusConnectButton();
  if (!controls_.ComboText().empty() && state_.connection != 0) {
    controls_.EnableDisconnectButton(true);
    controls_.FocusDisconnectButton();
  } else {
    controls_.EnableDisconnectButton(false);
  }
}

void DialEngine::StartStatusTimer() {
  loop_.SetTimer(pageWindow_, STATUS_TIMER, kStatusTimerPeriodMs);
}

void DialEngine::StopStatusTimer() { loop_.KillTimer(pageWindow_, STATUS_TIMER); }

void DialEngine::ShowCounters() {
  controls_.ShowCounters(state_.connectTimeText, state_.byteTotalText);
}

}  // namespace vireo::connect
