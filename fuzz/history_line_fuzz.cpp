// ParseHistoryLine over arbitrary bytes, held to the reader's rules written
// plainly below, and to the quicker reading used for whole files. A line it
// accepts must also read back the same after being written again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "utility/history/history_line.h"

namespace {

using Fields = std::array<std::string, 6>;

void Check(bool ok) {
  if (!ok) std::abort();
}

Fields FieldsOf(const vireo::HistoryRecord& r) {
  return {std::string(r.profile),     std::string(r.start), std::string(r.end),
          std::string(r.connectTime), std::string(r.sent),  std::string(r.received)};
}

// The rules, one after another, without any care for speed.
std::optional<Fields> Reference(std::string_view line) {
  using namespace vireo;
  if (line.find('\n') != std::string_view::npos) return std::nullopt;
  Fields f;
  std::size_t i = 0;
  for (; i < line.size() && line[i] != ','; ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == ',')) ++i;
    f[0] += line[i];
  }
  if (i == line.size()) return std::nullopt;
  const std::string_view rest = line.substr(i + 1);
  if (rest.empty() || Utf16Length(f[0]) > kMaxProfileUnits ||
      f[0].size() + rest.size() > kMaxNameAndRestBytes) {
    return std::nullopt;
  }
  std::size_t pos = 0;
  auto skipCommas = [&] {
    while (pos < rest.size() && rest[pos] == ',') ++pos;
  };
  auto next = [&](std::string& field, std::size_t maxBytes, bool exact) {
    skipCommas();
    if (pos == rest.size()) return false;
    const std::size_t comma = rest.find(',', pos);
    if (comma == std::string_view::npos) return false;  // not followed by more text
    field = rest.substr(pos, comma - pos);
    pos = comma + 1;
    return exact ? field.size() == maxBytes : field.size() <= maxBytes;
  };
  if (!next(f[1], kTimeStampBytes, true) || !next(f[2], kTimeStampBytes, true) ||
      !next(f[3], kMaxConnectTimeBytes, false) || !next(f[4], kMaxByteCountBytes, false)) {
    return std::nullopt;
  }
  const std::size_t colon = f[3].find(':');
  if (colon == std::string::npos ||
      std::strtoll(f[3].substr(colon + 1).c_str(), nullptr, 10) > kMaxConnectMinutes) {
    return std::nullopt;
  }
  skipCommas();
  f[5] = rest.substr(pos);
  if (f[5].empty() || f[5].size() > kMaxByteCountBytes) return std::nullopt;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vireo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // strtoll stops at a NUL; the reader never sees one inside a line.
  if (input.find('\0') != std::string_view::npos) return 0;
  const std::optional<Fields> expected = Reference(input);

  std::string line(input);
  const auto record = ParseHistoryLine(line);
  Check(record.has_value() == expected.has_value());
  if (record) Check(FieldsOf(*record) == *expected);

  // The same line inside a file, with enough text after it for the quick way.
  if (!input.empty() && input.back() != '\r' && input.find('\n') == std::string_view::npos) {
    std::string text = "header\n" + std::string(input) + "\n" + std::string(128, 'p') + "," +
                       "2026/03/15 10:00:00,2026/03/15 10:00:00,0:0,1,2\n";
    std::vector<HistoryRecord> loaded;
    const bool ok = LoadHistoryText(text, 1, "", loaded);
    Check(ok == (expected.has_value() && input.size() <= kMaxRecordLineBytes));
    if (ok) Check(loaded.size() == 1 && FieldsOf(loaded[0]) == *expected);
  }

  if (!record) return 0;
  std::string again = EscapeProfileName(record->profile);
  for (std::string_view field :
       {record->start, record->end, record->connectTime, record->sent, record->received}) {
    again += ',';
    again += field;
  }
  const auto reread = ParseHistoryLine(again);
  Check(reread && *reread == *record);
  return 0;
}
