// The card simulator: stands in for the USB data card in tests and in the
// demo. It makes the card's modem and diagnostic ports as pseudo-terminals,
// publishes them in a device-map directory as the links the suite looks for
// (vireomdm<N> -> /dev/pts/A, vireodiag<M> -> /dev/pts/B) and answers the AT
// commands the suite sends, the way the card does in verbose mode: each result
// line framed as "\r\n<line>\r\n", the command echoed first while echo is on.
//
// Built-in commands (both ports answer all of them):
//   AT                 OK
//   ATE.. (E/V/Q + 0|1, e.g. ATE0V1Q0)
//                      OK; E0 turns echo off and E1 on for later commands.
//   AT@LEDSET=0|1      records the LED state, OK; any other value ERROR.
//   AT@HYBRRSSI?       the signal line, then OK. The line is "L,0,M" for the
//                      modes 1, 2, 5 (level at character 0) and "0,L,M" for the
//                      modes 3, 4 (level at character 2); M (the mode digit) is
//                      always character 4. Family A is mode 1, family B mode 3.
//   ATI6               the number line(s), then OK.
//   anything else      ERROR.
// Command lines end at CR, LF or a zero byte; runs of these are separators
// (the suite sends "CMD\r\n" followed by one zero byte).
//
// Library use (tests):
//   CardSim sim({.deviceMap = dir});
//   sim.Start();                         // ptys made, links published
//   ... open sim.LinkPath(SimPort::Diag), write "ATE0V1Q0\r\n\0" ...
//   sim.WaitForCommands(SimPort::Diag, 1, 2s);
//   sim.Received(SimPort::Diag)[0].rawBytes == "ATE0V1Q0\r\n\0"s
//   sim.Pull(); sim.Plug(); sim.HoldBusy(SimPort::Modem); ...
// Every public member may be called from any thread. The simulator runs one
// I/O thread; command handlers, timed actions and the transcript sink run on
// it with the simulator's state locked. From there the CardSim members that
// change or read state may be called (they run at once), but the waits
// (WaitForCommands) may not, nor may the transcript sink call back at all.
//
// Extension: later behaviours (dialling, the software update) are added as
// command handlers (SetCommandHandler, matched exactly or by prefix), timed
// actions (PortContext::After for things tied to one plugged port,
// CardSim::Schedule for things that outlive a pull), a data sink that takes
// over a port's received bytes (a call in progress) and a handler for "a
// client closed the port".
//
// Control commands (one per line on the program's standard input, or
// RunControlCommand from a test) are listed by ControlHelp().
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cardsim/sim_port_hold.h"

namespace vireo::cardsim {

enum class SimPort { Modem = 0, Diag = 1 };

// "modem" / "diag", as the transcript and the control commands name them.
std::string_view PortName(SimPort port);

// One command line a port received.
struct ReceivedCommand {
  std::string text;      // the command without its separators
  std::string rawBytes;  // as received: the text and the CR/LF/zero bytes after it
};

struct CardSimOptions {
  std::string deviceMap;               // directory for the links; created if missing
  std::optional<int> modemNumber = 0;  // vireomdm<N>; nullopt: no modem port
  std::optional<int> diagNumber = 0;   // vireodiag<N>; nullopt: no diagnostic port
  bool plugged = true;                 // whether Start plugs the card in
};

// The card's configurable behaviour. Handlers may read and change it.
struct CardState {
  int signalMode = 1;      // the mode digit (character 4 of the signal line)
  int signalLevel = 3;     // 0 … 4 are the levels the suite shows
  std::string signalLine;  // when not empty, sent instead of the built line
  std::vector<std::string> numberLines = {"09012345678"};
  std::optional<int> led;  // last AT@LEDSET value, none before the first
  std::chrono::milliseconds replyDelay{0};
  bool silent = false;        // commands are recorded but get no echo or reply
  bool errorReplies = false;  // every command is answered "ERROR"
};

namespace detail {
struct SimCore;
}

class CardSim;

// What a command handler, a timed action, a data sink or a close handler gets:
// the port it works on and ways to answer. Output queued with Reply/ReplyRaw
// goes out when the handler returns: after the reply delay for a command's
// reply, at once for timed actions, data sinks and close handlers.
class PortContext {
 public:
  PortContext(detail::SimCore& core, SimPort port, bool isCommandReply);

  SimPort port() const { return port_; }
  CardSim& sim();
  CardState& card();
  bool& echo();  // this port's echo setting

  // "\r\n<line>\r\n".
  void Reply(std::string_view line);
  // Bytes as they are; `note` is what the transcript shows (default: the bytes
  // escaped).
  void ReplyRaw(std::string_view bytes, std::string_view note = {});
  // Runs `action` after `delay`, unless this port has been pulled meanwhile.
  void After(std::chrono::milliseconds delay, std::function<void(PortContext&)> action);
  // While a sink is set, the port's received bytes go to it instead of being
  // read as commands (and are not recorded).
  void SetDataSink(std::function<void(PortContext&, std::string_view)> sink);
  void ClearDataSink();

  // Used by the simulator: the queued output.
  struct Output {
    std::string bytes;
    std::string note;
  };
  std::vector<Output>& output() { return output_; }
  bool isCommandReply() const { return isCommandReply_; }

 private:
  detail::SimCore& core_;
  SimPort port_;
  bool isCommandReply_;
  std::vector<Output> output_;
};

using CommandHandler = std::function<void(PortContext&, const ReceivedCommand&)>;
using PortEventHandler = std::function<void(PortContext&)>;
// Gets one transcript line (no line end). Runs with the simulator locked (on
// the I/O thread, or on the caller's thread for Start and Stop): it must not
// call the simulator.
using TranscriptSink = std::function<void(const std::string& line)>;

enum class Match { Exact, Prefix };

// A fault the card plays on one command (CardSim::FaultOnce), then it behaves
// again:
//   Silent   the command is recorded and gets no echo and no reply
//   Error    "ERROR" instead of the reply
//   Echo     the command is echoed even while echo is off, then the reply
//   Flood    kFaultFloodBytes of "+NOISE\r\n" lines, then the reply
//   Garbage  kFaultGarbageBytes of printable bytes with no line end, then the
//            reply
//   Pull     the card is pulled as the command arrives (Plug brings it back)
enum class FaultKind { Silent, Error, Echo, Flood, Garbage, Pull };
inline constexpr std::size_t kFaultFloodBytes = 5000;
inline constexpr std::size_t kFaultGarbageBytes = 600;
// "silent", "error", "echo", "flood", "garbage", "pull".
std::string_view FaultKindName(FaultKind kind);
std::optional<FaultKind> ParseFaultKind(std::string_view word);
std::ostream& operator<<(std::ostream& out, FaultKind kind);

class CardSim {
 public:
  explicit CardSim(CardSimOptions options);
  ~CardSim();  // Stop()
  CardSim(const CardSim&) = delete;
  CardSim& operator=(const CardSim&) = delete;

  // Creates the device-map directory, plugs the card in (unless told not to)
  // and starts the I/O thread. False with a reason when something failed.
  bool Start(std::string* error = nullptr);
  // Stops the I/O thread, closes the ports and removes the links.
  void Stop();

  // --- Behaviour ---
  void SetSignal(int mode, int level);
  // 'A' (mode 1) or 'B' (mode 3); false for another family letter.
  bool SetSignalFamily(char family, int level);
  // A raw signal line sent instead of the built one; empty restores the built one.
  void SetSignalLine(std::string line);
  std::string SignalLine() const;  // what AT@HYBRRSSI? answers now
  void SetNumberLines(std::vector<std::string> lines);
  void AddNumberLine(std::string line);
  void SetEcho(bool on);  // both ports
  void SetEcho(SimPort port, bool on);
  bool Echo(SimPort port) const;
  void SetReplyDelay(std::chrono::milliseconds delay);
  void SetSilent(bool on);
  void SetErrorReplies(bool on);
  std::optional<int> LedState() const;
  CardState State() const;

  // Arms `kind` for one command of `port`: the `nth` command from now on
  // whose text (in upper case) starts with `prefix` (empty: any command).
  // Once played the fault is gone; arming again replaces a fault not yet
  // played. Commands taken by a data sink (a call in progress) do not count.
  void FaultOnce(SimPort port, FaultKind kind, std::string prefix = {}, int nth = 1);
  void ClearFault(SimPort port);
  // Whether the port's fault still waits for its command.
  bool FaultArmed(SimPort port) const;

  // Bytes sent by the card unasked. With `beforeNextReply` they are held and
  // sent just before the port's next reply (useful because a client purges
  // its input when it writes a command). False when the port is not plugged.
  bool SendRaw(SimPort port, std::string bytes, bool beforeNextReply = false);
  bool SendLine(SimPort port, std::string_view line);  // "\r\n<line>\r\n"
  // `count` random printable bytes with no CR, LF or zero among them.
  bool SendGarbage(SimPort port, std::size_t count, bool beforeNextReply = false);
  // `count` bytes of "+NOISE\r\n" lines (the last one cut short to fit).
  bool SendFlood(SimPort port, std::size_t count, bool beforeNextReply = false);

  // Pull: links removed, ports closed and ptys destroyed, so that clients'
  // open descriptors see a hang-up. Plug: new ptys, links back. Each returns
  // false when the card already was in that state (or Plug failed).
  bool Pull();
  bool Plug(std::string* error = nullptr);
  bool Plugged() const;

  // Holds a port as another program would (sim_port_hold.h): by default the
  // way the suite's own programs hold one (flock + TIOCEXCL), so that their
  // opens fail; Release lets it go.
  bool HoldBusy(SimPort port, HoldStyle style = HoldStyle::Suite);
  bool Release(SimPort port);
  bool Busy(SimPort port) const;

  // --- Where the ports are ---
  std::string LinkPath(SimPort port) const;    // "" when the port is not published
  std::string DevicePath(SimPort port) const;  // "/dev/pts/N"; "" while pulled

  // --- What the ports received ---
  std::vector<ReceivedCommand> Received(SimPort port) const;
  void ClearReceived();
  // Waits until the port has received at least `count` commands in all (since
  // the last ClearReceived); false when `bound` passed first.
  bool WaitForCommands(SimPort port, std::size_t count, std::chrono::milliseconds bound) const;

  // --- Extension points ---
  // Adds or replaces the handler of a command (matched against the command
  // text in upper case; an exact match wins, then the longest prefix).
  void SetCommandHandler(SimPort port, std::string command, Match match, CommandHandler handler);
  // Runs when a client closes its descriptor of the port. Closes in quick
  // succession may be reported once.
  void SetCloseHandler(SimPort port, PortEventHandler handler);
  // Runs `action` after `delay` on the I/O thread, plugged or not.
  void Schedule(std::chrono::milliseconds delay, std::function<void()> action);
  void SetTranscriptSink(TranscriptSink sink);

  // One line describing the state, for the `status` command.
  std::string Status() const;

 private:
  std::unique_ptr<detail::SimCore> core_;
};

// The control commands, one per line: the program reads them from its
// standard input. Returns the answer to print ("ok", "error: …", the status);
// sets *quit for "quit".
std::string RunControlCommand(CardSim& sim, std::string_view line, bool* quit);
// The list of control commands, for --help and `help`.
std::string ControlHelp();

// Bytes as the transcript shows them: printable ASCII as it is, "\" as "\\",
// CR, LF, tab and zero as \r \n \t \0, anything else as \xNN.
std::string EscapeBytes(std::string_view bytes);

}  // namespace vireo::cardsim
