// The dial-up devices the phonebook offers: the card's modem while the device
// map lists a modem port of the card, plus whatever a test adds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireo::platform {
class SerialPorts;
}

namespace vireo::platform::dialup {

// Every name the card's modem is listed under begins with this; the profile
// store and the dialler recognise the card by it (letter case ignored over
// the prefix's length).
inline constexpr std::string_view kCardDeviceNamePrefix = "Lumo Vireo";

// True when `deviceName` begins with kCardDeviceNamePrefix, ignoring ASCII
// letter case.
bool HasCardDevicePrefix(std::string_view deviceName);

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

// The card's modem, listed once per modem port the device map names
// ("vireomdm0" … "vireomdm254", lowest first) as
// "Lumo Vireo Modem (vireomdmN)", type "modem", port = the mapped path.
class CardModemSource : public DeviceSource {
 public:
  // `ports` (its device map) must outlive the source.
  explicit CardModemSource(SerialPorts& ports) : ports_(ports) {}

  std::optional<std::vector<DialDevice>> ListDevices() override;

 private:
  SerialPorts& ports_;
};

// A fixed list, for tests. Listings number `failFrom` and later fail (0 = all
// of them; -1 = none).
class DeviceList : public DeviceSource {
 public:
  std::vector<DialDevice> devices;
  int failFrom = -1;
  int listings = 0;

  std::optional<std::vector<DialDevice>> ListDevices() override {
    const int index = listings++;
    if (failFrom >= 0 && index >= failFrom) return std::nullopt;
    return devices;
  }
};

}  // namespace vireo::platform::dialup
