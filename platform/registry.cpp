/*
 * Builds typed values: a Dword as four little-endian bytes, lowest first, and a String as its raw
 * text without terminator.
 */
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

}  // namespace vireo::platform
