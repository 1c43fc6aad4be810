// The dial-up devices the phonebook offers, from a source the program hands
// in (the card's modem while the device map lists its port; fixed lists in
// tests).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireo::platform::dialup {

struct DialDevice {
  std::string type;  // "modem"
  std::string name;
  std::string port;  // tty path, or empty
  friend bool operator==(const DialDevice&, const DialDevice&) = default;
};

class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  // The devices now present, in a stable order; nullopt when they cannot be
  // listed.
  virtual std::optional<std::vector<DialDevice>> ListDevices() = 0;
};

}  // namespace vireo::platform::dialup
