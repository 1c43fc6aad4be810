// The card's serial ports on termios, and the device map as a directory of
// links to the card's ttys.
//
// The device map is the directory named by VIREO_DEVICE_MAP, /dev/vireo when
// that is unset or empty. Its entries vireomdmN / vireodiagN are links to the
// card's ttys (a udev rule makes them for the real card; the card simulator
// makes them for its pseudo-terminals).
//
// A port is held exclusively: every open takes flock(LOCK_EX|LOCK_NB) on the
// tty, which stops every other open of ours, the dial-up service's and the
// update program's, also when they run as root, and sets TIOCEXCL, which
// stops programs that do not take the lock (but not root). A tty that another
// program holds with TIOCEXCL alone is refused too, also by root (TIOCGEXCL).
// Only character devices that are ttys open at all, so a stray link to a
// file, a FIFO or /dev/null is never taken for a port.
//
// The exclusive mode of a tty can outlive the descriptor (a pseudo-terminal
// keeps it while its master is open), so a port is closed through
// CloseExclusive, which clears the mode this open set and gives the tty back
// its line settings as they were before the open.
#pragma once

#include <string>

#include "platform/serial_port.h"

namespace vireo::platform {

inline constexpr const char* kDefaultDeviceMapDir = "/dev/vireo";

// $VIREO_DEVICE_MAP, or /dev/vireo when it is unset or empty.
std::string DeviceMapDir();

class PosixSerialPorts : public SerialPorts {
 public:
  PosixSerialPorts();  // the device map of DeviceMapDir()
  explicit PosixSerialPorts(std::string mapDir);

  // Opens a tty read-write, non-blocking, without making it the controlling
  // terminal, and takes it exclusively (see above). Returns the descriptor,
  // or -1 when it does not open (errno ENOTTY: not a tty; EBUSY: someone
  // holds it; otherwise open's own).
  static int OpenExclusive(const std::string& path);
  // For a descriptor of OpenExclusive: restores the line settings found at
  // the open (keeping a hang-up on close asked for since) and ends the
  // exclusive hold, so the port opens again for everyone. Then closes the
  // descriptor; the lock goes with it.
  static bool CloseExclusive(int fd);

  const std::string& mapDir() const { return mapDir_; }

  std::optional<std::string> LookupDevice(std::string_view entry) override;
  // Raw mode (no translation, no echo), speed, data bits, parity and stop
  // bits from the settings; flow control as the driver has it. Reads never
  // block (VMIN = VTIME = 0): callers poll.
  int Open(const std::string& path, const PortSettings& settings) override;
  bool PurgeInput(int fd) override;
  WriteResult Write(int fd, std::string_view bytes, Millis boundMs) override;
  std::optional<std::size_t> BytesWaiting(int fd) override;
  std::optional<std::string> Read(int fd, std::size_t count) override;
  bool Close(int fd) override;

 private:
  std::string mapDir_;
};

}  // namespace vireo::platform
