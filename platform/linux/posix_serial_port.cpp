#include "platform/linux/posix_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace vireo::platform {

std::string DeviceMapDir() {
  const char* dir = std::getenv("VIREO_DEVICE_MAP");
  return dir && *dir ? std::string(dir) : std::string(kDefaultDeviceMapDir);
}

namespace {

speed_t SpeedCode(int bitsPerSecond) {
  static constexpr std::pair<int, speed_t> kSpeeds[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
      {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const auto& [bps, code] : kSpeeds) {
    if (bps == bitsPerSecond) return code;
  }
  return B0;
}

bool CharSize(int dataBits, tcflag_t& size) {
  switch (dataBits) {
    case 5:
      size = CS5;
      return true;
    case 6:
      size = CS6;
      return true;
    case 7:
      size = CS7;
      return true;
    case 8:
      size = CS8;
      return true;
    default:
      return false;
  }
}

// Line settings as the card's channel gives them: parity 0 none, 1 odd,
// 2 even; stop bits 0 one, 2 two (one and a half has no termios form).
bool ApplySettings(int fd, const PortSettings& settings) {
  const speed_t speed = SpeedCode(settings.speed);
  tcflag_t size = 0;
  if (speed == B0 || !CharSize(settings.dataBits, size)) return false;
  if (settings.parity < 0 || settings.parity > 2) return false;
  if (settings.stopBits != 0 && settings.stopBits != 2) return false;

  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  // Raw mode clears the software flow control; the driver's choice stands.
  const tcflag_t softFlow = t.c_iflag & (IXON | IXOFF | IXANY);
  cfmakeraw(&t);
  t.c_iflag |= softFlow;
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag = (t.c_cflag & ~CSIZE) | size;
  t.c_cflag &= ~(PARENB | PARODD);
  if (settings.parity == 1) t.c_cflag |= PARENB | PARODD;
  if (settings.parity == 2) t.c_cflag |= PARENB;
  if (settings.stopBits == 2) {
    t.c_cflag |= CSTOPB;
  } else {
    t.c_cflag &= ~CSTOPB;
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;

  // tcsetattr succeeds when any part was taken; the line settings must all be.
  termios now{};
  if (tcgetattr(fd, &now) != 0) return false;
  const tcflag_t line = CSIZE | PARENB | PARODD | CSTOPB;
  return cfgetospeed(&now) == speed && (now.c_cflag & line) == (t.c_cflag & line);
}

}  // namespace

PosixSerialPorts::PosixSerialPorts() : PosixSerialPorts(DeviceMapDir()) {}

PosixSerialPorts::PosixSerialPorts(std::string mapDir) : mapDir_(std::move(mapDir)) {}

namespace {

// What a port was like before we took it, by descriptor: given back at close,
// so a terminal we were handed by mistake is not left raw and silent.
struct HeldPort {
  termios before{};
  bool haveBefore = false;
};

std::mutex heldMutex;
std::map<int, HeldPort>& HeldPorts() {
  static std::map<int, HeldPort> held;
  return held;
}

bool HeldExclusivelyByOthers(int fd) {
  int exclusive = 0;
  // A kernel without TIOCGEXCL cannot tell; flock and TIOCEXCL still guard.
  return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

int Refuse(int fd, int error) {
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int PosixSerialPorts::OpenExclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) return Refuse(fd, ENOTTY);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Refuse(fd, EBUSY);
  // Someone who holds the tty with TIOCEXCL alone does not take our lock, and
  // root's open goes through their exclusive mode: ask the tty itself.
  if (HeldExclusivelyByOthers(fd)) return Refuse(fd, EBUSY);
  HeldPort held;
  held.haveBefore = tcgetattr(fd, &held.before) == 0;
  if (ioctl(fd, TIOCEXCL) != 0) return Refuse(fd, EBUSY);
  std::lock_guard lock(heldMutex);
  HeldPorts()[fd] = held;
  return fd;
}

bool PosixSerialPorts::CloseExclusive(int fd) {
  if (fd < 0) return false;
  std::optional<HeldPort> held;
  {
    std::lock_guard lock(heldMutex);
    if (auto it = HeldPorts().find(fd); it != HeldPorts().end()) {
      held = it->second;
      HeldPorts().erase(it);
    }
  }
  if (held) {
    if (held->haveBefore) {
      // The hang-up on close asked for by the current settings still counts.
      termios now{};
      termios restore = held->before;
      if (tcgetattr(fd, &now) == 0)
        restore.c_cflag = (restore.c_cflag & ~HUPCL) | (now.c_cflag & HUPCL);
      tcsetattr(fd, TCSANOW, &restore);  // fails harmlessly on a tty that has hung up
    }
    ioctl(fd, TIOCNXCL);  // only the exclusive mode this open set
  }
  return ::close(fd) == 0;
}

std::optional<std::string> PosixSerialPorts::LookupDevice(std::string_view entry) {
  if (entry.empty() || entry == "." || entry == ".." || entry.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string path = mapDir_ + "/" + std::string(entry);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;  // also a link to nothing
  return path;
}

int PosixSerialPorts::Open(const std::string& path, const PortSettings& settings) {
  const int fd = OpenExclusive(path);
  if (fd < 0) return -1;
  if (!ApplySettings(fd, settings)) {
    CloseExclusive(fd);
    return -1;
  }
  return fd;
}

bool PosixSerialPorts::PurgeInput(int fd) { return tcflush(fd, TCIFLUSH) == 0; }

WriteResult PosixSerialPorts::Write(int fd, std::string_view bytes, Millis boundMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return WriteResult::Failed;
    // The output buffer is full: wait for room, within the bound.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return WriteResult::TimedOut;
    pollfd p{fd, POLLOUT, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return WriteResult::Failed;
    if (r == 0) return WriteResult::TimedOut;
    if ((p.revents & (POLLERR | POLLNVAL)) || (p.revents & (POLLHUP | POLLOUT)) == POLLHUP) {
      return WriteResult::Failed;
    }
  }
  return WriteResult::Done;
}

std::optional<std::size_t> PosixSerialPorts::BytesWaiting(int fd) {
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) != 0 || n < 0) return std::nullopt;
  return static_cast<std::size_t>(n);
}

std::optional<std::string> PosixSerialPorts::Read(int fd, std::size_t count) {
  std::string bytes(count, '\0');
  while (true) {
    const ssize_t n = ::read(fd, bytes.data(), count);
    if (n >= 0) {
      bytes.resize(static_cast<std::size_t>(n));
      return bytes;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::string();
    return std::nullopt;
  }
}

bool PosixSerialPorts::Close(int fd) { return CloseExclusive(fd); }

}  // namespace vireo::platform
