#include "utility/device/card_work.h"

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
  loop_.Sleep(kStartGapMs);  // the two ports' cycles do not start together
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
    loop_.Sleep(kSettleMs);  // lets the hang-up release the modem port
  }
  CloseCardPorts(ports_);
  loop_.Sleep(kSettleMs);
}

void CardWork::ResumeCardWork() {
  loop_.Sleep(kSettleMs);
  dialogue_.ClearBusyFlags();
  StartCardTimers();
}

void CardWork::OnDeviceChange(unsigned event) {
  if (!consoleAttached_) return;
  const std::string defaultProfile = connection_.DefaultProfile();
  if (event == kDeviceRemoveComplete) {
    loop_.Sleep(kRemovalSettleMs);
    CloseCardPorts(ports_);
    // An exchange in flight ended with its port: both dialogues start afresh
    // on their next ticks.
    dialogue_.CancelCardReplies();
    if (!ports_.IsDiagPortListed()) OnCardRemoved();
  } else if (event == kDeviceArrival) {
    loop_.Sleep(kSettleMs);  // the card's ports take a while to be listed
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
