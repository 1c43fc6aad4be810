/*
 * Lists the card's modem ports as dial-up devices by probing each numbered modem entry of the
 * device map, and tells card device names by their prefix.
 */
#include "common/card_modem.h"

#include "base/ascii_text.h"
#include "common/card_device_names.h"
#include "platform/dialup/phonebook.h"

namespace vireo {

using namespace ::vireo::base;

bool HasCardDevicePrefix(std::string_view deviceName) {
  // A name shorter than the prefix fails before substr runs; only the prefix's length is compared,
  // so any tail passes.
  return deviceName.size() >= kCardDeviceNamePrefix.size() &&
         base::EqualsIgnoringAsciiCase(deviceName.substr(0, kCardDeviceNamePrefix.size()),
                                       kCardDeviceNamePrefix);
}

std::optional<std::vector<platform::dialup::DialDevice>> CardModemSource::ListDevices() {
  std::vector<platform::dialup::DialDevice> devices;
  // Numbers are probed in ascending order, so entries 7 and 3 come out as 3 then 7.
  for (int n = 0; n <= kMaxCardPortNumber; ++n) {
    const std::string entry = CardPortEntryName(kModemEntryPrefix, n);
    std::optional<std::string> port = ports_.LookupDevice(entry);
    if (!port) continue;
    devices.push_back({std::string(platform::dialup::RASDT_Modem),
                       std::string(kCardDeviceNamePrefix) + " Modem (" + entry + ")", *port});
  }
  return devices;
}

}  // namespace vireo
