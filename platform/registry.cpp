#include "platform/registry.h"

namespace vireo::platform {

RegValue RegValue::Dword(uint32_t value) {
  RegValue v;
  v.type = RegType::Dword;
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return v;
}

RegValue RegValue::String(std::string_view text) {
  RegValue v;
  v.type = RegType::String;
  v.data = std::string(text);
  return v;
}

std::optional<uint32_t> ReadFlagDword(Registry& registry, std::string_view keyPath,
                                      std::string_view name) {
  std::optional<RegValue> value = registry.ReadValue(keyPath, name);
  if (!value || value->data.size() > kFlagBufferBytes) return std::nullopt;
  uint32_t result = 0;
  for (std::size_t i = 0; i < 4 && i < value->data.size(); ++i) {
    result |= static_cast<uint32_t>(static_cast<unsigned char>(value->data[i])) << (8 * i);
  }
  return result;
}

}  // namespace vireo::platform
