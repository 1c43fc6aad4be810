/*
 * Turns a stored registry value into a flag number, reading its raw bytes whatever type the value
 * declares.
 */
#include "common/settings.h"

namespace vireo {

std::optional<uint32_t> ReadFlagDword(platform::Registry& registry, std::string_view keyPath,
                                      std::string_view name) {
  std::optional<platform::RegValue> value = registry.ReadValue(keyPath, name);
  if (!value || value->data.size() > kFlagBufferBytes) return std::nullopt;
  uint32_t result = 0;
  // The bytes are read little-endian, so bytes 05 01 give 0x0105.
  for (std::size_t i = 0; i < 4 && i < value->data.size(); ++i) {
    result |= static_cast<uint32_t>(static_cast<unsigned char>(value->data[i])) << (8 * i);
  }
  return result;
}

}  // namespace vireo
