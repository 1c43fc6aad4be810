#include "platform/linux/dialup/modem_dial_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/linux/dialup/modem_lines.h"
#include "platform/linux/dialup/ppp_link.h"

namespace vireo::platform::dialup {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kWriteBound{2000};
constexpr std::size_t kReadChunk = 4096;
constexpr short kPortFailed = POLLHUP | POLLERR | POLLNVAL;
// Sent over a counted line now and then, so that traffic crosses it both
// ways. Framed like a PPP frame, with no CR, LF or zero byte: it never reads
// as a command.
constexpr std::string_view kKeepAlive("\x7E\xFF\x7D\x23\xC0\x21\x7E", 7);
// How a modem reports the carrier lost in the middle of data: its result line
// "\r\nNO CARRIER\r\n".
constexpr std::string_view kInBandNoCarrier = "\nNO CARRIER\r";

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

// Watches the received bytes for the in-band NO CARRIER, also when it is
// split between reads.
class DropDetector {
 public:
  bool Feed(std::string_view bytes) {
    std::string window = tail_;
    window.append(bytes);
    const bool found = window.find(kInBandNoCarrier) != std::string::npos;
    const std::size_t keep = kInBandNoCarrier.size() - 1;
    tail_ = window.size() > keep ? window.substr(window.size() - keep) : window;
    return found;
  }

 private:
  std::string tail_;
};

milliseconds Until(Clock::time_point deadline) {
  return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - Clock::now()));
}

}  // namespace

struct ModemDialService::Call {
  ~Call() {
    if (wake >= 0) ::close(wake);
  }

  RasDialParams params;
  DialNotifier notifier;
  RasEntry entry;
  uint32_t entryResult = 0;
  uint32_t startError = 0;
  ConnHandle handle = 0;
  int wake = -1;  // eventfd: a hang-up wakes the thread at once
  std::atomic<bool> hangUp{false};
  std::atomic<bool> gone{false};  // the registry's files are removed
  std::atomic<bool> finished{false};
  std::thread thread;

  std::mutex mu;
  ConnectionRecord record;  // guarded by mu; written by the call's thread only

  // The call's thread only.
  Clock::time_point lastRequestCheck{};
  ConnectionRecord published;
};

struct ModemDialService::LinkEnd {
  bool up = false;     // the line had reached RASCS_Connected
  uint32_t error = 0;  // 0: hung up; otherwise why it ended
};

ModemDialService::ModemDialService(Phonebook& phonebook, DeviceSource& devices,
                                   const std::string& runtimeDir, ModemDialOptions options)
    : phonebook_(phonebook),
      devices_(devices),
      registry_(runtimeDir),
      options_(std::move(options)),
      serial_(std::string()) {}

ModemDialService::~ModemDialService() {
  closing_ = true;
  std::vector<std::shared_ptr<Call>> all;
  {
    std::lock_guard lock(mu_);
    all = calls_;
  }
  for (const auto& call : all) {
    call->hangUp = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(call->wake, &one, sizeof one);
  }
  for (const auto& call : all) {
    if (call->thread.joinable()) call->thread.join();
  }
}

bool ModemDialService::PppAvailable() const {
  return PppDaemonCanRun(options_.ppp.daemon, options_.pppDeviceNode);
}

// --- Operations ---

uint32_t ModemDialService::Dial(const RasDialParams& params, DialNotifier notifier,
                                ConnHandle& handle) {
  ReapFinished();
  auto call = std::make_shared<Call>();
  call->params = params;
  call->notifier = std::move(notifier);
  call->entry.dwSize = kRasEntrySize;
  uint32_t size = kRasEntrySize;
  // An empty name would read as the properties of a new entry.
  call->entryResult = params.szEntryName.empty() ? ERROR_CANNOT_FIND_PHONEBOOK_ENTRY
                                                 : phonebook_.GetEntryProperties(
                                                       "", params.szEntryName, &call->entry, &size);

  ConnectionRecord& record = call->record;
  record.entryName = params.szEntryName;
  if (call->entryResult == ERROR_SUCCESS) {
    record.deviceType = call->entry.szDeviceType;
    record.deviceName = call->entry.szDeviceName;
  }
  record.state = RASCS_OpenPort;
  call->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (call->wake < 0 || registry_.Create(record) == 0) {
    record.handle = 0;
    call->startError = ERROR_GEN_FAILURE;
  }
  call->handle = record.handle;
  call->published = record;
  handle = call->handle;

  std::lock_guard lock(mu_);
  try {
    call->thread = std::thread([this, call] { RunCall(*call); });
  } catch (const std::system_error&) {
    registry_.Remove(call->handle);
    handle = 0;
    return ERROR_GEN_FAILURE;
  }
  calls_.push_back(call);
  return call->startError;
}

uint32_t ModemDialService::GetConnectStatus(ConnHandle handle, ConnectionStatus& status) {
  const ConnectionRegistry::Lookup found = Lookup(handle);
  if (found.found == ConnectionRegistry::Found::Missing) return ERROR_INVALID_HANDLE;
  status.szDeviceType = found.record.deviceType;
  status.szDeviceName = found.record.deviceName;
  if (found.found == ConnectionRegistry::Found::OwnerGone) {
    status.rasconnstate = RASCS_Disconnected;
    status.dwError = ERROR_DISCONNECTION;
  } else if (found.hangUpRequested) {
    status.rasconnstate = RASCS_Disconnected;
    status.dwError = ERROR_SUCCESS;
  } else {
    status.rasconnstate = found.record.state;
    status.dwError = found.record.error;
  }
  return ERROR_SUCCESS;
}

uint32_t ModemDialService::GetConnectionStatistics(ConnHandle handle, ConnectionStatistics& stats) {
  const ConnectionRegistry::Lookup found = Lookup(handle);
  if (found.found == ConnectionRegistry::Found::Missing) return ERROR_INVALID_HANDLE;
  if (found.found == ConnectionRegistry::Found::OwnerGone) return ERROR_NO_CONNECTION;
  const ConnectionRecord& r = found.record;
  stats = {};
  if (r.connectedAtMs == 0) return ERROR_SUCCESS;  // not up yet
  // The service's counters are 32 bits wide and wrap.
  stats.dwBytesXmited = static_cast<uint32_t>(r.bytesSent);
  stats.dwBytesRcved = static_cast<uint32_t>(r.bytesReceived);
  const std::int64_t end = r.endedAtMs != 0 ? r.endedAtMs : BootClockMs();
  stats.dwConnectDuration = static_cast<uint32_t>(std::max<std::int64_t>(0, end - r.connectedAtMs));
  return ERROR_SUCCESS;
}

uint32_t ModemDialService::HangUp(ConnHandle handle) {
  if (handle == 0) return ERROR_INVALID_HANDLE;
  if (std::shared_ptr<Call> own = FindOwn(handle)) {
    own->hangUp = true;
    // The request file too, so that other processes stop listing it now.
    registry_.RequestHangUp(handle);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(own->wake, &one, sizeof one);
    return ERROR_SUCCESS;
  }
  return registry_.RequestHangUp(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

uint32_t ModemDialService::EnumConnections(std::vector<ActiveConnection>& connections) {
  connections.clear();
  std::optional<std::vector<ConnectionRecord>> active = registry_.ListActive();
  if (!active) return ERROR_ACCESS_DENIED;
  for (ConnectionRecord& r : *active) {
    if (std::shared_ptr<Call> own = FindOwn(r.handle); own && own->hangUp) continue;
    connections.push_back(
        {r.handle, std::move(r.entryName), std::move(r.deviceType), std::move(r.deviceName)});
  }
  return ERROR_SUCCESS;
}

std::shared_ptr<ModemDialService::Call> ModemDialService::FindOwn(ConnHandle handle) {
  if (handle == 0) return nullptr;
  std::lock_guard lock(mu_);
  for (const auto& call : calls_) {
    if (call->handle == handle && !call->gone) return call;
  }
  return nullptr;
}

ConnectionRegistry::Lookup ModemDialService::Lookup(ConnHandle handle) {
  // This process's own connections are read from memory, where the counters
  // are current; the registry has them as of the last publication.
  if (std::shared_ptr<Call> own = FindOwn(handle)) {
    ConnectionRegistry::Lookup result;
    result.found = ConnectionRegistry::Found::Live;
    {
      std::lock_guard lock(own->mu);
      result.record = own->record;
    }
    result.hangUpRequested = own->hangUp || registry_.HangUpRequested(handle);
    return result;
  }
  return registry_.Read(handle);
}

void ModemDialService::ReapFinished() {
  std::vector<std::shared_ptr<Call>> done;
  {
    std::lock_guard lock(mu_);
    auto finished = std::stable_partition(calls_.begin(), calls_.end(),
                                          [](const auto& call) { return !call->finished; });
    done.assign(finished, calls_.end());
    calls_.erase(finished, calls_.end());
  }
  for (const auto& call : done) {
    if (call->thread.joinable()) call->thread.join();
  }
}

// --- The dial's thread ---

void ModemDialService::RunCall(Call& call) {
  int fd = -1;
  std::string leftover;
  uint32_t failure = call.startError != 0 ? call.startError : DialModem(call, fd, leftover);
  LinkEnd end;
  if (failure == ERROR_SUCCESS) {
    SetState(call, RASCS_DeviceConnected);
    Notify(call, RASCS_DeviceConnected, ERROR_SUCCESS);
    end = PppAvailable() ? PppLink(call, fd) : CountedLink(call, fd, std::move(leftover));
    if (!end.up) failure = end.error;
  }
  // Closing the port is the modem's hang-up (it drops DTR; a simulated
  // card ends the call when its port is let go).
  if (fd >= 0) serial_.Close(fd);
  if (failure == ERROR_SUCCESS && end.error != ERROR_SUCCESS) {
    // The line dropped: readable as disconnected for a while, for whoever
    // watches it, unless someone hangs it up first.
    SetState(call, RASCS_Disconnected, end.error);
    Linger(call);
  }
  uint32_t lastState = RASCS_OpenPort;
  {
    std::lock_guard lock(call.mu);
    lastState = call.record.state;
  }
  // This process stops reading the call from memory before its files go, so
  // that once another process sees the connection gone (vireo-dial's hang-up
  // waits for that), this one does too.
  call.gone = true;
  registry_.Remove(call.handle);
  if (failure != ERROR_SUCCESS) Notify(call, lastState, failure);
  call.finished = true;
}

uint32_t ModemDialService::DialModem(Call& call, int& fd, std::string& leftover) {
  Notify(call, RASCS_OpenPort, ERROR_SUCCESS);
  if (HangUpAsked(call)) return ERROR_USER_DISCONNECTION;
  if (call.entryResult != ERROR_SUCCESS) return call.entryResult;
  const RasEntry& entry = call.entry;
  if (!IsDialableNumber(entry.szLocalPhoneNumber)) return ERROR_INVALID_PARAMETER;

  std::string port;
  if (!entry.szDeviceName.empty()) {
    if (std::optional<std::vector<DialDevice>> devices = devices_.ListDevices()) {
      for (const DialDevice& d : *devices) {
        if (d.name == entry.szDeviceName && EqualsIgnoreCase(d.type, entry.szDeviceType) &&
            !d.port.empty()) {
          port = d.port;
          break;
        }
      }
    }
  }
  if (port.empty()) return ERROR_PORT_NOT_AVAILABLE;
  if (uint32_t error = OpenPort(call, port, fd)) return error;
  SetState(call, RASCS_PortOpened);
  Notify(call, RASCS_PortOpened, ERROR_SUCCESS);

  serial_.PurgeInput(fd);
  if (uint32_t error = Command(call, fd, "ATE0V1Q0\r", false, nullptr)) return error;
  SetState(call, RASCS_ConnectDevice);
  Notify(call, RASCS_ConnectDevice, ERROR_SUCCESS);
  return Command(call, fd, "ATD" + entry.szLocalPhoneNumber + "\r", true, &leftover);
}

uint32_t ModemDialService::OpenPort(Call& call, const std::string& path, int& fd) {
  const auto deadline = Clock::now() + options_.busyRetry;
  const PortSettings settings;  // 115200 8N1
  for (;;) {
    fd = serial_.Open(path, settings);
    if (fd >= 0) break;
    // A file, a FIFO, a directory or /dev/null where the port should be is
    // no port in use: waiting will not make it one.
    if (errno == ENOTTY || errno == EISDIR) return ERROR_DEVICE_DOES_NOT_EXIST;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return ERROR_PORT_NOT_AVAILABLE;
    if (HangUpAsked(call)) return ERROR_USER_DISCONNECTION;
    if (Clock::now() >= deadline) return ERROR_PORT_ALREADY_OPEN;
    WaitPort(call, -1, std::min(Until(deadline), milliseconds(100)));
  }
  // Closing the port then drops DTR, which hangs a real modem up.
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    t.c_cflag |= HUPCL;
    ::tcsetattr(fd, TCSANOW, &t);
  }
  return ERROR_SUCCESS;
}

// Reads what is waiting on the port into `into`; false when the port failed.
static bool Drain(PosixSerialPorts& serial, int fd, std::string& into) {
  for (;;) {
    std::optional<std::string> chunk = serial.Read(fd, kReadChunk);
    if (!chunk) return false;
    if (chunk->empty()) return true;
    into.append(*chunk);
  }
}

uint32_t ModemDialService::Command(Call& call, int fd, const std::string& command, bool dialling,
                                   std::string* leftover) {
  if (HangUpAsked(call)) return ERROR_USER_DISCONNECTION;
  if (serial_.Write(fd, command, kWriteBound.count()) != WriteResult::Done) {
    return ERROR_HARDWARE_FAILURE;
  }
  const auto deadline = Clock::now() + (dialling ? options_.connectTimeout : options_.replyTimeout);
  ModemLineReader lines;
  for (;;) {
    if (HangUpAsked(call)) return ERROR_USER_DISCONNECTION;
    if (Clock::now() >= deadline) {
      if (!dialling) return ERROR_PORT_OR_DEVICE;
      serial_.Write(fd, "\r", kWriteBound.count());  // any character stops a modem's dialling
      return ERROR_NO_ANSWER;
    }
    const short events = WaitPort(call, fd, Until(deadline));
    if (events == 0) continue;
    std::string bytes;
    const bool ok = Drain(serial_, fd, bytes);
    if (!ok || (bytes.empty() && (events & kPortFailed))) return ERROR_HARDWARE_FAILURE;
    lines.Append(bytes);
    while (std::optional<std::string> line = lines.Next()) {
      const std::string result = Upper(*line);
      if (result == "OK") {
        if (!dialling) return ERROR_SUCCESS;
      } else if (result.starts_with("CONNECT")) {
        if (dialling) {
          *leftover = lines.Rest();
          return ERROR_SUCCESS;
        }
      } else if (result == "ERROR") {
        return ERROR_FROM_DEVICE;
      } else if (result == "BUSY") {
        return ERROR_LINE_BUSY;
      } else if (result == "NO CARRIER") {
        return ERROR_NO_CARRIER;
      } else if (result == "NO DIALTONE" || result == "NO DIAL TONE") {
        return ERROR_NO_DIALTONE;
      } else if (result == "NO ANSWER") {
        return ERROR_NO_ANSWER;
      }
      // Anything else (the command's echo, a report the card sends unasked)
      // is not a result.
    }
  }
}

ModemDialService::LinkEnd ModemDialService::CountedLink(Call& call, int fd, std::string leftover) {
  const std::int64_t connectedAt = BootClockMs();
  Change(call, [&](ConnectionRecord& r) {
    r.state = RASCS_Connected;
    r.connectedAtMs = connectedAt;
    r.bytesReceived = leftover.size();
  });
  Notify(call, RASCS_Connected, ERROR_SUCCESS);

  DropDetector drop;
  if (drop.Feed(leftover)) return {true, ERROR_DISCONNECTION};
  const bool keepAlive = options_.keepAliveInterval.count() > 0;
  auto nextPublish = Clock::now() + options_.publishInterval;
  auto nextKeepAlive =
      keepAlive ? Clock::now() + options_.keepAliveInterval : Clock::time_point::max();
  for (;;) {
    if (HangUpAsked(call)) return {true, ERROR_SUCCESS};
    const auto now = Clock::now();
    if (now >= nextKeepAlive) {
      const ssize_t n = ::write(fd, kKeepAlive.data(), kKeepAlive.size());
      if (n > 0) {
        std::lock_guard lock(call.mu);
        call.record.bytesSent += static_cast<std::uint64_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return {true, ERROR_DISCONNECTION};
      }
      nextKeepAlive = now + options_.keepAliveInterval;
    }
    if (now >= nextPublish) {
      Publish(call);
      nextPublish = now + options_.publishInterval;
    }
    const short events = WaitPort(call, fd, Until(std::min(nextPublish, nextKeepAlive)));
    if (events == 0) continue;
    std::string bytes;
    const bool ok = Drain(serial_, fd, bytes);
    if (!bytes.empty()) {
      std::lock_guard lock(call.mu);
      call.record.bytesReceived += bytes.size();
    }
    if (drop.Feed(bytes)) return {true, ERROR_DISCONNECTION};
    // The card pulled: the port reports a hang-up or fails.
    if (!ok || (bytes.empty() && (events & kPortFailed))) return {true, ERROR_DISCONNECTION};
  }
}

ModemDialService::LinkEnd ModemDialService::PppLink(Call& call, int fd) {
  PppLinkSettings settings = options_.ppp;
  struct stat st;
  if (settings.peersName.empty() && !options_.pppPeersFile.empty() &&
      ::stat(options_.pppPeersFile.c_str(), &st) == 0) {
    settings.peersName = options_.pppPeersFile.substr(options_.pppPeersFile.rfind('/') + 1);
  }
  settings.unit = FreePppUnit();
  settings.passwordFd = 3;
  const std::string interface = "ppp" + std::to_string(settings.unit);
  std::unique_ptr<PppDaemon> daemon =
      PppDaemon::Start(BuildPppArguments(call.entry, call.params, settings), fd,
                       settings.passwordFd, call.params.szPassword);
  if (!daemon) return {false, ERROR_PPP_TIMEOUT};
  SetState(call, RASCS_Authenticate);
  Notify(call, RASCS_Authenticate, ERROR_SUCCESS);

  const auto deadline = Clock::now() + options_.pppUpTimeout;
  while (!InterfaceUp(interface)) {
    if (HangUpAsked(call)) return {false, ERROR_USER_DISCONNECTION};  // ~PppDaemon stops it
    if (std::optional<int> status = daemon->Exited()) return {false, PppExitError(*status)};
    if (Clock::now() >= deadline) return {false, ERROR_PPP_TIMEOUT};
    WaitPort(call, -1, options_.requestPoll);
  }
  SetState(call, RASCS_Authenticated);
  Notify(call, RASCS_Authenticated, ERROR_SUCCESS);
  const std::int64_t connectedAt = BootClockMs();
  Change(call, [&](ConnectionRecord& r) {
    r.state = RASCS_Connected;
    r.connectedAtMs = connectedAt;
  });
  Notify(call, RASCS_Connected, ERROR_SUCCESS);

  auto nextPublish = Clock::now() + options_.publishInterval;
  for (;;) {
    if (HangUpAsked(call)) return {true, ERROR_SUCCESS};
    if (daemon->Exited()) return {true, ERROR_DISCONNECTION};
    if (auto counters = InterfaceCounters(interface)) {
      std::lock_guard lock(call.mu);
      call.record.bytesSent = counters->first;
      call.record.bytesReceived = counters->second;
    }
    if (Clock::now() >= nextPublish) {
      Publish(call);
      nextPublish = Clock::now() + options_.publishInterval;
    }
    WaitPort(call, -1, options_.requestPoll);
  }
}

void ModemDialService::Linger(Call& call) {
  const auto deadline = Clock::now() + options_.droppedLinger;
  while (!HangUpAsked(call) && Clock::now() < deadline) WaitPort(call, -1, Until(deadline));
}

bool ModemDialService::HangUpAsked(Call& call) {
  if (call.hangUp) return true;
  const auto now = Clock::now();
  if (now - call.lastRequestCheck >= options_.requestPoll) {
    call.lastRequestCheck = now;
    if (registry_.HangUpRequested(call.handle)) call.hangUp = true;
  }
  return call.hangUp;
}

void ModemDialService::SetState(Call& call, uint32_t state, uint32_t error) {
  const std::int64_t now = BootClockMs();
  Change(call, [&](ConnectionRecord& r) {
    r.state = state;
    r.error = error;
    if (state == RASCS_Disconnected && r.connectedAtMs != 0) r.endedAtMs = now;
  });
}

// The shared record and this process's copy change as one: the copy's lock
// is held while the shared record is written, so no reader, here or in
// another process, sees the new state while the other view still has the
// old one (a vireo-dial stopped just as its line came up would otherwise
// miss that it was up).
void ModemDialService::Change(Call& call, const std::function<void(ConnectionRecord&)>& change) {
  std::lock_guard lock(call.mu);
  ConnectionRecord next = call.record;
  change(next);
  if (call.handle != 0 && registry_.Write(next)) call.published = next;
  call.record = next;
}

void ModemDialService::Publish(Call& call) {
  if (call.handle == 0) return;
  ConnectionRecord now;
  {
    std::lock_guard lock(call.mu);
    now = call.record;
  }
  if (now == call.published) return;
  // A failed write leaves the last record; the next publication tries again.
  if (registry_.Write(now)) call.published = now;
}

void ModemDialService::Notify(Call& call, uint32_t state, uint32_t error) {
  if (closing_ || !call.notifier) return;
  try {
    call.notifier(WM_RASDIALEVENT, state, error);
  } catch (...) {
    // The notifier is the caller's; nothing it throws may end our thread.
  }
}

short ModemDialService::WaitPort(Call& call, int fd, milliseconds timeout) {
  timeout = std::clamp(timeout, milliseconds(0), options_.requestPoll);
  pollfd fds[2] = {{call.wake, POLLIN, 0}, {fd, POLLIN, 0}};
  const int n = ::poll(fds, fd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
  if (n <= 0) return 0;
  if (fds[0].revents & POLLIN) {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t r = ::read(call.wake, &value, sizeof value);
  }
  return fd >= 0 ? fds[1].revents : 0;
}

}  // namespace vireo::platform::dialup
