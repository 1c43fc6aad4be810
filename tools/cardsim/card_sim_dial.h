// Dialling on the simulated card's modem port: ATD, the call's traffic, the
// call's end. Installed on a CardSim through its extension points:
//
//   auto dial = InstallDialSupport(sim, {.connectDelay = 50ms});
//   ... a client opens the modem port and sends "ATD*99#\r" ...
//   dial->WaitFor([](const DialSimStatus& s) { return s.state == CallState::Connected; }, 2s);
//   dial->Drop();
//
// "ATD<number>" (on the modem port) is answered after `connectDelay` with
// "\r\nCONNECT 115200\r\n" or with the configured failure line (BUSY,
// NO CARRIER, NO DIALTONE, ERROR). Once connected, the port carries data,
// not commands: the card sends `trafficBytesPerSecond` bytes of PPP-like
// frames (0x7E-delimited, never CR, LF or a zero byte, so they never read as
// a reply line) in chunks four times a second, and counts what the client
// sends as traffic.
//
// A call (dialling or connected) ends when:
//  - the client lets the port go. A pseudo-terminal has no DTR, so closing
//    the port is the hang-up. Because a refused open of the port (root gets
//    past TIOCEXCL and fails at the flock) closes the tty too, a close ends
//    the call only once no one holds the port's flock any more, which every
//    program of the suite takes;
//  - Drop() is called while connected: "\r\nNO CARRIER\r\n" in-band, then
//    silence, and the port takes commands again;
//  - the card is pulled (its ports are gone; Status reports no call).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/cardsim/card_sim.h"

namespace vireo::cardsim {

enum class DialOutcome { Connect, Busy, NoCarrier, NoDialtone, Error };

// The result line the card sends: "CONNECT 115200", "BUSY", …
std::string_view DialOutcomeLine(DialOutcome outcome);

struct DialSimOptions {
  std::chrono::milliseconds connectDelay{100};
  DialOutcome result = DialOutcome::Connect;
  std::size_t trafficBytesPerSecond = 2000;
};

enum class CallState { Idle, Dialling, Connected };

struct DialSimStatus {
  CallState state = CallState::Idle;
  std::string number;  // as the last ATD gave it
  int calls = 0;       // ATD commands answered or pending
  int connects = 0;
  int endedByClose = 0;               // calls the client ended by letting the port go
  int drops = 0;                      // calls ended by Drop
  std::uint64_t bytesToClient = 0;    // traffic the card sent, all calls
  std::uint64_t bytesFromClient = 0;  // traffic the card received, all calls
};

namespace detail {
struct DialCore;
}

class DialSim {
 public:
  // Made by InstallDialSupport; must not outlive the CardSim.
  DialSim(CardSim& sim, std::shared_ptr<detail::DialCore> core);

  void SetOptions(const DialSimOptions& options);
  DialSimOptions Options() const;
  void SetResult(DialOutcome result);
  void SetConnectDelay(std::chrono::milliseconds delay);
  void SetTrafficRate(std::size_t bytesPerSecond);

  // Drops the connected call: NO CARRIER in-band, then silence. False when
  // no call is connected.
  bool Drop();

  DialSimStatus Status() const;
  // Waits until `done` holds for the status; false when `bound` passed first.
  bool WaitFor(const std::function<bool(const DialSimStatus&)>& done,
               std::chrono::milliseconds bound) const;

 private:
  CardSim& sim_;
  std::shared_ptr<detail::DialCore> core_;
};

// Adds ATD and its calls to the modem port of `sim` (replacing an earlier
// installation's handlers).
std::shared_ptr<DialSim> InstallDialSupport(CardSim& sim, DialSimOptions options = {});

// The control commands of the program, with the dialling ones added:
//   dial connect [MS] | dial busy|nocarrier|nodialtone|error [MS] | dial
//   traffic BPS | drop
// and the card's own (RunControlCommand) for everything else.
std::string RunCardControlCommand(CardSim& sim, DialSim& dial, std::string_view line, bool* quit);
std::string DialControlHelp();

}  // namespace vireo::cardsim
