// The card's serial ports as the operating system gives them: the device map
// that names them and the port operations of the serial channel.
//
// PosixSerialPorts (platform/posix_serial_port.h) implements this on termios
// and a device-map directory; tests of the channel logic hand in a fake.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/message_loop.h"

namespace vireo::platform {

// Line settings and time-outs of an open port, in the units the card's
// channel has always used.
struct PortSettings {
  int speed = 115200;
  int dataBits = 8;
  int parity = 0;    // 0 = none
  int stopBits = 0;  // 0 = one stop bit
  int readIntervalMs = 10;
  int readTotalMultiplierMs = 0;
  int readTotalConstantMs = 10;
  int writeTotalMultiplierMs = 100;  // per byte
  int writeTotalConstantMs = 10;
};

enum class WriteResult { Done, TimedOut, Failed };

class SerialPorts {
 public:
  virtual ~SerialPorts() = default;

  // The device path published in the device map under `entry`
  // ("vireomdm0" … "vireomdm254", "vireodiag0" …), or nullopt when the map or
  // the entry does not exist.
  virtual std::optional<std::string> LookupDevice(std::string_view entry) = 0;

  // Opens a port exclusively with the given settings. Returns a descriptor
  // (>= 0), or -1 when the port does not exist, is held by anyone else (this
  // or another process), or rejects the settings.
  virtual int Open(const std::string& path, const PortSettings& settings) = 0;
  // Discards received bytes not yet read.
  virtual bool PurgeInput(int fd) = 0;
  // Writes all bytes, giving up after `boundMs`.
  virtual WriteResult Write(int fd, std::string_view bytes, Millis boundMs) = 0;
  // Bytes waiting to be read; nullopt when the port is gone or closed.
  virtual std::optional<std::size_t> BytesWaiting(int fd) = 0;
  // Reads up to `count` already-waiting bytes; nullopt on failure.
  virtual std::optional<std::string> Read(int fd, std::size_t count) = 0;
  virtual bool Close(int fd) = 0;
};

}  // namespace vireo::platform
