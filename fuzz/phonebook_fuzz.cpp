// Fuzzes the phonebook and credentials file parser: it must never crash on
// any input, and whatever it accepts must be written back so that it reads
// as the very same entries (nothing in a file we rewrite may be lost or
// changed).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dialup/phonebook_text.h"

using namespace vireo::platform::dialup;

namespace {

template <typename Parse, typename Format>
void CheckRoundTrip(std::string_view text, Parse parse, Format format) {
  auto parsed = parse(text);
  if (!parsed) return;
  const std::string written = format(*parsed);
  auto again = parse(written);
  if (!again || *again != *parsed) __builtin_trap();
  if (format(*again) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip(text, ParsePhonebookText, FormatPhonebookText);
  CheckRoundTrip(text, ParseCredentialsText, FormatCredentialsText);
  if (UnescapeIniText(EscapeIniText(text)) != text) __builtin_trap();
  return 0;
}
