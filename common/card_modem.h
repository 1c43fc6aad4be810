// The card's modem as a dial-up device: listed once per modem port the device
// map names ("vireomdm0" … "vireomdm254", lowest first) as
// "Lumo Vireo Modem (vireomdmN)", type "modem", port = the mapped path.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/dialup/devices.h"
#include "platform/serial_port.h"

namespace vireo {

// Every name the card's modem is listed under begins with this; the profile
// store and the dialler recognise the card by it (letter case ignored over
// the prefix's length).
inline constexpr std::string_view kCardDeviceNamePrefix = "Lumo Vireo";

// True when `deviceName` begins with kCardDeviceNamePrefix, ignoring ASCII
// letter case.
bool HasCardDevicePrefix(std::string_view deviceName);

class CardModemSource : public platform::dialup::DeviceSource {
 public:
  // `ports` (its device map) must outlive the source.
  explicit CardModemSource(platform::SerialPorts& ports) : ports_(ports) {}
  std::optional<std::vector<platform::dialup::DialDevice>> ListDevices() override;

 private:
  platform::SerialPorts& ports_;
};

}  // namespace vireo
