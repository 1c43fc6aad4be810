// Loading a month file from its text, as the reader does: count the records,
// then load that many. Held to the plain reading (split into lines, each
// through ParseHistoryLine) and to counting while loading. The first byte
// also picks a count of its own, so that counts the text does not hold are
// tried too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utility/history/history_line.h"

namespace {

using vireo::HistoryRecord;

const std::string kCutoff = "2025/03/15 10:00:00";

void Check(bool ok) {
  if (!ok) std::abort();
}

// The reading of a file, written plainly. `storage` keeps the lines the
// records view.
bool Reference(std::string_view text, std::uint32_t count, std::vector<std::string>& storage,
               std::vector<HistoryRecord>& records) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> segments;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string segment(text.substr(0, lf));
    if (lf != std::string_view::npos && !segment.empty() && segment.back() == '\r') {
      segment.pop_back();
    }
    if (!segment.empty()) segments.push_back(segment);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  if (count == 0) return true;
  if (segments.size() < 1 + std::size_t{count}) return false;
  storage.assign(segments.begin() + 1, segments.begin() + 1 + count);
  for (std::string& line : storage) {
    if (line.size() > vireo::kMaxRecordLineBytes) return false;
    const auto record = vireo::ParseHistoryLine(line);
    if (!record) return false;
    if (kCutoff <= record->start) records.push_back(*record);
  }
  return true;
}

void Load(std::string_view original, std::uint32_t count) {
  std::string text(original);             // names are unescaped in place
  std::vector<HistoryRecord> records(1);  // a record of an earlier file
  const bool ok = vireo::LoadHistoryText(text, count, kCutoff, records);
  Check(ok ? records.size() <= 1 + count : records.size() == 1);
  records.erase(records.begin());
  for (const HistoryRecord& r : records) {
    // Every text views the file's own.
    for (std::string_view field : {r.profile, r.start, r.received}) {
      Check(field.data() >= text.data() &&
            field.data() + field.size() <= text.data() + text.size());
    }
  }

  std::vector<std::string> storage;
  std::vector<HistoryRecord> expected;
  Check(Reference(original, count, storage, expected) == ok);
  if (ok) Check(records == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::uint32_t count = vireo::CountHistoryLines(text);
  Load(text, count);

  std::string copy(text);
  std::vector<HistoryRecord> separate, together;
  std::string first(text);
  const bool ok = vireo::LoadHistoryText(first, count, kCutoff, separate);
  const std::optional<std::uint32_t> counted =
      vireo::CountAndLoadHistoryText(copy, kCutoff, together);
  Check(counted.has_value() == ok && (!ok || *counted == count) && together == separate);

  if (size > 0) Load(text.substr(1), data[0] % 8);
  return 0;
}
