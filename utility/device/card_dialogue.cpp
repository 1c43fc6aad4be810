#include "utility/device/card_dialogue.h"

#include <any>
#include <utility>

#include "common/language.h"
#include "common/text_table.h"
#include "utility/device/signal_image.h"

namespace vireo::device {
namespace {

constexpr int kNoNumberText = 68;  // "-"

std::string_view Trimmed(std::string_view line) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = line.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kSpace) - first + 1);
}

bool IsOk(std::string_view line) { return Trimmed(line) == "OK"; }
bool IsError(std::string_view line) { return Trimmed(line) == "ERROR"; }

}  // namespace

void CloseCardPort(CardPorts& ports, PortKind kind) {
  const int handle = ports.Handle(kind);
  if (handle == kInvalidPort) return;
  ports.StopReader(handle);
  ports.ClosePort(handle);
  ports.SetOpenFlag(kind, false);
}

void CloseCardPorts(CardPorts& ports) {
  CloseCardPort(ports, PortKind::Diag);
  CloseCardPort(ports, PortKind::Modem);
}

CardDialogue::CardDialogue(platform::MessageLoop& loop, platform::WindowHandle mainWindow,
                           CardPorts& ports, CardWindow& window, std::function<int()> readLedOn)
    : loop_(loop),
      mainWindow_(mainWindow),
      ports_(ports),
      window_(window),
      readLedOn_(std::move(readLedOn)),
      statusImage_(NoCardPicture(Language()).image),
      trayIcon_(NoCardPicture(Language()).icon) {}

bool CardDialogue::HandleMessage(platform::Message& message) {
  if (message.id == platform::WM_TIMER) {
    switch (message.wParam) {
      case kDiagTickTimer:
        OnDiagTick();
        return true;
      case kModemTickTimer:
        OnModemTick();
        return true;
      case kSignalReplyTimer:
      case kLedReplyTimer:
      case kNumberReplyTimer:
      case kDiagInitReplyTimer:
      case kModemInitReplyTimer:
        OnReplyTimeout(static_cast<unsigned>(message.wParam));
        return true;
      default:
        return false;
    }
  }
  if (message.id == WM_CARD_LINE) {
    // The line is ours from here on; whatever happens to it, it is released
    // with the message.
    std::string text;
    if (auto* line = std::any_cast<CardLine>(&message.payload)) text = std::move(line->text);
    message.payload.reset();
    OnCardLine(static_cast<int>(static_cast<std::intptr_t>(message.wParam)), std::move(text));
    return true;
  }
  if (message.id == WM_CANCEL_CARD_REPLIES) {
    CancelCardReplies();
    return true;
  }
  return false;
}

bool CardDialogue::IsOpen(PortKind kind) const { return ports_.Handle(kind) != kInvalidPort; }

void CardDialogue::SetStatusImage(int id) {
  statusImage_ = id;
  window_.SetStatusImage(id);
}

void CardDialogue::SetTrayIcon(int id) {
  trayIcon_ = id;
  window_.SetTrayIcon(id);
}

void CardDialogue::ForgetPhoneNumber() {
  phoneNumber_ = LookupText(kNoNumberText);
  window_.RedrawToolPageIfActive();
}

void CardDialogue::ClearLedSent() {
  ledClearedInFlight_ = diagBusy_ && diagStep_ == STEP_LED && !ledSent_;
  ledSent_ = false;
}

void CardDialogue::ClearBusyFlags() {
  diagBusy_ = false;
  modemBusy_ = false;
}

void CardDialogue::ShowInLanguage(int language) {
  SetStatusImage(StatusImageInLanguage(statusImage_, language));
  SetTrayIcon(TrayIconInLanguage(trayIcon_, language));
}

// Sending one command: a fresh reader for the reply, then the command, then
// its reply time-out. A write that fails closes the port; the dialogue's busy
// flag is left as it is.
void CardDialogue::SendStep(PortKind kind, std::string_view command, unsigned replyTimer) {
  const int handle = ports_.Handle(kind);
  ports_.StopReader(handle);
  ports_.StartReader(mainWindow_, kind);
  if (!ports_.WritePort(handle, command)) {
    ports_.StopReader(handle);
    ports_.ClosePort(handle);
    ports_.SetOpenFlag(kind, false);
    return;
  }
  loop_.SetTimer(mainWindow_, replyTimer, kReplyTimeoutMs);
}

void CardDialogue::EndExchange(PortKind kind, unsigned replyTimer) {
  loop_.KillTimer(mainWindow_, replyTimer);
  const int handle = ports_.Handle(kind);
  ports_.StopReader(handle);
  ports_.ClosePort(handle);
  ports_.SetOpenFlag(kind, false);
}

// ---- Diagnostic port ----

void CardDialogue::OnDiagTick() {
  if (diagBusy_) return;
  diagBusy_ = true;
  diagStep_ = STEP_INIT;
  DiagStep();
}

void CardDialogue::DiagStep() {
  const bool open = IsOpen(PortKind::Diag);
  if (!open && diagStep_ == STEP_INIT) {
    if (ports_.FindAndOpenPort(PortKind::Diag)) {
      ports_.SetOpenFlag(PortKind::Diag, true);
      SendStep(PortKind::Diag, kInitCommand, kDiagInitReplyTimer);
    } else {
      const SignalPicture noCard = NoCardPicture(Language());
      SetStatusImage(noCard.image);
      SetTrayIcon(noCard.icon);
      diagBusy_ = false;
    }
  } else if (open && diagStep_ == STEP_LED && !ledSent_) {
    const int ledOn = readLedOn_ ? readLedOn_() : 1;
    ledClearedInFlight_ = false;
    SendStep(PortKind::Diag, ledOn != 0 ? kLedOnCommand : kLedOffCommand, kLedReplyTimer);
  } else if (open && (diagStep_ == STEP_SIGNAL || (diagStep_ == STEP_LED && ledSent_))) {
    SendStep(PortKind::Diag, kSignalCommand, kSignalReplyTimer);
  } else {
    diagBusy_ = false;
  }
}

void CardDialogue::OnDiagLine(std::string line) {
  if (diagStep_ == STEP_INIT) {
    if (IsOk(line)) {
      loop_.KillTimer(mainWindow_, kDiagInitReplyTimer);
      ports_.StopReader(ports_.Handle(PortKind::Diag));  // the port stays open
      diagStep_ = ledSent_ ? STEP_SIGNAL : STEP_LED;
      DiagStep();
    } else if (IsError(line)) {
      EndExchange(PortKind::Diag, kDiagInitReplyTimer);
      diagBusy_ = false;
    }
  } else if (diagStep_ == STEP_LED && !ledSent_) {
    if (IsOk(line)) {
      // The card wants a fresh port and initialisation before the signal
      // query after an LED change.
      EndExchange(PortKind::Diag, kLedReplyTimer);
      // Cleared meanwhile: the setting changed after this command was sent,
      // and the fresh port's initialisation leads to the LED step again.
      ledSent_ = !ledClearedInFlight_;
      diagStep_ = STEP_INIT;
      DiagStep();
    } else if (IsError(line)) {
      EndExchange(PortKind::Diag, kLedReplyTimer);
      diagBusy_ = false;  // LED sent stays 0: the next cycle tries again
    }
  } else if (IsOk(line) || IsError(line)) {
    EndExchange(PortKind::Diag, kSignalReplyTimer);
    diagBusy_ = false;
  } else if (const auto picture = ParseSignalLine(line, Language())) {
    SetStatusImage(picture->image);
    SetTrayIcon(picture->icon);
  }
}

// ---- Modem port ----

void CardDialogue::OnModemTick() {
  if (modemBusy_) return;
  modemBusy_ = true;
  modemStep_ = STEP_INIT;
  ModemStep();
}

// The busy flag is cleared once the initialisation is sent, so a tick that
// comes before its answer finds the port open and asks for the number at
// once; the late answer then asks once more.
void CardDialogue::ModemStep() {
  if (IsOpen(PortKind::Modem)) {
    SendStep(PortKind::Modem, kNumberCommand, kNumberReplyTimer);
  } else if (modemStep_ == STEP_INIT) {
    if (phoneNumber_.empty() || phoneNumber_ == LookupText(kNoNumberText)) {
      if (ports_.FindAndOpenPort(PortKind::Modem)) {
        ports_.SetOpenFlag(PortKind::Modem, true);
        SendStep(PortKind::Modem, kInitCommand, kModemInitReplyTimer);
      } else {
        // Held by a dial-up connection, or no card.
        ForgetPhoneNumber();
      }
    }
    modemBusy_ = false;
  } else {
    modemBusy_ = false;
  }
}

void CardDialogue::OnModemLine(std::string line) {
  if (modemStep_ == STEP_INIT) {
    if (IsOk(line)) {
      loop_.KillTimer(mainWindow_, kModemInitReplyTimer);
      ports_.StopReader(ports_.Handle(PortKind::Modem));
      modemStep_ = STEP_NUMBER;
      ModemStep();
    } else if (IsError(line)) {
      EndExchange(PortKind::Modem, kModemInitReplyTimer);
      modemBusy_ = false;
    }
    return;
  }
  if (IsOk(line)) {
    EndExchange(PortKind::Modem, kNumberReplyTimer);
    window_.RedrawToolPageIfActive();
    modemBusy_ = false;
    window_.SetConnectButtonsForDefaultProfile();
  } else if (IsError(line)) {
    EndExchange(PortKind::Modem, kNumberReplyTimer);
    ForgetPhoneNumber();
    modemBusy_ = false;
  } else {
    phoneNumber_ = std::move(line);  // the last number line wins
  }
}

// ---- Both ----

void CardDialogue::OnCardLine(int handle, std::string line) {
  if (handle == kInvalidPort) return;
  if (handle == ports_.Handle(PortKind::Modem)) {
    OnModemLine(std::move(line));
  } else if (handle == ports_.Handle(PortKind::Diag)) {
    OnDiagLine(std::move(line));
  }
}

void CardDialogue::OnReplyTimeout(unsigned timerId) {
  PortKind kind;
  switch (timerId) {
    case kSignalReplyTimer:
    case kLedReplyTimer:
    case kDiagInitReplyTimer:
      kind = PortKind::Diag;
      break;
    case kNumberReplyTimer:
    case kModemInitReplyTimer:
      kind = PortKind::Modem;
      break;
    default:
      return;
  }
  if (!loop_.KillTimer(mainWindow_, timerId)) return;
  // A missed reply ends the exchange: the dialogue's next tick starts afresh
  // on a new port, rather than waiting for an arrival or a resume.
  EndExchange(kind, timerId);
  (kind == PortKind::Diag ? diagBusy_ : modemBusy_) = false;
}

void CardDialogue::CancelCardReplies() {
  if (diagStep_ == STEP_INIT) loop_.KillTimer(mainWindow_, kDiagInitReplyTimer);
  if (diagStep_ == STEP_LED) loop_.KillTimer(mainWindow_, kLedReplyTimer);
  if (diagStep_ == STEP_SIGNAL) loop_.KillTimer(mainWindow_, kSignalReplyTimer);
  if (modemStep_ == STEP_INIT) loop_.KillTimer(mainWindow_, kModemInitReplyTimer);
  if (modemStep_ == STEP_NUMBER) loop_.KillTimer(mainWindow_, kNumberReplyTimer);
  ClearBusyFlags();
}

}  // namespace vireo::device
