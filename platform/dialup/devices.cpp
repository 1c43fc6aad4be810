/*
 * Lists the card's modem ports as dial-up devices, and tests whether a device name starts with the
 * card's prefix. The source probes a fixed range of port names through its port lookup and makes a
 * modem record for each port it finds.
 */
#include "platform/dialup/devices.h"

#include "platform/dialup/phonebook.h"
#include "platform/serial_port.h"

namespace vireo::platform::dialup {
namespace {

constexpr int kModemPortCount = 255;  // vireomdm0 … vireomdm254

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool HasCardDevicePrefix(std::string_view deviceName) {
  // Letters are compared without regard to ASCII case, and any text may follow the prefix.
  if (deviceName.size() < kCardDeviceNamePrefix.size()) return false;
  for (std::size_t i = 0; i < kCardDeviceNamePrefix.size(); ++i) {
    if (AsciiLower(deviceName[i]) != AsciiLower(kCardDeviceNamePrefix[i])) return false;
  }
  return true;
}

std::optional<std::vector<DialDevice>> CardModemSource::ListDevices() {
  std::vector<DialDevice> devices;
  // Probes vireomdm0 to vireomdm254 in turn, which keeps the order stable. Absent ports are
  // skipped, and this code never returns nullopt.
  for (int n = 0; n < kModemPortCount; ++n) {
    const std::string entry = "vireomdm" + std::to_string(n);
    std::optional<std::string> port = ports_.LookupDevice(entry);
    if (!port) continue;
    devices.push_back({std::string(RASDT_Modem),
                       std::string(kCardDeviceNamePrefix) + " Modem (" + entry + ")", *port});
  }
  return devices;
}

}  // namespace vireo::platform::dialup
