/*
 * A simulated card with two pseudo-terminal ports, modem and diag, each published as a symlink in
 * the device-map directory. A single I/O thread polls the pty masters, a wake pipe and an inotify
 * descriptor. Client bytes are split into commands at separators, recorded, optionally echoed, and
 * dispatched to per-port handlers whose replies collect in a PortContext and leave through
 * FinishContext, possibly after a delay. CardSim's public methods reach the shared state either
 * under the mutex (Locked) or by running on the I/O thread (Do) whenever descriptors change. Start
 * must come before the thread exists; Stop joins it, pulls the card and closes every descriptor.
 */
#include "tools/cardsim/card_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <thread>
#include <utility>

namespace vireo::cardsim {

namespace {

using Clock = std::chrono::steady_clock;

// A command line ends at any of these; runs of them are one separator.
constexpr std::string_view kSeparators("\r\n\0", 3);
// A command longer than this (no separator in sight) is cut; a card's command
// buffer is far smaller.
constexpr std::size_t kMaxCommandBytes = 4096;

// The zero byte counts as a separator because kSeparators is built with an explicit length of 3,
// so the NUL is part of the view.
bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

// Command matching is case-insensitive because handlers and fault prefixes are stored upper case
// and compared against this form. The cast to unsigned char keeps toupper defined for bytes above
// 0x7F.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A reply is framed on both sides, as a card does it: "OK" becomes "\r\nOK\r\n".
std::string Framed(std::string_view line) {
  std::string out = "\r\n";
  out.append(line);
  out.append("\r\n");
  return out;
}

// An explicit signalLine overrides everything. Otherwise the line is built from level and mode:
// mode 1, level 20 gives "20,0,1", and mode 3, level 20 gives "0,20,3".
std::string BuildSignalLine(const CardState& card) {
  if (!card.signalLine.empty()) return card.signalLine;
  const std::string level = std::to_string(card.signalLevel);
  const std::string mode = std::to_string(card.signalMode);
  // Modes 3 and 4 carry the level at character 2, the others at character 0;
  // the mode digit is character 4.
  if (card.signalMode == 3 || card.signalMode == 4) return "0," + level + "," + mode;
  return level + ",0," + mode;
}

}  // namespace

// Any value other than Modem is named "diag".
std::string_view PortName(SimPort port) { return port == SimPort::Modem ? "modem" : "diag"; }

// Builds a one-line transcript form of raw bytes. "AT\r" becomes "AT\\r" and byte 0x1B becomes
// "\\x1B". A backslash is doubled so that escapes can be told from literal text.
std::string EscapeBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // Only printable ASCII (0x20 to 0x7E) passes through unchanged; every other byte becomes
        // two upper-case hex digits.
        if (c >= 0x20 && c < 0x7F) {
          out += ch;
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        }
    }
  }
  return out;
}

namespace detail {

// One registered command. Exact entries compare the whole upper-case text; Prefix entries compare
// its start. FindHandler decides between them.
struct HandlerEntry {
  std::string command;
  Match match;
  CommandHandler handler;
};

// With nth 3, the first two matching commands bring left from 3 to 2 and then 1, and the third
// brings it to 0 and gets the fault.
struct ArmedFault {
  FaultKind kind;
  std::string prefix;  // upper case
  int left;            // matching commands until the one that gets it
};

// Per-port state, touched only with the core's mutex held or on the I/O thread. generation rises
// at every OpenPty and ClosePty, so delayed work captured for an earlier pty can tell it is stale
// and drop itself.
struct PortState {
  SimPort kind = SimPort::Modem;
  std::optional<int> number;
  std::string linkName;  // "vireomdm0"
  int master = -1;
  int held = -1;  // our own slave descriptor, so the pty lives between clients
  int busy = -1;  // the hold of HoldBusy, taken as a client takes it
  HoldStyle busyStyle = HoldStyle::Suite;
  // The inotify watch on the slave path, used to notice clients opening and closing the port.
  int watch = -1;
  // Set by Hangup when our slave descriptor cannot be restored; Run stops polling the port until
  // OpenPty clears the flag at the next plug.
  bool broken = false;
  std::string devicePath;
  std::uint64_t generation = 0;  // changes at every pull and plug

  std::string pending;          // command text waiting for its separator
  bool inSeparatorRun = false;  // the bytes last received closed a command
  std::string out;              // bytes waiting to be written to the master
  // Unasked outputs that SendOutputs puts in front of the next batch of outputs it writes for this
  // port.
  std::vector<PortContext::Output> beforeNextReply;
  bool echo = true;
  std::vector<ReceivedCommand> received;
  std::optional<ArmedFault> fault;
  std::vector<HandlerEntry> handlers;
  // While set, HandleInput passes every raw byte to this function instead of splitting the input
  // into commands.
  std::function<void(PortContext&, std::string_view)> sink;
  // Called from HandleNotice whenever a client closes the port.
  PortEventHandler onClose;

  bool live() const { return master >= 0; }
};

// The state shared between the I/O thread and callers, guarded by mu. The I/O thread holds mu at
// all times except inside poll, so handlers, timers and tasks all run with the state locked.
struct SimCore {
  SimCore(CardSim& owner, CardSimOptions options);

  CardSim& owner;
  CardSimOptions options;

  mutable std::mutex mu;
  mutable std::condition_variable changed;  // records, client notices, finished tasks
  std::thread io;
  // Atomic so that OnIoThread can be checked without taking mu. It stays default-constructed,
  // matching no thread, whenever the I/O thread is not running.
  std::atomic<std::thread::id> ioId{};
  bool running = false;
  bool stopping = false;
  // The wake pipe: a byte written to wake[1] makes poll return, so the loop picks up new tasks,
  // timers or a stop request.
  int wake[2] = {-1, -1};
  int inotifyFd = -1;
  std::deque<std::function<void()>> tasks;
  // Keyed by due time plus a sequence number, so timers due at the same instant stay distinct and
  // fire in the order they were added.
  std::map<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> timers;
  std::uint64_t timerSeq = 0;

  CardState card;
  std::array<PortState, 2> ports;
  bool plugged = false;
  TranscriptSink transcript;
  // Shared by Noise on the I/O thread and SendGarbage on callers' threads, so it is always drawn
  // from with mu held.
  std::mt19937 rng{std::random_device{}()};

  bool OnIoThread() const { return ioId.load() == std::this_thread::get_id(); }

  // Runs `f` with the state locked (on the I/O thread it already is).
  template <class F>
  auto Locked(F f) const {
    // On the I/O thread mu is already held by Run, and std::mutex is not recursive, so locking it
    // again here would deadlock.
    if (OnIoThread()) return f();
    std::lock_guard lock(mu);
    return f();
  }
  // Runs `f` on the I/O thread (at once when not running or already there),
  // and waits for it: everything that touches descriptors goes through here,
  // so the descriptors the I/O thread polls change only between its polls.
  void Do(const std::function<void()>& f);

  // Indexes by the enum's value, which must agree with the constructor placing Modem at index 0
  // and Diag at index 1.
  PortState& Port(SimPort port) { return ports[static_cast<int>(port)]; }
  const PortState& Port(SimPort port) const { return ports[static_cast<int>(port)]; }
  // A port configured without a number is never opened or linked; its link path is empty.
  std::string LinkPath(const PortState& p) const {
    return p.number ? options.deviceMap + "/" + p.linkName : std::string();
  }

  void Emit(const std::string& line) {
    if (transcript) transcript(line);
  }
  // The result of the write is ignored. The pipe is non-blocking, so a full pipe cannot stall the
  // caller, and a full pipe already makes poll return.
  void Wake() {
    if (wake[1] >= 0) {
      const char b = 1;
      [[maybe_unused]] ssize_t n = ::write(wake[1], &b, 1);
    }
  }

  void Run();
  void RunTasks();
  void RunDueTimers();
  void AddTimer(std::chrono::milliseconds delay, std::function<void()> action);
  void AfterOnPort(SimPort port, std::chrono::milliseconds delay,
                   std::function<void(PortContext&)> action);

  bool OpenPty(PortState& p, std::string* error);
  void ClosePty(PortState& p);
  bool PublishLink(PortState& p, std::string* error);
  bool PlugLocked(std::string* error);
  bool PullLocked(bool announce);

  void ReadPort(PortState& p);
  void HandleInput(PortState& p, std::string_view bytes);
  void Dispatch(PortState& p, const ReceivedCommand& command);
  // The port's armed fault when this command is the one that gets it.
  std::optional<FaultKind> TakeFault(PortState& p, const std::string& upper);
  std::string Noise(FaultKind kind);
  const HandlerEntry* FindHandler(const PortState& p, const std::string& upper) const;
  std::vector<std::pair<int, std::uint32_t>> ReadNotices();
  void HandleNotice(int wd, std::uint32_t mask);
  void HandleInotify();
  void TakeOwnNotices(PortState& p, bool open, bool close);
  void Hangup(PortState& p);

  void Write(PortState& p, std::string_view bytes, const std::string& note);
  void Flush(PortState& p);
  void SendOutputs(PortState& p, std::vector<PortContext::Output> outputs);
  void FinishContext(PortContext& ctx);
  bool QueueUnasked(SimPort port, std::string bytes, std::string note, bool beforeNextReply);

  void InstallBuiltins(PortState& p);
};

// --- Built-in commands ---

namespace {

// Parses letter/digit pairs after the leading "AT". For example, "ATE0V1" turns echo off and
// replies OK. A letter without a digit counts as 0. Only E changes state; V and Q are accepted but
// otherwise ignored. Any other letter, or a digit above 1 (as in "ATE10", where the '0' is read as
// a letter), replies ERROR, and echo then stays unchanged because it is applied only after the
// whole string has parsed.
void BasicSettings(PortContext& ctx, const ReceivedCommand& command) {
  const std::string s = Upper(command.text).substr(2);
  std::optional<bool> echo;
  for (std::size_t i = 0; i < s.size();) {
    const char letter = s[i++];
    int value = 0;
    if (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) value = s[i++] - '0';
    const bool known = letter == 'E' || letter == 'V' || letter == 'Q';
    if (!known || value > 1) {
      ctx.Reply("ERROR");
      return;
    }
    if (letter == 'E') echo = value == 1;
  }
  if (echo) ctx.echo() = *echo;
  ctx.Reply("OK");
}

// The value is taken from the original text, not the upper-case form. The prefix matched
// case-insensitively but has the same length, so strlen still cuts it off correctly. Only "0" or
// "1" is accepted; "01" replies ERROR.
void LedSet(PortContext& ctx, const ReceivedCommand& command) {
  const std::string value = command.text.substr(std::strlen("AT@LEDSET="));
  if (value != "0" && value != "1") {
    ctx.Reply("ERROR");
    return;
  }
  ctx.card().led = value[0] - '0';
  ctx.Reply("OK");
}

// The signal line goes out as its own framed reply, followed by OK.
void SignalQuery(PortContext& ctx, const ReceivedCommand&) {
  ctx.Reply(BuildSignalLine(ctx.card()));
  ctx.Reply("OK");
}

// Each configured number line becomes its own reply; an empty list gives only OK.
void NumberQuery(PortContext& ctx, const ReceivedCommand&) {
  for (const std::string& line : ctx.card().numberLines) ctx.Reply(line);
  ctx.Reply("OK");
}

}  // namespace

// Link names are built from the configured numbers, for example "vireomdm0". A port without a
// number gets no link name and is skipped by PlugLocked.
SimCore::SimCore(CardSim& owner_, CardSimOptions options_)
    : owner(owner_), options(std::move(options_)) {
  ports[0].kind = SimPort::Modem;
  ports[0].number = options.modemNumber;
  ports[1].kind = SimPort::Diag;
  ports[1].number = options.diagNumber;
  for (PortState& p : ports) {
    if (p.number) {
      p.linkName = std::string(p.kind == SimPort::Modem ? "vireomdm" : "vireodiag") +
                   std::to_string(*p.number);
    }
    InstallBuiltins(p);
  }
}

// Replaces the port's whole handler list. The commands are written upper case because FindHandler
// compares against upper-case text. "AT" is exact, so "ATE1" reaches the ATE prefix entry instead.
void SimCore::InstallBuiltins(PortState& p) {
  p.handlers = {
      {"AT", Match::Exact, [](PortContext& ctx, const ReceivedCommand&) { ctx.Reply("OK"); }},
      {"ATE", Match::Prefix, BasicSettings},
      {"ATV", Match::Prefix, BasicSettings},
      {"ATQ", Match::Prefix, BasicSettings},
      {"AT@LEDSET=", Match::Prefix, LedSet},
      {"AT@HYBRRSSI?", Match::Exact, SignalQuery},
      {"ATI6", Match::Exact, NumberQuery},
  };
}

// When the I/O thread is not running, f runs on the caller's thread under mu, since nothing else
// can be polling. Otherwise f is queued, the loop is woken, and the caller sleeps on changed until
// RunTasks has run f. Capturing by reference is sound only because the caller waits.
void SimCore::Do(const std::function<void()>& f) {
  if (OnIoThread()) {
    f();
    return;
  }
  std::unique_lock lock(mu);
  if (!running) {
    f();
    return;
  }
  bool done = false;
  tasks.push_back([&] {
    f();
    done = true;
  });
  Wake();
  changed.wait(lock, [&] { return done; });
}

// --- I/O thread ---

void SimCore::Run() {
  // Each pass runs queued tasks first, then checks for stop, fires due timers, rebuilds the poll
  // set and sleeps in poll with the mutex released. The poll set is rebuilt on every pass because
  // tasks and handlers may have opened or closed ptys.
  std::unique_lock lock(mu);
  std::vector<pollfd> fds;
  std::vector<int> portOf;  // per entry of fds: -1 for the wake pipe and inotify
  for (;;) {
    RunTasks();
    if (stopping) break;
    RunDueTimers();

    fds.clear();
    portOf.clear();
    // The wake pipe is always entry 0 and inotify entry 1; ports follow from entry 2, which the
    // loop below relies on.
    fds.push_back({wake[0], POLLIN, 0});
    portOf.push_back(-1);
    fds.push_back({inotifyFd, POLLIN, 0});
    portOf.push_back(-1);
    for (int k = 0; k < 2; ++k) {
      const PortState& p = ports[k];
      // A broken master would report hang-up on every poll and spin the loop, so it is left out.
      if (!p.live() || p.broken) continue;
      // POLLOUT is asked for only while output is queued; asking for it otherwise would wake poll
      // at once every pass.
      fds.push_back({p.master, static_cast<short>(POLLIN | (p.out.empty() ? 0 : POLLOUT)), 0});
      portOf.push_back(k);
    }
    int timeout = -1;
    if (!timers.empty()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(timers.begin()->first.first - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }

    // Releasing mu here is the only window in which other threads can use Locked or queue tasks.
    lock.unlock();
    const int n = ::poll(fds.data(), fds.size(), timeout);
    lock.lock();
    // On a timeout or an interrupted poll the loop simply goes round again, and due timers run at
    // the top of the next pass.
    if (n <= 0) continue;

    if (fds[0].revents) {
      char buf[64];
      // The pipe is drained fully, because several wakes may have piled up since the last pass.
      while (::read(wake[0], buf, sizeof buf) > 0) {
      }
    }
    if (fds[1].revents & POLLIN) HandleInotify();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      PortState& p = ports[portOf[i]];
      // A handler run above may have pulled or replugged the card.
      if (p.master != fds[i].fd || p.broken) continue;
      // Pending output is flushed before reading, so a reply written during ReadPort is added
      // behind the older bytes.
      if (fds[i].revents & POLLOUT) Flush(p);
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadPort(p);
    }
  }
  // Tasks queued while stopping still run, so a Do caller waiting on one is woken.
  RunTasks();
  // From here on, Do calls run inline on the caller's thread.
  running = false;
  changed.notify_all();
}

// A task may queue further tasks; the loop runs those too before notifying the Do callers waiting
// on changed.
void SimCore::RunTasks() {
  if (tasks.empty()) return;
  while (!tasks.empty()) {
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
  changed.notify_all();
}

void SimCore::RunDueTimers() {
  // Each timer is removed before its action runs, so the action may add new timers without
  // disturbing the iteration.
  while (!timers.empty() && timers.begin()->first.first <= Clock::now()) {
    auto action = std::move(timers.begin()->second);
    timers.erase(timers.begin());
    action();
  }
}

// The caller must hold mu or be on the I/O thread. Only other threads need to wake poll; the I/O
// thread recomputes its timeout before the next poll anyway.
void SimCore::AddTimer(std::chrono::milliseconds delay, std::function<void()> action) {
  timers.emplace(std::make_pair(Clock::now() + delay, ++timerSeq), std::move(action));
  if (!OnIoThread()) Wake();
}

void SimCore::AfterOnPort(SimPort port, std::chrono::milliseconds delay,
                          std::function<void(PortContext&)> action) {
  // The generation is captured now, so an action meant for a pty that has since been pulled or
  // replugged is dropped instead of reaching the new one.
  const std::uint64_t generation = Port(port).generation;
  AddTimer(delay, [this, port, generation, action = std::move(action)] {
    PortState& p = Port(port);
    if (p.generation != generation || !p.live()) return;
    // Runs as unasked output (isCommandReply false), so FinishContext sends it without the card's
    // reply delay.
    PortContext ctx(*this, port, false);
    action(ctx);
    FinishContext(ctx);
  });
}

// --- Ports and links ---

bool SimCore::OpenPty(PortState& p, std::string* error) {
  // Opens the master and our own slave. On any failure everything opened so far is closed and p is
  // left unchanged. fail reads errno, so it is always called before close can overwrite errno.
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  // The master is non-blocking so that reads and writes in the loop can never stall the I/O
  // thread.
  const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0) return fail("posix_openpt");
  char name[128];
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
    const bool ok = fail("pty setup");
    ::close(m);
    return ok;
  }
  const int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s < 0) {
    const bool ok = fail(name);
    ::close(m);
    return ok;
  }
  // Raw at the tty layer: no echo, no CR/LF translation, nothing added.
  termios t{};
  if (::tcgetattr(s, &t) == 0) {
    ::cfmakeraw(&t);
    // CLOCAL ignores modem-control lines and CREAD enables the receiver, so a client's reads work
    // without carrier.
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    ::tcsetattr(s, TCSANOW, &t);
  }
  // Watched after our own open, so that only later opens are counted.
  p.watch = ::inotify_add_watch(inotifyFd, name, IN_OPEN | IN_CLOSE);
  p.master = m;
  p.held = s;
  p.broken = false;
  p.devicePath = name;
  // The new pty gets a new generation, and buffers left from any earlier pty are cleared below.
  ++p.generation;
  p.pending.clear();
  p.inSeparatorRun = false;
  p.out.clear();
  p.beforeNextReply.clear();
  p.sink = nullptr;
  return true;
}

void SimCore::ClosePty(PortState& p) {
  // Does nothing for a port that is not open. The watch is removed first, so our own closes below
  // raise no notices that might be taken for a client's.
  if (!p.live()) return;
  if (p.watch >= 0) ::inotify_rm_watch(inotifyFd, p.watch);
  if (p.busy >= 0) ::close(p.busy);
  if (p.held >= 0) ::close(p.held);
  // Closing the master hangs up every client descriptor of the pty.
  ::close(p.master);
  p.master = p.held = p.busy = p.watch = -1;
  p.devicePath.clear();
  ++p.generation;
  p.pending.clear();
  p.inSeparatorRun = false;
  p.out.clear();
  p.beforeNextReply.clear();
  p.sink = nullptr;
}

// Links are made under a temporary name and renamed into place, so a watcher
// of the directory sees the entry appear once, complete.
bool SimCore::PublishLink(PortState& p, std::string* error) {
  // The temporary name carries the process id, so two simulator processes sharing a device map do
  // not collide. A stale temporary from an earlier run is removed first, and rename replaces an
  // existing link in one step.
  const std::string final = LinkPath(p);
  const std::string temp =
      options.deviceMap + "/." + p.linkName + ".tmp" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::symlink(p.devicePath.c_str(), temp.c_str()) != 0 ||
      ::rename(temp.c_str(), final.c_str()) != 0) {
    if (error) *error = final + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool SimCore::PlugLocked(std::string* error) {
  // Works in two phases: open every numbered pty, then publish every link. A failure in either
  // phase undoes everything, so plugged becomes true only with all links in place.
  if (plugged) {
    if (error) *error = "already plugged";
    return false;
  }
  for (PortState& p : ports) {
    if (p.number && !OpenPty(p, error)) {
      for (PortState& q : ports) ClosePty(q);
      return false;
    }
  }
  for (PortState& p : ports) {
    if (p.number && !PublishLink(p, error)) {
      for (PortState& q : ports) {
        if (q.number) ::unlink(LinkPath(q).c_str());
        ClosePty(q);
      }
      return false;
    }
  }
  plugged = true;
  // The transcript line looks like "* card plugged: vireomdm0 -> /dev/pts/5 vireodiag0 ->
  // /dev/pts/6".
  std::string line = "* card plugged:";
  for (const PortState& p : ports) {
    if (p.number) line += " " + p.linkName + " -> " + p.devicePath;
  }
  Emit(line);
  return true;
}

bool SimCore::PullLocked(bool announce) {
  // Returns false when already pulled. Links are removed before the ptys close, so no published
  // link ever points at a closed pty.
  if (!plugged) return false;
  for (PortState& p : ports) {
    if (p.number) ::unlink(LinkPath(p).c_str());
  }
  for (PortState& p : ports) ClosePty(p);
  plugged = false;
  if (announce) Emit("* card pulled");
  return true;
}

// --- Input ---

void SimCore::ReadPort(PortState& p) {
  // A zero-byte read or a hard error goes to Hangup, which probes whether the port really hung up;
  // EAGAIN and EINTR are ignored.
  char buf[4096];
  const ssize_t n = ::read(p.master, buf, sizeof buf);
  if (n > 0) {
    HandleInput(p, std::string_view(buf, static_cast<std::size_t>(n)));
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    Hangup(p);
  }
}

// The master reports a hang-up when no slave descriptor is open. We keep one
// open for exactly that reason, so this only happens if ours got lost (a
// client's vhangup, say): open it again, or stop polling the port.
void SimCore::Hangup(PortState& p) {
  // hungUp probes the master with a zero timeout. Pending notices are handled before our own close
  // and reopen, so TakeOwnNotices can then take the first close and open as ours. If the reopen
  // fails or the master still reports hang-up, the port is marked broken.
  auto hungUp = [&] {
    pollfd probe{p.master, POLLIN, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP);
  };
  if (!hungUp()) return;
  HandleInotify();
  if (p.held >= 0) {
    ::close(p.held);
    TakeOwnNotices(p, false, true);
  }
  p.held = ::open(p.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (p.held >= 0) TakeOwnNotices(p, true, false);
  if (p.held < 0 || hungUp()) {
    p.broken = true;
    Emit("* " + std::string(PortName(p.kind)) + " hung up");
  }
}

void SimCore::HandleInput(PortState& p, std::string_view bytes) {
  // Splits bytes into records. "AT\r\n\0ATI6\r" gives "AT" with raw bytes "AT\r\n\0", then "ATI6"
  // with raw bytes "ATI6\r". Partial text waits in pending across reads, so "AT" followed by
  // "E0\r" in a later read gives "ATE0". The generation is captured so that processing stops if a
  // dispatch pulls or replugs the card.
  const std::uint64_t generation = p.generation;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The sink is checked on every pass, so a handler that sets one receives the rest of this same
    // read.
    if (p.sink) {
      PortContext ctx(*this, p.kind, false);
      auto sink = p.sink;
      sink(ctx, bytes.substr(i));
      FinishContext(ctx);
      return;
    }
    const std::size_t end = bytes.find_first_of(kSeparators, i);
    const std::size_t textEnd = end == std::string_view::npos ? bytes.size() : end;
    if (textEnd > i) {
      // Text beyond kMaxCommandBytes is dropped, but the command still ends at the next separator.
      // The min keeps the subtraction from wrapping if pending is somehow longer.
      const std::size_t room = kMaxCommandBytes - std::min(kMaxCommandBytes, p.pending.size());
      p.pending.append(bytes.substr(i, std::min(room, textEnd - i)));
      p.inSeparatorRun = false;
    }
    if (end == std::string_view::npos) return;
    std::size_t after = end;
    while (after < bytes.size() && IsSeparator(bytes[after])) ++after;
    const std::string_view separators = bytes.substr(end, after - end);
    i = after;
    // With no text before them, separators are either trailing bytes of the last command (for
    // example "\n\0" arriving in a read after "AT\r") or empty lines, which make no record.
    if (p.pending.empty()) {
      // Separators after a command (the zero byte a client sends after the
      // line end, say) belong to that command's record.
      if (p.inSeparatorRun && !p.received.empty()) {
        p.received.back().rawBytes.append(separators);
        changed.notify_all();
      }
      continue;
    }
    ReceivedCommand command;
    command.text = std::move(p.pending);
    command.rawBytes = command.text + std::string(separators);
    p.pending.clear();
    p.inSeparatorRun = true;
    p.received.push_back(command);
    changed.notify_all();
    Dispatch(p, command);
    // A handler that pulled or replugged the card has reset this port's state, so the rest of the
    // bytes are dropped.
    if (p.generation != generation) return;
  }
}

const HandlerEntry* SimCore::FindHandler(const PortState& p, const std::string& upper) const {
  // An exact match wins at once, even over a prefix entry found earlier. Otherwise the longest
  // matching prefix wins, and the first one registered wins among equal lengths. "ATE0" matches
  // the "ATE" prefix, not the exact "AT".
  const HandlerEntry* best = nullptr;
  for (const HandlerEntry& h : p.handlers) {
    if (h.match == Match::Exact && h.command == upper) return &h;
    if (h.match == Match::Prefix && upper.starts_with(h.command) &&
        (!best || h.command.size() > best->command.size())) {
      best = &h;
    }
  }
  return best;
}

std::optional<FaultKind> SimCore::TakeFault(PortState& p, const std::string& upper) {
  // An empty prefix matches every command. The fault is disarmed once it fires, so it strikes only
  // once.
  if (!p.fault || !upper.starts_with(p.fault->prefix) || --p.fault->left > 0) return std::nullopt;
  const FaultKind kind = p.fault->kind;
  p.fault.reset();
  Emit("* " + std::string(PortName(p.kind)) + " fault: " + std::string(FaultKindName(kind)));
  return kind;
}

std::string SimCore::Noise(FaultKind kind) {
  std::string bytes;
  // A flood repeats "+NOISE\r\n" and is cut to exactly kFaultFloodBytes, so its last line may be
  // partial. Garbage is random printable bytes, none of which is a separator.
  if (kind == FaultKind::Flood) {
    static constexpr std::string_view kLine = "+NOISE\r\n";
    while (bytes.size() < kFaultFloodBytes) bytes.append(kLine);
    bytes.resize(kFaultFloodBytes);
  } else {
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    bytes.assign(kFaultGarbageBytes, ' ');
    for (char& c : bytes) c = static_cast<char>(printable(rng));
  }
  return bytes;
}

void SimCore::Dispatch(PortState& p, const ReceivedCommand& command) {
  // Steps run in order: transcript, fault, pull, silence, echo, noise, reply. Echo and noise are
  // written at once; only the context's reply output is subject to the card's reply delay. Zero
  // bytes are stripped from the echo.
  const std::string name(PortName(p.kind));
  Emit(name + " < " + EscapeBytes(command.rawBytes));
  const std::string upper = Upper(command.text);
  const std::optional<FaultKind> fault = TakeFault(p, upper);
  if (fault == FaultKind::Pull) {
    PullLocked(true);
    return;
  }
  if (card.silent || fault == FaultKind::Silent) return;
  if (p.echo || fault == FaultKind::Echo) {
    std::string echo = command.rawBytes;
    std::erase(echo, '\0');
    Write(p, echo, EscapeBytes(echo));
  }
  if (fault == FaultKind::Flood || fault == FaultKind::Garbage) {
    Write(p, Noise(*fault), "(" + std::string(FaultKindName(*fault)) + ")");
  }
  PortContext ctx(*this, p.kind, true);
  // The card-wide error setting overrides any handler; a command with no handler also gets ERROR.
  if (card.errorReplies || fault == FaultKind::Error) {
    ctx.Reply("ERROR");
  } else if (const HandlerEntry* entry = FindHandler(p, upper)) {
    // A handler calling SetCommandHandler on the I/O thread runs inline and could overwrite the
    // entry it is running from; the copy keeps it alive.
    CommandHandler handler = entry->handler;  // the handler may replace itself
    handler(ctx, command);
  } else {
    ctx.Reply("ERROR");
  }
  FinishContext(ctx);
}

std::vector<std::pair<int, std::uint32_t>> SimCore::ReadNotices() {
  // Reads until the non-blocking descriptor is empty. Each event is followed by len name bytes,
  // which the offset skips. The buffer is aligned for inotify_event, so the cast lands on valid
  // alignment.
  std::vector<std::pair<int, std::uint32_t>> notices;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(inotifyFd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      notices.emplace_back(e->wd, e->mask);
    }
  }
  return notices;
}

// The pty's open/close notices. Only closes matter: a client let the port go.
// Back-to-back identical notices are merged by the kernel, so a close notice
// means "at least one client closed".
void SimCore::HandleNotice(int wd, std::uint32_t mask) {
  // Open notices are ignored. The port is looked up by watch descriptor among live ports only, so
  // a notice for a pty that has been closed is dropped.
  if (!(mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))) return;
  PortState* p = nullptr;
  for (PortState& q : ports) {
    if (q.live() && q.watch == wd) p = &q;
  }
  if (!p) return;
  // A client's TIOCEXCL outlives its descriptor here, because our own slave
  // descriptor keeps the tty from being released (a real port is released at
  // its last close). Cleared, unless we hold the port ourselves, so that a
  // client that closes without clearing it does not lock out every later
  // non-root open.
  if (p->busy < 0 && p->held >= 0) ::ioctl(p->held, TIOCNXCL);
  if (p->onClose) {
    PortContext ctx(*this, p->kind, false);
    auto handler = p->onClose;
    handler(ctx);
    FinishContext(ctx);
  }
}

void SimCore::HandleInotify() {
  // Notices are collected first and handled afterwards, so a close handler that touches the pty
  // cannot disturb the read loop.
  for (const auto& [wd, mask] : ReadNotices()) HandleNotice(wd, mask);
  changed.notify_all();
}

// Our own opens and closes of a port's tty raise the same notices as a
// client's. Called right after one of ours (with the notices from before it
// already handled): the first open and/or close notice of the port queued now
// is ours; the rest are handled as usual. A close is taken as ours only after
// our open when both are expected (a refused exclusive open opens and closes).
void SimCore::TakeOwnNotices(PortState& p, bool open, bool close) {
  // For example, a refused HoldBusy expects both: the first open is taken, then the first close
  // after it, and any other notice goes to HandleNotice.
  bool tookOpen = false;
  bool tookClose = false;
  for (const auto& [wd, mask] : ReadNotices()) {
    if (wd == p.watch) {
      if (open && !tookOpen && (mask & IN_OPEN)) {
        tookOpen = true;
        continue;
      }
      if (close && !tookClose && (mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) &&
          (tookOpen || !open)) {
        tookClose = true;
        continue;
      }
    }
    HandleNotice(wd, mask);
  }
  changed.notify_all();
}

// --- Output ---

void SimCore::Write(PortState& p, std::string_view bytes, const std::string& note) {
  // Output for a port that is not open is dropped. The transcript line is emitted before the bytes
  // are queued.
  if (!p.live()) return;
  Emit(std::string(PortName(p.kind)) + " > " + note);
  p.out.append(bytes);
  Flush(p);
}

void SimCore::Flush(PortState& p) {
  // Loops over partial writes until the buffer is empty or the master refuses; what remains goes
  // out when poll reports POLLOUT.
  while (!p.out.empty() && p.live()) {
    const ssize_t n = ::write(p.master, p.out.data(), p.out.size());
    if (n > 0) {
      p.out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN: nobody is reading and the pty's buffer is full; the rest goes
      // when the master can take it. Anything else: the port is gone.
      if (n < 0 && errno != EAGAIN) p.out.clear();
      break;
    }
  }
}

void SimCore::SendOutputs(PortState& p, std::vector<PortContext::Output> outputs) {
  // Unasked bytes queued for the next reply go out only together with real output, in front of it;
  // a context with no output leaves them waiting.
  if (outputs.empty() || !p.live()) return;
  if (!p.beforeNextReply.empty()) {
    outputs.insert(outputs.begin(), std::make_move_iterator(p.beforeNextReply.begin()),
                   std::make_move_iterator(p.beforeNextReply.end()));
    p.beforeNextReply.clear();
  }
  for (const PortContext::Output& o : outputs) Write(p, o.bytes, o.note);
}

void SimCore::FinishContext(PortContext& ctx) {
  // Only command replies wait for the card's reply delay. The delayed send checks the generation,
  // so replies meant for a pty closed in the meantime are dropped.
  PortState& p = Port(ctx.port());
  std::vector<PortContext::Output> outputs = std::move(ctx.output());
  if (outputs.empty()) return;
  if (ctx.isCommandReply() && card.replyDelay.count() > 0) {
    const std::uint64_t generation = p.generation;
    const SimPort port = ctx.port();
    AddTimer(card.replyDelay, [this, port, generation, outputs = std::move(outputs)]() mutable {
      PortState& q = Port(port);
      if (q.generation == generation) SendOutputs(q, std::move(outputs));
    });
    return;
  }
  SendOutputs(p, std::move(outputs));
}

bool SimCore::QueueUnasked(SimPort port, std::string bytes, std::string note,
                           bool beforeNextReply) {
  // Returns false when the port is not open. It goes through Do, so the write happens on the I/O
  // thread between polls.
  bool ok = false;
  Do([&] {
    PortState& p = Port(port);
    if (!p.live()) return;
    ok = true;
    if (beforeNextReply) {
      p.beforeNextReply.push_back({std::move(bytes), std::move(note)});
    } else {
      Write(p, bytes, note);
    }
  });
  return ok;
}

}  // namespace detail

// --- Faults ---

namespace {
// Used by both FaultKindName and ParseFaultKind, so the two always agree.
constexpr std::pair<FaultKind, std::string_view> kFaultNames[] = {
    {FaultKind::Silent, "silent"}, {FaultKind::Error, "error"},     {FaultKind::Echo, "echo"},
    {FaultKind::Flood, "flood"},   {FaultKind::Garbage, "garbage"}, {FaultKind::Pull, "pull"},
};
}  // namespace

// A kind missing from the table is named "?".
std::string_view FaultKindName(FaultKind kind) {
  for (const auto& [k, name] : kFaultNames) {
    if (k == kind) return name;
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, FaultKind kind) { return out << FaultKindName(kind); }

// The comparison is exact and case-sensitive; an unknown word gives nullopt.
std::optional<FaultKind> ParseFaultKind(std::string_view word) {
  for (const auto& [k, name] : kFaultNames) {
    if (name == word) return k;
  }
  return std::nullopt;
}

// --- PortContext ---

PortContext::PortContext(detail::SimCore& core, SimPort port, bool isCommandReply)
    : core_(core), port_(port), isCommandReply_(isCommandReply) {}

CardSim& PortContext::sim() { return core_.owner; }
CardState& PortContext::card() { return core_.card; }
// Returns a reference, so a handler such as BasicSettings can change the port's echo directly.
bool& PortContext::echo() { return core_.Port(port_).echo; }

// The bytes sent are framed; the transcript note is the unframed line.
void PortContext::Reply(std::string_view line) {
  output_.push_back({Framed(line), EscapeBytes(line)});
}

// No framing is added; an empty note falls back to the escaped bytes.
void PortContext::ReplyRaw(std::string_view bytes, std::string_view note) {
  output_.push_back({std::string(bytes), note.empty() ? EscapeBytes(bytes) : std::string(note)});
}

void PortContext::After(std::chrono::milliseconds delay, std::function<void(PortContext&)> action) {
  core_.AfterOnPort(port_, delay, std::move(action));
}

// Takes effect for bytes after the current command in the same read, since HandleInput checks for
// a sink at the top of each pass.
void PortContext::SetDataSink(std::function<void(PortContext&, std::string_view)> sink) {
  core_.Port(port_).sink = std::move(sink);
}

void PortContext::ClearDataSink() { core_.Port(port_).sink = nullptr; }

// --- CardSim ---

CardSim::CardSim(CardSimOptions options)
    : core_(std::make_unique<detail::SimCore>(*this, std::move(options))) {}

// Stop tolerates a simulator that never started or was already stopped.
CardSim::~CardSim() { Stop(); }

bool CardSim::Start(std::string* error) {
  // mu stays held throughout, so the new thread blocks in Run's first lock until ioId is set.
  // Every failure undoes what was opened, and plugging here runs on the caller's thread because
  // nothing is polling yet.
  detail::SimCore& c = *core_;
  std::unique_lock lock(c.mu);
  if (c.running) {
    if (error) *error = "already running";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(c.options.deviceMap, ec);
  if (ec || !std::filesystem::is_directory(c.options.deviceMap)) {
    if (error) *error = c.options.deviceMap + ": cannot create the directory";
    return false;
  }
  c.inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (c.inotifyFd < 0 || ::pipe2(c.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (error) *error = std::string("inotify/pipe: ") + std::strerror(errno);
    if (c.inotifyFd >= 0) ::close(c.inotifyFd);
    c.inotifyFd = -1;
    return false;
  }
  if (c.options.plugged && !c.PlugLocked(error)) {
    ::close(c.inotifyFd);
    ::close(c.wake[0]);
    ::close(c.wake[1]);
    c.inotifyFd = c.wake[0] = c.wake[1] = -1;
    return false;
  }
  c.running = true;
  c.stopping = false;
  // The thread waits for the lock held here, so ioId is set before it runs.
  c.io = std::thread([&c] { c.Run(); });
  c.ioId = c.io.get_id();
  return true;
}

void CardSim::Stop() {
  // stopping is set under mu and the loop woken, but the join happens outside the lock because Run
  // needs mu to finish. Once ioId is cleared, later Do and Locked calls run inline. The card is
  // pulled without an announcement, pending timers are discarded, and the descriptors are closed
  // and reset to -1, so a second Stop does nothing harmful.
  detail::SimCore& c = *core_;
  {
    std::lock_guard lock(c.mu);
    if (c.running) {
      c.stopping = true;
      c.Wake();
    }
  }
  if (c.io.joinable()) c.io.join();
  c.ioId = std::thread::id();
  std::lock_guard lock(c.mu);
  c.PullLocked(false);
  c.timers.clear();
  for (int* fd : {&c.inotifyFd, &c.wake[0], &c.wake[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Clears any explicit signal line, so the query is built again from mode and level.
void CardSim::SetSignal(int mode, int level) {
  core_->Locked([&] {
    core_->card.signalMode = mode;
    core_->card.signalLevel = level;
    core_->card.signalLine.clear();
  });
}

// Family A maps to mode 1 and family B to mode 3, in either case; ('b', 15) gives the line
// "0,15,3". Any other letter returns false and leaves the signal unchanged.
bool CardSim::SetSignalFamily(char family, int level) {
  const char f = static_cast<char>(std::toupper(static_cast<unsigned char>(family)));
  if (f != 'A' && f != 'B') return false;
  SetSignal(f == 'A' ? 1 : 3, level);
  return true;
}

void CardSim::SetSignalLine(std::string line) {
  core_->Locked([&] { core_->card.signalLine = std::move(line); });
}

std::string CardSim::SignalLine() const {
  return core_->Locked([&] { return BuildSignalLine(core_->card); });
}

void CardSim::SetNumberLines(std::vector<std::string> lines) {
  core_->Locked([&] { core_->card.numberLines = std::move(lines); });
}

void CardSim::AddNumberLine(std::string line) {
  core_->Locked([&] { core_->card.numberLines.push_back(std::move(line)); });
}

// Sets echo on both ports; ATE commands later change it per port.
void CardSim::SetEcho(bool on) {
  core_->Locked([&] {
    for (auto& p : core_->ports) p.echo = on;
  });
}

void CardSim::SetEcho(SimPort port, bool on) {
  core_->Locked([&] { core_->Port(port).echo = on; });
}

bool CardSim::Echo(SimPort port) const {
  return core_->Locked([&] { return core_->Port(port).echo; });
}

void CardSim::SetReplyDelay(std::chrono::milliseconds delay) {
  core_->Locked([&] { core_->card.replyDelay = delay; });
}

void CardSim::SetSilent(bool on) {
  core_->Locked([&] { core_->card.silent = on; });
}

void CardSim::SetErrorReplies(bool on) {
  core_->Locked([&] { core_->card.errorReplies = on; });
}

std::optional<int> CardSim::LedState() const {
  return core_->Locked([&] { return core_->card.led; });
}

// Returns a copy taken under the lock.
CardState CardSim::State() const {
  return core_->Locked([&] { return core_->card; });
}

// An nth below 1 is treated as 1. The prefix is upper-cased to match Upper(text). A new fault
// replaces any fault already armed on that port.
void CardSim::FaultOnce(SimPort port, FaultKind kind, std::string prefix, int nth) {
  core_->Locked([&] {
    core_->Port(port).fault = detail::ArmedFault{kind, Upper(prefix), std::max(nth, 1)};
  });
}

void CardSim::ClearFault(SimPort port) {
  core_->Locked([&] { core_->Port(port).fault.reset(); });
}

bool CardSim::FaultArmed(SimPort port) const {
  return core_->Locked([&] { return core_->Port(port).fault.has_value(); });
}

bool CardSim::SendRaw(SimPort port, std::string bytes, bool beforeNextReply) {
  std::string note = EscapeBytes(bytes);
  return core_->QueueUnasked(port, std::move(bytes), std::move(note), beforeNextReply);
}

// Framed like a reply, so "RING" goes out as "\r\nRING\r\n" unasked.
bool CardSim::SendLine(SimPort port, std::string_view line) {
  return core_->QueueUnasked(port, Framed(line), EscapeBytes(line), false);
}

bool CardSim::SendGarbage(SimPort port, std::size_t count, bool beforeNextReply) {
  // rng is drawn from under the lock because the I/O thread draws from it in Noise.
  std::string bytes = core_->Locked([&] {
    std::uniform_int_distribution<int> printable(0x20, 0x7E);
    std::string out(count, ' ');
    for (char& c : out) c = static_cast<char>(printable(core_->rng));
    return out;
  });
  return core_->QueueUnasked(port, std::move(bytes),
                             "(" + std::to_string(count) + " garbage bytes)", beforeNextReply);
}

bool CardSim::SendFlood(SimPort port, std::size_t count, bool beforeNextReply) {
  // Builds the same pattern as a flood fault, cut to exactly count bytes.
  static constexpr std::string_view kLine = "+NOISE\r\n";
  std::string bytes;
  bytes.reserve(count + kLine.size());
  while (bytes.size() < count) bytes.append(kLine);
  bytes.resize(count);
  return core_->QueueUnasked(port, std::move(bytes),
                             "(flood of " + std::to_string(count) + " bytes)", beforeNextReply);
}

// Goes through Do because pulling closes descriptors the I/O thread polls.
bool CardSim::Pull() {
  bool ok = false;
  core_->Do([&] { ok = core_->PullLocked(true); });
  return ok;
}

bool CardSim::Plug(std::string* error) {
  bool ok = false;
  core_->Do([&] { ok = core_->PlugLocked(error); });
  return ok;
}

bool CardSim::Plugged() const {
  return core_->Locked([&] { return core_->plugged; });
}

bool CardSim::HoldBusy(SimPort port, HoldStyle style) {
  // Fails when the port is not open or already held. Pending notices are handled first, so the
  // notices our own open raises can be taken as ours.
  bool ok = false;
  core_->Do([&] {
    detail::SimCore& c = *core_;
    detail::PortState& p = c.Port(port);
    if (!p.live() || p.busy >= 0) return;
    c.HandleInotify();
    p.busy = OpenHeld(p.devicePath, style);
    p.busyStyle = style;
    // Refused: the open (if it got that far) was closed again at once.
    c.TakeOwnNotices(p, true, p.busy < 0);
    if (p.busy < 0) return;
    ok = true;
    c.Emit("* " + std::string(PortName(port)) + " busy (" + std::string(HoldStyleName(style)) +
           ")");
  });
  return ok;
}

bool CardSim::Release(SimPort port) {
  // Fails when the port is not held. Our close raises a close notice, which TakeOwnNotices takes
  // so that no close handler runs for it.
  bool ok = false;
  core_->Do([&] {
    detail::SimCore& c = *core_;
    detail::PortState& p = c.Port(port);
    if (p.busy < 0) return;
    c.HandleInotify();
    CloseHeld(p.busy, p.busyStyle);
    p.busy = -1;
    c.TakeOwnNotices(p, false, true);
    ok = true;
    c.Emit("* " + std::string(PortName(port)) + " released");
  });
  return ok;
}

bool CardSim::Busy(SimPort port) const {
  return core_->Locked([&] { return core_->Port(port).busy >= 0; });
}

std::string CardSim::LinkPath(SimPort port) const {
  return core_->Locked([&] { return core_->LinkPath(core_->Port(port)); });
}

std::string CardSim::DevicePath(SimPort port) const {
  return core_->Locked([&] { return core_->Port(port).devicePath; });
}

// Returns a copy of every record since the last ClearReceived.
std::vector<ReceivedCommand> CardSim::Received(SimPort port) const {
  return core_->Locked([&] { return core_->Port(port).received; });
}

void CardSim::ClearReceived() {
  // inSeparatorRun is reset as well, so separators arriving next are not attached to any record.
  core_->Locked([&] {
    for (auto& p : core_->ports) {
      p.received.clear();
      p.inSeparatorRun = false;
    }
  });
}

bool CardSim::WaitForCommands(SimPort port, std::size_t count,
                              std::chrono::milliseconds bound) const {
  detail::SimCore& c = *core_;
  std::unique_lock lock(c.mu);
  return c.changed.wait_for(lock, bound, [&] { return c.Port(port).received.size() >= count; });
}

void CardSim::SetCommandHandler(SimPort port, std::string command, Match match,
                                CommandHandler handler) {
  command = Upper(command);
  core_->Locked([&] {
    auto& handlers = core_->Port(port).handlers;
    for (auto& h : handlers) {
      if (h.command == command && h.match == match) {
        h.handler = std::move(handler);
        return;
      }
    }
    handlers.push_back({std::move(command), match, std::move(handler)});
  });
}

void CardSim::SetCloseHandler(SimPort port, PortEventHandler handler) {
  core_->Locked([&] { core_->Port(port).onClose = std::move(handler); });
}

// The action runs on the I/O thread with the state locked, so Locked and Do calls inside it run
// inline.
void CardSim::Schedule(std::chrono::milliseconds delay, std::function<void()> action) {
  core_->Locked([&] { core_->AddTimer(delay, std::move(action)); });
}

// The sink is called with the state locked, mostly from the I/O thread.
void CardSim::SetTranscriptSink(TranscriptSink sink) {
  core_->Locked([&] { core_->transcript = std::move(sink); });
}

std::string CardSim::Status() const {
  // Yields, for example, "plugged modem=vireomdm0->/dev/pts/5 echo=on ... signal=20,0,1 number=
  // delay=0 silent=off error=off led=-". A fault with an empty prefix is shown with "*" for the
  // prefix, followed by its remaining count.
  return core_->Locked([&] {
    const detail::SimCore& c = *core_;
    std::string s = c.plugged ? "plugged" : "pulled";
    for (const detail::PortState& p : c.ports) {
      if (!p.number) continue;
      s += " " + std::string(PortName(p.kind)) + "=" + p.linkName;
      if (p.live()) s += "->" + p.devicePath;
      s += std::string(" echo=") + (p.echo ? "on" : "off");
      if (p.busy >= 0) s += " busy";
    }
    s += " signal=" + BuildSignalLine(c.card);
    s += " number=";
    for (std::size_t i = 0; i < c.card.numberLines.size(); ++i) {
      s += (i ? "|" : "") + c.card.numberLines[i];
    }
    s += " delay=" + std::to_string(c.card.replyDelay.count());
    s += std::string(" silent=") + (c.card.silent ? "on" : "off");
    s += std::string(" error=") + (c.card.errorReplies ? "on" : "off");
    s += " led=" + (c.card.led ? std::to_string(*c.card.led) : std::string("-"));
    for (const detail::PortState& p : c.ports) {
      if (!p.fault) continue;
      s += " fault=" + std::string(PortName(p.kind)) + ":" +
           std::string(FaultKindName(p.fault->kind)) + ":" +
           (p.fault->prefix.empty() ? "*" : p.fault->prefix) + ":" + std::to_string(p.fault->left);
    }
    return s;
  });
}

}  // namespace vireo::cardsim
