// A fixed list of dial-up devices, for tests.
#pragma once

#include <optional>
#include <vector>

#include "platform/dialup/devices.h"

namespace vireo::platform::dialup {

// Listings number `failFrom` and later fail (0 = all of them; -1 = none).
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
