// The two AT dialogues the utility keeps with the card while it runs, as the
// main window's state and handlers, free of any window.
//
// - The diagnostic-port dialogue, one cycle per tick of timer 0: initialise
//   the port ("ATE0V1Q0"), set the card's LED display once, ask the signal
//   level ("AT@HYBRRSSI?"), which becomes the status image and the
//   notification-area icon; close the port.
// - The modem-port dialogue, on ticks of timer 1 while the card's phone
//   number is unknown: initialise, read the number ("ATI6"), close the port.
//
// Each port is opened for one exchange only, so that the dial-up service and
// the update program can take it between cycles. Commands are sent one at a
// time; every command has a 70 s reply time-out timer of the main window.
//
// Everything runs on the main window's thread: ticks, reply lines (posted by
// the port readers as WM_CARD_LINE) and time-outs are messages of the main
// window, so steps never overlap. The main window hands its messages to
// HandleMessage.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/card_ports.h"
#include "common/window_messages.h"
#include "platform/message_loop.h"

namespace vireo::device {

// Steps of the dialogues.
inline constexpr int STEP_LED = 4;
inline constexpr int STEP_SIGNAL = 5;
inline constexpr int STEP_NUMBER = 6;
inline constexpr int STEP_INIT = 7;

// Timers of the main window.
inline constexpr unsigned kDiagTickTimer = 0;          // diagnostic-port tick, 1000 ms
inline constexpr unsigned kModemTickTimer = 1;         // modem-port tick, 1000 ms
inline constexpr unsigned kConnectionWatchTimer = 2;   // adopts outside connections, 1000 ms
inline constexpr unsigned kSignalReplyTimer = 101;     // "AT@HYBRRSSI?"
inline constexpr unsigned kLedReplyTimer = 102;        // "AT@LEDSET=…"
inline constexpr unsigned kNumberReplyTimer = 103;     // "ATI6"
inline constexpr unsigned kDiagInitReplyTimer = 107;   // "ATE0V1Q0" on the diagnostic port
inline constexpr unsigned kModemInitReplyTimer = 108;  // "ATE0V1Q0" on the modem port
inline constexpr platform::Millis kCardTickMs = 1000;
inline constexpr platform::Millis kReplyTimeoutMs = 70000;

using vireo::WM_CANCEL_CARD_REPLIES;

inline constexpr std::string_view kInitCommand = "ATE0V1Q0\r\n";
inline constexpr std::string_view kLedOnCommand = "AT@LEDSET=1\r\n";
inline constexpr std::string_view kLedOffCommand = "AT@LEDSET=0\r\n";
inline constexpr std::string_view kSignalCommand = "AT@HYBRRSSI?\r\n";
inline constexpr std::string_view kNumberCommand = "ATI6\r\n";

// What the dialogues change on screen; implemented by the main window.
class CardWindow {
 public:
  virtual ~CardWindow() = default;
  // The status image is now `id`: the active page (any of the six) redraws
  // its image.
  virtual void SetStatusImage(int id) = 0;
  // Show icon `id` in the notification area: modify the entry, or add it
  // anew when modifying fails.
  virtual void SetTrayIcon(int id) = 0;
  // The phone number changed: the Tool page redraws it if it is active.
  virtual void RedrawToolPageIfActive() = 0;
  // The Connect page's buttons: enabled when the page has a default profile,
  // disabled when it has none.
  virtual void SetConnectButtonsForDefaultProfile() = 0;
};

// Stops the reader of the kind's port and closes the port if it is open,
// clearing its open flag. Closing the card's ports always goes this way.
void CloseCardPort(CardPorts& ports, PortKind kind);
// The diagnostic port, then the modem port.
void CloseCardPorts(CardPorts& ports);

class CardDialogue {
 public:
  // `mainWindow` owns the timers and receives the reply lines; `readLedOn`
  // reads the LED_ON setting (default 1); without one the LED is switched on.
  // The initial status image and icon are the no-card pictures of the
  // current language.
  CardDialogue(platform::MessageLoop& loop, platform::WindowHandle mainWindow, CardPorts& ports,
               CardWindow& window, std::function<int()> readLedOn = {});

  // Handles the main window's timers 0, 1, 101, 102, 103, 107, 108,
  // WM_CARD_LINE and WM_CANCEL_CARD_REPLIES; false for any other message.
  bool HandleMessage(platform::Message& message);

  void OnDiagTick();
  void OnModemTick();
  // One received line from the port with `handle`; lines of ports that are
  // no longer current are dropped.
  void OnCardLine(int handle, std::string line);
  void OnReplyTimeout(unsigned timerId);
  // Stops the pending reply time-out of each dialogue and clears both busy
  // flags. Ports stay as they are.
  void CancelCardReplies();

  void SetStatusImage(int id);
  void SetTrayIcon(int id);

  // Read by the pages.
  const std::string& PhoneNumber() const { return phoneNumber_; }
  int StatusImage() const { return statusImage_; }
  int TrayIcon() const { return trayIcon_; }

  // Resets done by the main window's card work and the Tool page.
  // Phone number := "-", and the Tool page redraws if active.
  void ForgetPhoneNumber();
  void ClearBusyFlags();
  // The next diagnostic cycle sends the LED command again. An LED command
  // still waiting for its reply may carry the old setting, so its reply no
  // longer counts as the LED sent.
  void ClearLedSent();
  // The status image and icon become their twins in `language`.
  void ShowInLanguage(int language);

  // Dialogue state, for the main window and tests.
  int DiagStepValue() const { return diagStep_; }
  int ModemStepValue() const { return modemStep_; }
  bool DiagBusy() const { return diagBusy_; }
  bool ModemBusy() const { return modemBusy_; }
  bool LedSent() const { return ledSent_; }

 private:
  bool IsOpen(PortKind kind) const;
  void DiagStep();
  void ModemStep();
  void SendStep(PortKind kind, std::string_view command, unsigned replyTimer);
  // Stops the reply timer, the reader, and closes the port.
  void EndExchange(PortKind kind, unsigned replyTimer);
  void OnModemLine(std::string line);
  void OnDiagLine(std::string line);

  platform::MessageLoop& loop_;
  platform::WindowHandle mainWindow_;
  CardPorts& ports_;
  CardWindow& window_;
  std::function<int()> readLedOn_;

  int diagStep_ = 0;
  int modemStep_ = 0;
  bool diagBusy_ = false;
  bool modemBusy_ = false;
  bool ledSent_ = false;
  bool ledClearedInFlight_ = false;  // ClearLedSent while the LED command awaited its reply
  std::string phoneNumber_;
  int statusImage_;
  int trayIcon_;
};

}  // namespace vireo::device
