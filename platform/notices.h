// The system's notices to a window, as the window framework delivers them:
// device arrival and removal in the device map, power, console session and
// the end of the session. Their values keep those of the notices the
// programs were written against.
#pragma once

#include <cstdint>

namespace vireo::platform {

inline constexpr unsigned WM_QUERYENDSESSION = 0x0011;
inline constexpr unsigned WM_DEVICECHANGE = 0x0219;
inline constexpr unsigned WM_POWERBROADCAST = 0x0218;
inline constexpr unsigned WM_WTSSESSION_CHANGE = 0x02B1;

// wParam of WM_DEVICECHANGE; the payload is the device-map entry's name.
inline constexpr unsigned DBT_DEVICEARRIVAL = 0x8000;
inline constexpr unsigned DBT_DEVICEREMOVECOMPLETE = 0x8004;

// wParam of WM_POWERBROADCAST.
inline constexpr std::uintptr_t PBT_APMQUERYSUSPEND = 0x0;
inline constexpr std::uintptr_t PBT_APMQUERYSTANDBY = 0x1;
inline constexpr std::uintptr_t PBT_APMSUSPEND = 0x4;
inline constexpr std::uintptr_t PBT_APMSTANDBY = 0x5;
inline constexpr std::uintptr_t PBT_APMRESUMEAUTOMATIC = 0x12;

// wParam of WM_WTSSESSION_CHANGE.
inline constexpr std::uintptr_t WTS_CONSOLE_CONNECT = 0x1;
inline constexpr std::uintptr_t WTS_CONSOLE_DISCONNECT = 0x2;

}  // namespace vireo::platform
