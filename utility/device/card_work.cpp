#include "utility/device/card_work.h"

#include <algorithm>
#include <utility>

#include "common/language.h"
#include "utility/device/signal_image.h"

namespace vireo::device {

CardWork::CardWork(platform::MessageLoop& loop, platform::WindowHandle mainWindow, CardPorts& ports,
                   CardDialogue& dialogue, ConnectionHooks& connection)
    : loop_(loop),
      mainWindow_(mainWindow),
      ports_(ports),
      dialogue_(dialogue),
      connection_(connection) {}

void CardWork::StartCardTimers() {
  loop_.SetTimer(mainWindow_, kModemTickTimer, kCardTickMs);
  Pause(kStartGapMs);  // the two ports' cycles do not start together
  loop_.SetTimer(mainWindow_, kDiagTickTimer, kCardTickMs);
  loop_.SetTimer(mainWindow_, kConnectionWatchTimer, kCardTickMs);
}

void CardWork::StopTimers() {
  loop_.KillTimer(mainWindow_, kDiagTickTimer);
  loop_.KillTimer(mainWindow_, kModemTickTimer);
  loop_.KillTimer(mainWindow_, kConnectionWatchTimer);
}

void CardWork::StopCardWork() {
  StopTimers();
  dialogue_.CancelCardReplies();
  if (connection_.HasConnection()) {
    connection_.EndConnection();
    Pause(kSettleMs);  // lets the hang-up release the modem port
  }
  CloseCardPorts(ports_);
  Pause(kSettleMs);
}

void CardWork::ResumeCardWork() {
  Pause(kSettleMs);
  dialogue_.ClearBusyFlags();
  StartCardTimers();
}

bool CardWork::Pause(platform::Millis ms, const std::function<bool()>& stop) {
  // Slices short enough that a card coming and going, or the session
  // ending, is noticed well within a pause.
  constexpr platform::Millis kSliceMs = 100;
  if (!breaker_ && !stop) {
    loop_.Sleep(ms);
    return true;
  }
  for (platform::Millis left = ms; left > 0; left -= kSliceMs) {
    if ((breaker_ && breaker_()) || (stop && stop())) return false;
    loop_.Sleep(std::min(left, kSliceMs));
  }
  return !(breaker_ && breaker_()) && !(stop && stop());
}

void CardWork::OnDeviceChange(unsigned event, const std::function<bool()>& superseded) {
  if (!consoleAttached_) return;
  // Notices a later one has overtaken are let go: a card that comes and goes
  // would otherwise queue a pause for every port and every change.
  if ((superseded && superseded()) || (breaker_ && breaker_())) return;
  const std::string defaultProfile = connection_.DefaultProfile();
  if (event == kDeviceRemoveComplete) {
    if (!Pause(kRemovalSettleMs, superseded)) return;
    CloseCardPorts(ports_);
    // An exchange in flight ended with its port: both dialogues start afresh
    // on their next ticks.
    dialogue_.CancelCardReplies();
    if (!ports_.IsDiagPortListed()) OnCardRemoved();
  } else if (event == kDeviceArrival) {
    // The card's ports take a while to be listed.
    if (!Pause(kSettleMs, superseded)) return;
    if (ports_.IsDiagPortListed()) OnCardArrived(defaultProfile);
  }
}

void CardWork::OnCardRemoved() {
  dialogue_.ForgetPhoneNumber();
  const SignalPicture noCard = NoCardPicture(Language());
  dialogue_.SetStatusImage(noCard.image);
  dialogue_.SetTrayIcon(noCard.icon);
  loop_.KillTimer(mainWindow_, kConnectionWatchTimer);
  dialogue_.CancelCardReplies();
  connection_.SetConnectButtons(false);
  if (connection_.HasConnection()) {
    platform::Message lineDown;
    lineDown.id = WM_LINE_DOWN;
    loop_.SendMessage(mainWindow_, std::move(lineDown));
  }
}

void CardWork::OnCardArrived(const std::string& defaultProfile) {
  StopTimers();
  CloseCardPorts(ports_);
  dialogue_.ClearBusyFlags();
  dialogue_.ClearLedSent();
  const int language = Language();
  if (dialogue_.StatusImage() == NoCardPicture(language).image) {
    const SignalPicture outOfRange = OutOfRangePictureA(language);
    dialogue_.SetStatusImage(outOfRange.image);
    dialogue_.SetTrayIcon(outOfRange.icon);
  }
  if (defaultProfile.empty() || connection_.HasConnection()) connection_.SetConnectButtons(false);
  StartCardTimers();
}

void CardWork::OnPowerBroadcast(unsigned event) {
  switch (event) {
    case kPowerQuerySuspend:
    case kPowerQueryStandby:
    case kPowerSuspend:
    case kPowerStandby:
      StopCardWork();
      break;
    case kPowerResumeAutomatic:
      ResumeCardWork();
      break;
    default:
      break;
  }
}

void CardWork::OnSessionChange(unsigned event) {
  if (event == kConsoleConnect) {
    consoleAttached_ = true;
    ResumeCardWork();
  } else if (event == kConsoleDisconnect) {
    consoleAttached_ = false;
    StopCardWork();
  }
}

void CardWork::OnDestroy() {
  CloseCardPorts(ports_);
  StopTimers();
  dialogue_.CancelCardReplies();
}

}  // namespace vireo::device
