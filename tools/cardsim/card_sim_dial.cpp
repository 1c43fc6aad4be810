/*
 * Simulates a modem call on the card's modem port. An ATD command handler starts a call, a delayed
 * Answer sends the result line and, on CONNECT, installs a data sink that counts client bytes, and
 * a self-rescheduling Tick sends paced traffic and ends the call on a drop request or once the
 * port is let go. All of these share one DialCore under its mutex. Every start and end of a call
 * increments callId, so callbacks scheduled for an older call see a different id and stop. DialSim
 * reads and changes the same core from outside the port callbacks, and RunCardControlCommand maps
 * text control commands onto DialSim.
 */
#include "tools/cardsim/card_sim_dial.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace vireo::cardsim {

namespace detail {

// State shared by the port callbacks and DialSim; every field is read or written only with mu
// held. The changed variable is notified whenever the status or the call moves, so WaitFor can
// wake up.
struct DialCore {
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  DialSimOptions options;
  DialSimStatus status;
  std::uint64_t callId = 0;  // changes when a call starts or ends
  std::string callDevice;    // the modem's pty while the call lasts
  // Set by Drop and acted on by the next Tick; each ATD resets it.
  bool dropAsked = false;
  // Set by the close handler while a call is not Idle; Tick then ends the call once no flock is
  // held on callDevice.
  bool closeSeen = false;
  // Fractional bytes carried from one chunk to the next so that low rates still add up: at 2 bytes
  // per second each 250 ms chunk adds 0.5, so one byte goes out every other chunk.
  double trafficCredit = 0;
  // An 8-bit counter that wraps at 256; only its value modulo 0x7E picks the next traffic byte.
  std::uint8_t trafficSeq = 0;
};

}  // namespace detail

namespace {

using namespace std::chrono_literals;
using detail::DialCore;

// How often a call looks at its state (drop asked, port let go), and how
// often it sends traffic.
constexpr auto kTick = 50ms;
// Traffic goes out every fifth tick, that is every 250 ms or four chunks a second.
constexpr int kTicksPerChunk = 5;

// Whether anyone holds a flock on the tty at `path`, read from /proc/locks
// ("1: FLOCK  ADVISORY  WRITE 4711 00:1b:3 0 EOF"; device numbers in hex).
bool PortLocked(const std::string& path) {
  // An empty path (no call) or a path that stat cannot read counts as unlocked.
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Waiters are listed with "->" after the number; they hold nothing.
    if (w.size() < 6 || w[1] != "FLOCK") continue;
    // The sixth field is major:minor:inode of the locked file, with major and minor in hex and the
    // inode in decimal; "00:1b:3" gives device 0/27 and inode 3, which are compared with the tty's
    // st_dev and st_ino.
    const std::string& id = w[5];
    const std::size_t a = id.find(':');
    const std::size_t b = id.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    std::from_chars(id.data(), id.data() + a, major, 16);
    std::from_chars(id.data() + a + 1, id.data() + b, minor, 16);
    std::from_chars(id.data() + b + 1, id.data() + id.size(), inode);
    if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino) {
      return true;
    }
  }
  return false;
}

// `count` bytes of 0x7E-delimited frames; no CR, LF or zero byte among them.
std::string TrafficBytes(DialCore& core, std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    // Byte i of a chunk is 0x7E when i is a multiple of 16 and otherwise 0x80 plus the sequence
    // modulo 0x7E, which falls in 0x80–0xFD. So no CR, LF, zero or stray 0x7E can appear, and
    // every chunk starts with a delimiter.
    bytes[i] = (i % 16 == 0) ? '\x7E' : static_cast<char>(0x80 + (core.trafficSeq++ % 0x7E));
  }
  return bytes;
}

// Ends the current call. Called with core.mu held.
void EndCall(DialCore& core) {
  // Incrementing callId stops the call's pending Tick and Answer and makes its data sink ignore
  // later bytes; a caller whose call had connected still clears the data sink itself after
  // unlocking.
  core.status.state = CallState::Idle;
  ++core.callId;
  core.callDevice.clear();
  core.changed.notify_all();
}

// Runs every kTick for one call and reschedules itself until callId moves on. tick starts at 1, so
// traffic chunks go out at ticks 5, 10, 15 and so on. The close check comes before the drop check,
// so a let-go port ends the call as a close even when a drop was also asked.
void Tick(const std::shared_ptr<DialCore>& core, std::uint64_t id, int tick, PortContext& ctx) {
  std::unique_lock lock(core->mu);
  if (core->callId != id) return;  // the call is over
  const bool connected = core->status.state == CallState::Connected;
  // Only a close that left no flock behind ends the call. A refused open also closes the tty, but
  // the holder's flock remains, so closeSeen stays set and is checked again on every tick until
  // the real holder lets go.
  if (core->closeSeen && !PortLocked(core->callDevice)) {
    ++core->status.endedByClose;
    EndCall(*core);
    lock.unlock();
    // A call that was still dialling has no data sink to clear, and its pending Answer finds
    // callId changed and does nothing.
    if (connected) ctx.ClearDataSink();
    return;
  }
  if (connected && core->dropAsked) {
    ++core->status.drops;
    EndCall(*core);
    lock.unlock();
    // Like every PortContext call in this file, the reply is made after unlocking, so mu is never
    // held across a call into the port.
    ctx.ReplyRaw("\r\nNO CARRIER\r\n", "NO CARRIER (line dropped)");
    ctx.ClearDataSink();
    return;
  }
  if (connected && tick % kTicksPerChunk == 0) {
    // At the default 2000 bytes per second each chunk is 2000 × 0.25 = 500 bytes; at the tests'
    // 4000 it is 1000.
    core->trafficCredit += static_cast<double>(core->options.trafficBytesPerSecond) *
                           std::chrono::duration<double>(kTick * kTicksPerChunk).count();
    const auto count = static_cast<std::size_t>(core->trafficCredit);
    core->trafficCredit -= static_cast<double>(count);
    if (count > 0) {
      std::string bytes = TrafficBytes(*core, count);
      core->status.bytesToClient += count;
      // Notified so that a WaitFor on bytesToClient sees the count grow.
      core->changed.notify_all();
      lock.unlock();
      ctx.ReplyRaw(bytes, "(" + std::to_string(count) + " bytes of traffic)");
    }
  }
  // The lock is still held only when no branch sent traffic; both paths reach the rescheduling
  // below unlocked.
  if (lock.owns_lock()) lock.unlock();
  ctx.After(kTick, [core, id, tick](PortContext& next) { Tick(core, id, tick + 1, next); });
}

// Runs once, connectDelay after the ATD, and does nothing if the call was ended or replaced in the
// meantime or is no longer dialling. The outcome is read now, so a SetResult made during the delay
// still applies to this call.
void Answer(const std::shared_ptr<DialCore>& core, std::uint64_t id, PortContext& ctx) {
  std::unique_lock lock(core->mu);
  if (core->callId != id || core->status.state != CallState::Dialling) return;
  const DialOutcome outcome = core->options.result;
  const std::string line(DialOutcomeLine(outcome));
  // A failed dial ends the call before replying, so the port stays in command mode with no data
  // sink.
  if (outcome != DialOutcome::Connect) {
    EndCall(*core);
    lock.unlock();
    ctx.Reply(line);
    return;
  }
  core->status.state = CallState::Connected;
  ++core->status.connects;
  // Credit starts at zero so that no fraction left by an earlier call carries over.
  core->trafficCredit = 0;
  core->changed.notify_all();
  lock.unlock();
  ctx.Reply(line);
  // From here on the port's bytes go to this sink instead of being parsed as commands; the id
  // check ignores bytes that arrive after this call ended.
  ctx.SetDataSink([core, id](PortContext&, std::string_view bytes) {
    std::lock_guard guard(core->mu);
    if (core->callId != id) return;
    core->status.bytesFromClient += bytes.size();
    core->changed.notify_all();
  });
}

// Each ATD, even one that arrives mid-call, starts a new call: incrementing callId orphans the
// previous call's Answer and Tick, and the drop and close flags are reset. The device path is read
// before locking and stored, so Drop, Status and PortLocked can later tell whether the port was
// replaced.
void OnDial(const std::shared_ptr<DialCore>& core, PortContext& ctx,
            const ReceivedCommand& command) {
  const std::string device = ctx.sim().DevicePath(SimPort::Modem);
  std::uint64_t id = 0;
  std::chrono::milliseconds delay{};
  {
    std::lock_guard lock(core->mu);
    id = ++core->callId;
    core->status.state = CallState::Dialling;
    // substr(3) drops the ATD prefix, so "ATD*99#" gives "*99#".
    core->status.number = command.text.substr(3);
    ++core->status.calls;
    core->callDevice = device;
    core->dropAsked = false;
    core->closeSeen = false;
    delay = core->options.connectDelay;
    core->changed.notify_all();
  }
  // Silent until the result: a modem says nothing while it dials.
  ctx.After(delay, [core, id](PortContext& later) { Answer(core, id, later); });
  ctx.After(kTick, [core, id](PortContext& next) { Tick(core, id, 1, next); });
}

// Accepts only a whole word that is a non-negative decimal: "15" gives 15, while "x", "1x" and
// "-5" give nothing.
std::optional<long> Number(const std::string& word) {
  long value = 0;
  auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || ptr != word.data() + word.size() || value < 0) return std::nullopt;
  return value;
}

std::string_view StateName(CallState state) {
  switch (state) {
    case CallState::Dialling:
      return "dialling";
    case CallState::Connected:
      return "connected";
    case CallState::Idle:
      break;
  }
  return "idle";
}

// Only these lower-case words are accepted; anything else makes the dial command report its usage.
std::optional<DialOutcome> OutcomeWord(const std::string& word) {
  if (word == "connect") return DialOutcome::Connect;
  if (word == "busy") return DialOutcome::Busy;
  if (word == "nocarrier") return DialOutcome::NoCarrier;
  if (word == "nodialtone") return DialOutcome::NoDialtone;
  if (word == "error") return DialOutcome::Error;
  return std::nullopt;
}

}  // namespace

// Connect is handled after the switch, so it and any value not listed give the CONNECT line.
std::string_view DialOutcomeLine(DialOutcome outcome) {
  switch (outcome) {
    case DialOutcome::Busy:
      return "BUSY";
    case DialOutcome::NoCarrier:
      return "NO CARRIER";
    case DialOutcome::NoDialtone:
      return "NO DIALTONE";
    case DialOutcome::Error:
      return "ERROR";
    case DialOutcome::Connect:
      break;
  }
  return "CONNECT 115200";
}

DialSim::DialSim(CardSim& sim, std::shared_ptr<detail::DialCore> core)
    : sim_(sim), core_(std::move(core)) {}

// Replaces all options at once. A call still dialling takes the new result when it is answered,
// and a new traffic rate applies from the next chunk.
void DialSim::SetOptions(const DialSimOptions& options) {
  std::lock_guard lock(core_->mu);
  core_->options = options;
}

DialSimOptions DialSim::Options() const {
  std::lock_guard lock(core_->mu);
  return core_->options;
}

void DialSim::SetResult(DialOutcome result) {
  std::lock_guard lock(core_->mu);
  core_->options.result = result;
}

// The delay is copied when an ATD arrives, so a change affects only later dials.
void DialSim::SetConnectDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(core_->mu);
  core_->options.connectDelay = delay;
}

void DialSim::SetTrafficRate(std::size_t bytesPerSecond) {
  std::lock_guard lock(core_->mu);
  core_->options.trafficBytesPerSecond = bytesPerSecond;
}

// Refuses when the port was pulled or replugged since the call began, which shows as the modem's
// device path differing from callDevice. True means the drop is pending: the next Tick sends NO
// CARRIER and ends the call.
bool DialSim::Drop() {
  const std::string device = sim_.DevicePath(SimPort::Modem);
  std::lock_guard lock(core_->mu);
  if (core_->status.state != CallState::Connected || device != core_->callDevice) return false;
  core_->dropAsked = true;
  return true;
}

DialSimStatus DialSim::Status() const {
  // A pull or a replug ends the call with the port it was on.
  const std::string device = sim_.DevicePath(SimPort::Modem);
  std::lock_guard lock(core_->mu);
  DialSimStatus status = core_->status;
  // Only the returned copy shows Idle; the core's own state is left unchanged.
  if (status.state != CallState::Idle && device != core_->callDevice) {
    status.state = CallState::Idle;
  }
  return status;
}

// done is checked before each wait, so a condition that already holds returns at once, and a zero
// bound still checks once.
bool DialSim::WaitFor(const std::function<bool(const DialSimStatus&)>& done,
                      std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (done(Status())) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Woken by every change of the call; a pull shows only in Status, so
    // look again now and then.
    std::unique_lock lock(core_->mu);
    core_->changed.wait_until(lock, std::min(deadline, now + 50ms));
  }
}

// Each handler captures the shared core, so the core lives as long as the handlers or the returned
// DialSim, whichever lasts longer.
std::shared_ptr<DialSim> InstallDialSupport(CardSim& sim, DialSimOptions options) {
  auto core = std::make_shared<DialCore>();
  core->options = options;
  sim.SetCommandHandler(
      SimPort::Modem, "ATD", Match::Prefix,
      [core](PortContext& ctx, const ReceivedCommand& command) { OnDial(core, ctx, command); });
  sim.SetCloseHandler(SimPort::Modem, [core](PortContext&) {
    std::lock_guard lock(core->mu);
    // A close with no call in progress sets nothing, so it cannot end a later call.
    if (core->status.state != CallState::Idle) core->closeSeen = true;
  });
  return std::make_shared<DialSim>(sim, core);
}

std::string DialControlHelp() {
  return "Dialling (the modem port answers ATD):\n"
         "  dial connect [MS]                 ATD answers CONNECT (after MS milliseconds)\n"
         "  dial busy|nocarrier|nodialtone|error [MS]\n"
         "                                    ATD answers with that failure instead\n"
         "  dial                              print the call's state\n"
         "  traffic BPS                       bytes per second the card sends during a call\n"
         "  drop                              drop the call: NO CARRIER, then silence\n";
}

// Splits the line on whitespace. Empty input and any first word not handled here go to
// RunControlCommand with the original line, so the card's own commands, including quit, keep
// working.
std::string RunCardControlCommand(CardSim& sim, DialSim& dial, std::string_view line, bool* quit) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> w;
  for (std::string word; in >> word;) w.push_back(word);
  if (w.empty()) return RunControlCommand(sim, line, quit);
  if (w[0] == "help") return ControlHelp() + DialControlHelp();
  if (w[0] == "dial") {
    if (w.size() == 1) {
      const DialSimStatus s = dial.Status();
      const DialSimOptions o = dial.Options();
      return "call=" + std::string(StateName(s.state)) + " number=" + s.number +
             " result=" + std::string(DialOutcomeLine(o.result)) +
             " delay=" + std::to_string(o.connectDelay.count()) +
             " traffic=" + std::to_string(o.trafficBytesPerSecond) +
             " sent=" + std::to_string(s.bytesToClient) +
             " received=" + std::to_string(s.bytesFromClient);
    }
    const auto outcome = OutcomeWord(w[1]);
    const auto ms = w.size() == 3 ? Number(w[2]) : std::nullopt;
    // Rejects an unknown outcome, more than three words, or a third word that is not a number;
    // "dial busy" alone keeps the current delay.
    if (!outcome || w.size() > 3 || (w.size() == 3 && !ms)) {
      return "error: usage: dial connect|busy|nocarrier|nodialtone|error [MS]";
    }
    dial.SetResult(*outcome);
    if (ms) dial.SetConnectDelay(std::chrono::milliseconds(*ms));
    return "ok";
  }
  if (w[0] == "traffic") {
    const auto bps = w.size() == 2 ? Number(w[1]) : std::nullopt;
    if (!bps) return "error: usage: traffic BPS";
    dial.SetTrafficRate(static_cast<std::size_t>(*bps));
    return "ok";
  }
  // Drop refuses when no call is connected or when the port was replaced.
  if (w[0] == "drop") return dial.Drop() ? "ok" : "error: no call is connected";
  return RunControlCommand(sim, line, quit);
}

}  // namespace vireo::cardsim
