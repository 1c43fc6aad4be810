// Where the utility keeps its per-user settings, and how the programs read a
// flag from there. VireoKup reads the utility's language from the same key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/registry.h"

namespace vireo {

inline constexpr std::string_view kSettingsKey = "SOFTWARE\\Halvern Corporation\\Vireo Utility";
// The auto-start value under the platform's Run key, and the desktop entry
// that mirrors it and starts the utility at log-in.
inline constexpr std::string_view kRunValueName = "Vireo Utility";
inline constexpr std::string_view kAutostartEntryFileName = "vireo-utility.desktop";
// The settings hive's folder under the user's configuration home.
inline constexpr std::string_view kSettingsFolder = "vireo";

inline constexpr std::string_view kLanguageValue = "LANGUAGE";
inline constexpr std::string_view kAutoRunValue = "AUTO_RUN";
inline constexpr std::string_view kMinStartValue = "MIN_START";
inline constexpr std::string_view kLedOnValue = "LED_ON";
inline constexpr std::string_view kConnectEntryValue = "CONNECT_ENTRY";

// Reads a flag value the way the programs do: as a DWORD into a zero-filled
// 500-byte buffer, without checking the value's type. nullopt when the value
// is missing or longer than the buffer; otherwise its first four bytes
// (zero-padded) read little-endian.
std::optional<uint32_t> ReadFlagDword(platform::Registry& registry, std::string_view keyPath,
                                      std::string_view name);

inline constexpr std::size_t kFlagBufferBytes = 500;

}  // namespace vireo
