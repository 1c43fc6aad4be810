/*
 * Builds the data behind the connect-history page. ShowHistory takes ownership of the loaded
 * records, precomputes each record's thousands-grouped byte counts into one shared buffer, ranks
 * the distinct profile names, then fills and sorts rows_, a list of record indexes. CellText,
 * MonthTotals and the sort all reach records through those indexes, so filtering and sorting never
 * copy record text. profiles_ and the views used while loading point into history_, so they stay
 * valid only until the next ShowHistory. OnProfileSelected can pick a profile only after
 * FillProfileCombo has run; until then every index falls back to showing all records.
 */
#include "utility/history/history_page_model.h"

#include <algorithm>
#include <unordered_map>

#include "base/utf8.h"
#include "common/format.h"
#include "common/text_table.h"

namespace vireo::history {
namespace {

constexpr int kTextPageTitle = 46;  // "Connect History"
// One text key per list column, indexed by HistoryColumn, so the array length and the enum's
// column count must agree.
constexpr int kColumnTexts[kHistoryColumnCount] = {11, 47, 48, 49, 50, 51};
constexpr int kTextAllProfiles = 54;
// Control id and text key pairs, walked in this order by HistoryPageCaptions.
constexpr std::pair<int, int> kCaptionTexts[] = {
    {kTotalsFrame, 52},           {kThisMonthButton, 55}, {kLastMonthButton, 56},
    {kMonthBeforeLastButton, 57}, {kProfileLabel, 53},
};

// Folds any comparison result onto -1, 0 or 1, so callers and tests can check the exact value.
int Sign(int value) { return (value > 0) - (value < 0); }

// A text whose bytes are all below 0x80 has as many UTF-16 units as bytes, and its byte order
// matches its unit order; the fast paths below rely on both.
bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bytes of `a1 a2` against `b1 b2`, as one text each.
int CompareJoined(std::string_view a1, std::string_view a2, std::string_view b1,
                  std::string_view b2) {
  // Walk both joins in pieces where neither crosses from its first part.
  std::size_t i = 0;
  // Callers must pass joins of equal total length; then each step takes at least one byte and both
  // sides run out together. Example: a1 "12", a2 "345" against b1 "1", b2 "2345" compares "1" with
  // "1", then "2" with "2", then "345" with "345".
  const std::size_t n = a1.size() + a2.size();
  while (i < n) {
    const std::string_view a = i < a1.size() ? a1.substr(i) : a2.substr(i - a1.size());
    const std::string_view b = i < b1.size() ? b1.substr(i) : b2.substr(i - b1.size());
    const std::size_t step = std::min(a.size(), b.size());
    if (const int c = a.substr(0, step).compare(b.substr(0, step)); c != 0) return Sign(c);
    i += step;
  }
  return 0;
}

// Appends `digits` grouped by thousands to `out` (the shared grouping for
// texts that are not plain ASCII).
void AppendGrouped(std::string_view digits, std::string& out) {
  // Non-ASCII digits go to GroupThousands, because the byte loop below would put commas between
  // the bytes of one character.
  if (!IsAscii(digits)) {
    out += GroupThousands(digits);
    return;
  }
  std::size_t written = 0;
  // A comma goes before each digit that has a multiple of three digits after it: "1234567" gets
  // commas before positions 1 and 4, giving "1,234,567". Output stops at kGroupedTextMaxChars
  // characters, commas included.
  for (std::size_t i = 0; i < digits.size() && written < kGroupedTextMaxChars; ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
      if (++written == kGroupedTextMaxChars) break;
    }
    out += digits[i];
    ++written;
  }
}

// The month totals read a count as the number its digits make once the
// thousands separators are gone.
std::uint64_t CountWithoutSeparators(std::string_view text) {
  // Texts without a comma skip the copy; "1,048,576" becomes "1048576" before LeadingNumber reads
  // it.
  if (text.find(',') == std::string_view::npos) return LeadingNumber(text);
  std::string digits(text);
  std::erase(digits, ',');
  return LeadingNumber(digits);
}

}  // namespace

// A column outside 0 to 5 gives an empty caption instead of reading past kColumnTexts.
std::string HistoryColumnCaption(int column) {
  return column >= 0 && column < kHistoryColumnCount ? LookupText(kColumnTexts[column])
                                                     : std::string();
}

std::string AllProfilesText() { return LookupText(kTextAllProfiles); }

std::string HistoryPageTitle() { return LookupText(kTextPageTitle); }

// Captions are looked up on every call, so they follow the current language.
std::vector<std::pair<int, std::string>> HistoryPageCaptions() {
  std::vector<std::pair<int, std::string>> captions;
  for (const auto& [id, key] : kCaptionTexts) captions.emplace_back(id, LookupText(key));
  return captions;
}

int CompareLengthFirst(std::string_view a1, std::string_view a2, std::string_view b1,
                       std::string_view b2) {
  // For all-ASCII parts, byte lengths equal UTF-16 lengths, so comparing lengths and then bytes
  // gives the UTF-16 order without converting anything. Example: "10,000" (6) comes after "9,999"
  // (5) on length alone.
  if (IsAscii(a1) && IsAscii(a2) && IsAscii(b1) && IsAscii(b2)) {
    const std::size_t la = a1.size() + a2.size();
    const std::size_t lb = b1.size() + b2.size();
    if (la != lb) return la < lb ? -1 : 1;
    return CompareJoined(a1, a2, b1, b2);
  }
  // Otherwise both sides are converted and compared unit by unit. "𝄞" is two units and "ｱ" one, so
  // "𝄞" sorts after "ｱ" even though each is one character.
  const std::u16string a = Utf16Units(a1) + Utf16Units(a2);
  const std::u16string b = Utf16Units(b1) + Utf16Units(b2);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return Sign(a.compare(b));
}

void HistoryPageModel::ShowHistory(LoadedHistory history) {
  // The records must already live in history_ before anything below takes views of their strings.
  history_ = std::move(history);
  const std::vector<HistoryRecord>& records = history_.records;

  // The grouped byte counts of every record, once per load.
  cells_.assign(records.size(), {});
  grouped_.clear();
  grouped_.reserve(records.size() * 24);
  // Keys are views into history_.records. A new name gets the map's size as its id, so ids run 0,
  // 1, 2… in first-seen order; a repeated name keeps its first id.
  std::unordered_map<std::string_view, std::uint32_t> profileIds;
  std::vector<std::uint32_t> profileOf(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const HistoryRecord& r = records[i];
    Cells& c = cells_[i];
    c.sentOffset = static_cast<std::uint32_t>(grouped_.size());
    AppendGrouped(r.sent, grouped_);
    c.sentLength = static_cast<std::uint16_t>(grouped_.size() - c.sentOffset);
    c.receivedOffset = static_cast<std::uint32_t>(grouped_.size());
    AppendGrouped(r.received, grouped_);
    c.receivedLength = static_cast<std::uint16_t>(grouped_.size() - c.receivedOffset);
    c.ascii = IsAscii(r.start) && IsAscii(r.end) && IsAscii(r.connectTime) && IsAscii(r.sent) &&
              IsAscii(r.received);
    const auto [it, added] =
        profileIds.try_emplace(r.profile, static_cast<std::uint32_t>(profileIds.size()));
    profileOf[i] = it->second;
  }

  // The distinct profiles, the largest first; a record's rank orders column
  // 0 by a plain number.
  std::vector<std::pair<std::u16string, std::uint32_t>> byUnits;
  // names maps an id back to its UTF-8 text, which byUnits no longer holds after conversion.
  std::vector<std::string_view> names(profileIds.size());
  for (const auto& [name, id] : profileIds) {
    names[id] = name;
    byUnits.emplace_back(Utf16Units(name), id);
  }
  // Sorted descending by UTF-16 units, so profiles_ lists 会社の接続 before "a", "a" before "B", and
  // "B" before "A".
  std::sort(byUnits.begin(), byUnits.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::uint32_t> rankOf(byUnits.size());
  profiles_.clear();
  for (std::size_t k = 0; k < byUnits.size(); ++k) {
    profiles_.push_back(names[byUnits[k].second]);
    // The largest name gets the highest rank. With four profiles, k 0 gets rank 3, so an ascending
    // profile sort puts the smallest name first.
    rankOf[byUnits[k].second] = static_cast<std::uint32_t>(byUnits.size() - 1 - k);
  }
  for (std::size_t i = 0; i < records.size(); ++i) cells_[i].profileRank = rankOf[profileOf[i]];

  // A new load drops the old filter, which may name a profile that is no longer present.
  filter_.reset();
  comboItems_.clear();  // until the next FillProfileCombo, only "All Profile Name"
  FillHistoryList();
  SortNewestFirst();
}

std::string_view HistoryPageModel::CellText(std::size_t row, int column) const {
  // row must be below RowCount(); it is not checked.
  const std::uint32_t index = rows_[row];
  const HistoryRecord& r = history_.records[index];
  const Cells& c = cells_[index];
  switch (column) {
    case kProfileColumn:
      return r.profile;
    case kStartColumn:
      return r.start;
    case kEndColumn:
      return r.end;
    case kConnectTimeColumn:
      return r.connectTime;
    case kSentColumn:
      // Sent and received come from the grouped_ slices cut in ShowHistory, not from the raw
      // record text.
      return std::string_view(grouped_).substr(c.sentOffset, c.sentLength);
    case kReceivedColumn:
      return std::string_view(grouped_).substr(c.receivedOffset, c.receivedLength);
    default:
      return {};
  }
}

void HistoryPageModel::FillHistoryList() {
  rows_.clear();
  rows_.reserve(history_.records.size());
  for (std::uint32_t i = 0; i < history_.records.size(); ++i) {
    // Matching is exact bytes, so "a" and "A" filter as separate profiles.
    if (!filter_ || history_.records[i].profile == *filter_) rows_.push_back(i);
  }
}

void HistoryPageModel::SortNewestFirst() {
  sortColumn_ = kStartColumn;
  // Only the start column's direction is set here; the other columns keep theirs until the next
  // SortByColumn.
  sortDescending_[kStartColumn] = true;
  Sort();
}

void HistoryPageModel::SortByColumn(int column) {
  if (column < 0 || column >= kHistoryColumnCount) return;
  for (int k = 0; k < kHistoryColumnCount; ++k) {
    bool& descending = sortDescending_[Index(k)];
    // Clicking the current sort column flips its direction. Every other column, including one
    // clicked for the first time, is reset to descending. Example: after Sent descending, a second
    // Sent click gives ascending; a Start click then sets Start descending and Sent back to
    // descending.
    descending = (sortColumn_ == k && column == k) ? !descending : true;
  }
  sortColumn_ = column;
  Sort();
}

std::pair<std::string_view, std::string_view> HistoryPageModel::SortText(
    std::uint32_t record) const {
  const HistoryRecord& r = history_.records[record];
  const Cells& c = cells_[record];
  const std::string_view grouped(grouped_);
  switch (sortColumn_) {
    case kStartColumn:
      // Start and end make one key, so rows with equal start times are ordered by their end times.
      return {r.start, r.end};
    case kEndColumn:
      return {r.end, r.start};
    case kConnectTimeColumn:
      // Single-text columns leave the second part empty, which adds nothing to the joined length.
      return {r.connectTime, {}};
    case kSentColumn:
      return {grouped.substr(c.sentOffset, c.sentLength), {}};
    case kReceivedColumn:
      return {grouped.substr(c.receivedOffset, c.receivedLength), {}};
    default:
      return {};
  }
}

int HistoryPageModel::CompareHistoryRows(std::uint32_t a, std::uint32_t b) const {
  // Profiles compare by the rank set in ShowHistory rather than by text, so no UTF-16 conversion
  // happens per comparison.
  if (sortColumn_ == kProfileColumn) {
    const std::uint32_t ra = cells_[a].profileRank;
    const std::uint32_t rb = cells_[b].profileRank;
    return ra < rb ? -1 : ra > rb ? 1 : 0;
  }
  const auto [a1, a2] = SortText(a);
  const auto [b1, b2] = SortText(b);
  return CompareLengthFirst(a1, a2, b1, b2);
}

bool HistoryPageModel::RowLess(std::uint32_t a, std::uint32_t b) const {
  const int c = CompareHistoryRows(a, b);
  // Descending swaps the test instead of negating the comparison, so rows that compare equal still
  // keep their order under stable_sort.
  return sortDescending_[Index(sortColumn_)] ? c > 0 : c < 0;
}

// A row's sort key as five big-endian words: for the profile column its
// rank, for the others the key text's length in the first byte and the text
// after it, zero-padded. Comparing words compares lengths first, then the
// texts byte by byte, which for ASCII texts is the order of
// CompareHistoryRows.
struct HistoryPageModel::SortKey {
  std::array<std::uint64_t, 5> words{};
  std::uint32_t record = 0;
};

bool HistoryPageModel::MakeSortKey(std::uint32_t record, SortKey& key) const {
  key.record = record;
  if (sortColumn_ == kProfileColumn) {
    // The rank alone fills the first word and the rest stay zero, so keys compare by rank.
    key.words = {cells_[record].profileRank, 0, 0, 0, 0};
    return true;
  }
  // A non-ASCII record cannot be keyed by bytes, since its byte length and order can differ from
  // its UTF-16 length and order.
  if (!cells_[record].ascii) return false;
  const auto [first, second] = SortText(record);
  unsigned char bytes[sizeof key.words] = {};
  const std::size_t length = first.size() + second.size();
  // Byte 0 holds the length, so at most 39 text bytes fit in the 40 key bytes. A longer text makes
  // the whole sort take the comparison path.
  if (length >= sizeof bytes) return false;
  bytes[0] = static_cast<unsigned char>(length);
  std::copy(first.begin(), first.end(), bytes + 1);
  std::copy(second.begin(), second.end(), bytes + 1 + first.size());
  for (std::size_t w = 0; w < key.words.size(); ++w) {
    std::uint64_t word = 0;
    // Packing the bytes big-endian makes comparing the words in array order equal to comparing all
    // 40 bytes in order. Because the length byte leads, "9,999" (5) sorts below "10,000" (6).
    for (std::size_t k = 0; k < 8; ++k) word = word << 8 | bytes[w * 8 + k];
    key.words[w] = word;
  }
  return true;
}

void HistoryPageModel::Sort() {
  // The rows are ordered through their keys, made once per sort; a row
  // whose texts are not all ASCII (a hand-edited file) takes the slow way.
  std::vector<SortKey> keys(rows_.size());
  bool keyed = true;
  // Stops at the first row that cannot be keyed.
  for (std::size_t i = 0; i < rows_.size() && keyed; ++i) keyed = MakeSortKey(rows_[i], keys[i]);
  // A single unkeyable row sends every row through RowLess, so all rows follow one ordering rule.
  if (!keyed) {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return RowLess(a, b); });
    return;
  }
  // keys start in rows_ order and stable_sort keeps ties in that order, just as the fallback path
  // does.
  if (sortDescending_[Index(sortColumn_)]) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const SortKey& a, const SortKey& b) { return a.words > b.words; });
  } else {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const SortKey& a, const SortKey& b) { return a.words < b.words; });
  }
  // keys were sorted in place, so each position now hands its record index back to rows_.
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i] = keys[i].record;
}

HistoryPageModel::ComboList HistoryPageModel::FillProfileCombo() {
  comboItems_.clear();
  comboItems_.reserve(profiles_.size() + 1);
  // Item 0 is looked up on each fill, so a language change shows the next time the combo is
  // filled.
  comboItems_.push_back(AllProfilesText());
  for (std::string_view name : profiles_) comboItems_.emplace_back(name);
  // The item of the profile listed (found exactly, as profiles may differ
  // only in letter case or be named like the first item).
  int selected = 0;
  if (filter_) {
    // Searching from item 1 keeps a profile named like item 0 from matching item 0. std::find
    // compares exactly, so a filter of "A" never selects "a".
    const auto found = std::find(comboItems_.begin() + 1, comboItems_.end(), *filter_);
    if (found != comboItems_.end()) selected = static_cast<int>(found - comboItems_.begin());
  }
  return {comboItems_, selected};
}

int HistoryPageModel::OnProfileSelected(int index) {
  const int count = static_cast<int>(comboItems_.size());
  // With only item 0 or no items (as right after ShowHistory), every index becomes 0. So do -1 and
  // any index past the end.
  if (index < 0 || count < 2 || index >= count) index = 0;
  if (index == 0) {
    filter_.reset();
  } else {
    // The filter holds its own copy of the item text, so it survives the next FillProfileCombo.
    filter_ = comboItems_[static_cast<std::size_t>(index)];
  }
  FillHistoryList();
  SortNewestFirst();
  return index;
}

HistoryTotalValues HistoryPageModel::MonthTotals(int year, int month) const {
  std::uint64_t seconds = 0;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  // Only the shown rows are summed, so an active profile filter also narrows the totals.
  for (std::uint32_t index : rows_) {
    const HistoryRecord& r = history_.records[index];
    // Counted in the month the connection started.
    const std::string_view start = r.start;
    // The year is read from the first four characters and the month from the two after position 5,
    // so "2026/12/31 23:50:00" gives 2026 and 12.
    const std::uint64_t y = LeadingNumber(start.substr(0, 4));
    // min keeps the substr position inside a start text shorter than five characters.
    const std::uint64_t m = LeadingNumber(start.substr(std::min<std::size_t>(5, start.size()), 2));
    if (y != static_cast<std::uint64_t>(year) || m != static_cast<std::uint64_t>(month)) continue;
    seconds += ConnectTimeSeconds(r.connectTime);
    sent += CountWithoutSeparators(r.sent);
    received += CountWithoutSeparators(r.received);
  }
  return MakeTotalValues(sent, received, seconds);
}

std::pair<int, int> HistoryPageModel::ButtonMonth(int back) const {
  const int thisMonth = history_.thisMonth;
  // Any back other than 1 or 2 means this month. Example: this month 1 and last month 12 give 1 <
  // 12, so last month falls in the previous year.
  const int month = back == 1   ? history_.lastMonth
                    : back == 2 ? history_.monthBeforeLast
                                : thisMonth;
  // A month that comes after this one in the calendar is last year's.
  const int year = thisMonth < month ? history_.currentYear - 1 : history_.currentYear;
  return {year, month};
}

}  // namespace vireo::history
