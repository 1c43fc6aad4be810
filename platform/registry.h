// The per-user settings store: a tree of keys holding typed values, in the
// manner of the per-user registry the programs were designed for.
//
// Key paths are backslash-separated ("SOFTWARE\Company\Program"). Key path
// components and value names compare without regard to
// ASCII letter case and keep the spelling under which they were first
// created; trailing backslashes are ignored. A path with an empty component
// ("A\\B", "\A") or an empty path names no key. The Run key (kRunKey) always
// exists, as it does on every user's registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireo::platform {

enum class RegType : uint32_t { String = 1, Binary = 3, Dword = 4 };

struct RegValue {
  RegType type = RegType::Binary;
  // Raw bytes. Dword: 4 bytes little-endian. String: UTF-8, no terminator.
  std::string data;

  static RegValue Dword(uint32_t value);
  static RegValue String(std::string_view text);

  friend bool operator==(const RegValue&, const RegValue&) = default;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // Whether the key can be opened.
  virtual bool KeyExists(std::string_view keyPath) = 0;
  // Creates the key and any missing levels above it; true if it exists
  // afterwards.
  virtual bool CreateKey(std::string_view keyPath) = 0;
  // nullopt when the key or the value is missing.
  virtual std::optional<RegValue> ReadValue(std::string_view keyPath, std::string_view name) = 0;
  // Creates or replaces a value of an existing key; false if the key does
  // not exist or the write fails.
  virtual bool WriteValue(std::string_view keyPath, std::string_view name,
                          const RegValue& value) = 0;
  // False when the key or the value is missing or the write fails.
  virtual bool DeleteValue(std::string_view keyPath, std::string_view name) = 0;
};

// The key whose values name the programs started at log-in.
inline constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\";

}  // namespace vireo::platform
