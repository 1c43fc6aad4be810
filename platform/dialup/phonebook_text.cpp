/*
 * Converts between phonebook or credentials records and their INI-style text. Parsing has two
 * stages. ParseSections splits the text into lines, rejects stray control bytes and builds named
 * sections of raw key/value pairs. EntryFromSection, or the credentials loop, then takes the known
 * keys out by case-insensitive name, parses their values and keeps the rest as otherKeys.
 * Formatting reverses this: known keys are written first and unknown keys after, and
 * FormatSections adds the fixed header and escapes every name and value. A failure at any step
 * makes the whole parse nullopt.
 */
#include "platform/dialup/phonebook_text.h"
#include "base/ascii_text.h"

#include <cstdio>
#include <set>

namespace vireo::platform::dialup {

using namespace ::vireo::base;
namespace {

struct TextSection {
  std::string name;
  KeyValues keys;
};

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits into lines and checks each is free of raw control characters (a tab
// is a blank; a CR may only end a line).
std::optional<std::vector<std::string_view>> SplitLines(std::string_view text) {
  // A three-byte marker at the very start is dropped before the text is split.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line needs no LF. A text ending in LF, or an empty text, adds no empty line at the
    // end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Only a CR directly before the LF is removed. Any other CR is below 0x20, so the check below
    // fails it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (char c : line) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return std::nullopt;
    }
    lines.push_back(line);
  }
  return lines;
}

std::optional<std::vector<TextSection>> ParseSections(std::string_view text) {
  std::optional<std::vector<std::string_view>> lines = SplitLines(text);
  if (!lines) return std::nullopt;
  std::vector<TextSection> sections;
  std::set<std::string> names;
  // Holds the lowercased keys seen in the current section, so "Name" and "NAME" count as a repeat.
  // It is cleared at each new section.
  std::set<std::string> keysOfSection;
  for (std::string_view raw : *lines) {
    std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // After trimming, the line must end in ']' and hold at least "[]". The unescaped name must
      // be a valid entry name not used before, compared byte for byte, so "[]" fails because its
      // name is empty.
      if (line.size() < 2 || line.back() != ']') return std::nullopt;
      std::optional<std::string> name = UnescapeIniText(line.substr(1, line.size() - 2));
      if (!name || !IsValidEntryName(*name) || !names.insert(*name).second) return std::nullopt;
      sections.push_back({std::move(*name), {}});
      keysOfSection.clear();
      continue;
    }
    const std::size_t eq = line.find('=');
    // A key line before any section, or one without '=', fails the parse. The line is split at its
    // first '=', so a value may itself contain '='.
    if (sections.empty() || eq == std::string_view::npos) return std::nullopt;
    std::string_view key = TrimBlanks(line.substr(0, eq));
    std::optional<std::string> value = UnescapeIniText(TrimBlanks(line.substr(eq + 1)));
    // An empty key or a key repeated in this section fails. The value is trimmed before it is
    // unescaped, so escaped blanks survive.
    if (key.empty() || !value || !keysOfSection.insert(AsciiLower(key)).second) {
      return std::nullopt;
    }
    // Keys keep their spelling and their order in the file.
    sections.back().keys.emplace_back(std::string(key), std::move(*value));
  }
  return sections;
}

std::string FormatSections(std::string_view header, const std::vector<TextSection>& sections) {
  std::string out(header);
  for (const TextSection& section : sections) {
    // Each section follows an empty line, because the header already ends with a newline.
    out += "\n[" + EscapeIniText(section.name) + "]\n";
    for (const auto& [key, value] : section.keys) out += key + "=" + EscapeIniText(value) + "\n";
  }
  return out;
}

// Takes the value of `key` (letter case ignored) out of `keys`.
std::optional<std::string> TakeKey(KeyValues& keys, std::string_view key) {
  const std::string wanted = AsciiLower(key);
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    // Only the first match is taken, which is enough because ParseSections refuses repeated keys.
    // Erasing the pair means that, once every known key is taken, only unknown keys remain.
    if (AsciiLower(it->first) == wanted) {
      std::string value = std::move(it->second);
      keys.erase(it);
      return value;
    }
  }
  return std::nullopt;
}

// Decimal, or hexadecimal after "0x"; within 32 bits.
std::optional<uint32_t> ParseNumber(std::string_view s) {
  int base = 10;
  // At least one digit must follow the prefix. A bare "0x" stays decimal and then fails on the
  // 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // Ten digits cover any 32-bit decimal value. A longer value is refused here, and the range check
  // below catches the rest: "4294967296" passes this length test but exceeds 0xFFFFFFFF.
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    // The 64-bit sum cannot overflow: even ten hex digits stay below 2^40.
    value = value * base + digit;
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<RasIpAddr> ParseAddress(std::string_view s) {
  uint8_t octets[4];
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = i < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view part = s.substr(0, dot);
    // Each part has one to three digits, and leading zeros are allowed ("010" is 10). Values over
    // 255 fail.
    if (part.empty() || part.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    octets[i] = static_cast<uint8_t>(value);
    s.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return RasIpAddr{octets[0], octets[1], octets[2], octets[3]};
}

std::string FormatHex(uint32_t value) {
  char buf[16];
  // Always writes eight digits: 4 gives "0x00000004", which ParseNumber reads back.
  std::snprintf(buf, sizeof buf, "0x%08X", value);
  return buf;
}

std::string FormatAddress(const RasIpAddr& a) {
  return std::to_string(a.a) + "." + std::to_string(a.b) + "." + std::to_string(a.c) + "." +
         std::to_string(a.d);
}

// The known keys of an entry section, in the order they are written.
struct NumberKey {
  // Pairs a key with the RasEntry member it fills, so one loop handles every numeric field. The
  // text and address tables below work the same way.
  const char* key;
  uint32_t RasEntry::*field;
  bool hex;
};
constexpr NumberKey kNumberKeys[] = {
    {"Type", &RasEntry::dwType, false},
    {"Framing", &RasEntry::dwFramingProtocol, false},
    {"NetProtocols", &RasEntry::dwfNetProtocols, true},
    {"Options", &RasEntry::dwfOptions, true},
};
struct TextKey {
  const char* key;
  std::string RasEntry::*field;
};
constexpr TextKey kTextKeys[] = {
    {"DeviceType", &RasEntry::szDeviceType},
    {"DeviceName", &RasEntry::szDeviceName},
    {"PhoneNumber", &RasEntry::szLocalPhoneNumber},
};
struct AddressKey {
  const char* key;
  RasIpAddr RasEntry::*field;
};
constexpr AddressKey kAddressKeys[] = {
    {"IpAddress", &RasEntry::ipaddr},
    {"DnsAddress", &RasEntry::ipaddrDns},
    {"DnsAltAddress", &RasEntry::ipaddrDnsAlt},
    {"WinsAddress", &RasEntry::ipaddrWins},
    {"WinsAltAddress", &RasEntry::ipaddrWinsAlt},
};

constexpr char kUserNameKey[] = "UserName";
constexpr char kPasswordKey[] = "Password";

// Each known key that is present is taken out and parsed. An absent known key leaves its field at
// its zero default. A malformed number or address fails this entry and with it the whole
// phonebook. Text values, the phone number among them, are stored as found.
std::optional<StoredEntry> EntryFromSection(TextSection section) {
  StoredEntry stored;
  stored.name = std::move(section.name);
  RasEntry& entry = stored.entry;
  for (const NumberKey& k : kNumberKeys) {
    if (std::optional<std::string> value = TakeKey(section.keys, k.key)) {
      std::optional<uint32_t> number = ParseNumber(*value);
      if (!number) return std::nullopt;
      entry.*k.field = *number;
    }
  }
  for (const TextKey& k : kTextKeys) {
    if (std::optional<std::string> value = TakeKey(section.keys, k.key)) entry.*k.field = *value;
  }
  for (const AddressKey& k : kAddressKeys) {
    if (std::optional<std::string> value = TakeKey(section.keys, k.key)) {
      std::optional<RasIpAddr> address = ParseAddress(*value);
      if (!address) return std::nullopt;
      entry.*k.field = *address;
    }
  }
  // Only unknown keys remain here, in file order.
  stored.otherKeys = std::move(section.keys);
  return stored;
}

TextSection SectionFromEntry(const StoredEntry& stored) {
  TextSection section{stored.name, {}};
  const RasEntry& e = stored.entry;
  auto& keys = section.keys;
  // Writes Type, the three text keys, Framing, NetProtocols and Options in hex, the five
  // addresses, then the unknown keys. Every known key is written, even when it is zero or empty.
  keys.emplace_back("Type", std::to_string(e.dwType));
  for (const TextKey& k : kTextKeys) keys.emplace_back(k.key, e.*k.field);
  keys.emplace_back("Framing", std::to_string(e.dwFramingProtocol));
  keys.emplace_back("NetProtocols", FormatHex(e.dwfNetProtocols));
  keys.emplace_back("Options", FormatHex(e.dwfOptions));
  for (const AddressKey& k : kAddressKeys) keys.emplace_back(k.key, FormatAddress(e.*k.field));
  keys.insert(keys.end(), stored.otherKeys.begin(), stored.otherKeys.end());
  return section;
}

constexpr std::string_view kPhonebookHeader =
    "; Vireo dial-up phonebook: one section per entry, in the order they were made.\n"
    "; '%' in a name or value starts an escape (%25 is '%' itself).\n";
constexpr std::string_view kCredentialsHeader =
    "; Vireo dial-up credentials, one section per phonebook entry. Keep private.\n";

}  // namespace

std::string EscapeIniText(std::string_view text) {
  // Blanks are escaped at either end only, where reading would trim them.
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Example: " a%" has first 1 and last 3 and gives "%20a%25". Text made only of blanks is
    // escaped throughout, because first reaches the end. Bytes from 0x80 up pass unchanged.
    if (c == '%' || c < 0x20 || c == 0x7F || i < first || i >= last) {
      char buf[4];
      // Each escaped byte becomes two uppercase hex digits, so a tab becomes %09.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> UnescapeIniText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two more characters after it, so "%4" at the end fails.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = HexDigitValue(text[i + 1]);
    const int lo = HexDigitValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Any byte value may result, control bytes included. Deciding which are acceptable is left to
    // the caller, as ParseSections does for names.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::vector<StoredEntry>> ParsePhonebookText(std::string_view text) {
  std::optional<std::vector<TextSection>> sections = ParseSections(text);
  if (!sections) return std::nullopt;
  std::vector<StoredEntry> entries;
  entries.reserve(sections->size());
  for (TextSection& section : *sections) {
    // Entries keep the file's order, and the first bad section fails them all.
    std::optional<StoredEntry> entry = EntryFromSection(std::move(section));
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::string FormatPhonebookText(const std::vector<StoredEntry>& entries) {
  std::vector<TextSection> sections;
  sections.reserve(entries.size());
  for (const StoredEntry& entry : entries) sections.push_back(SectionFromEntry(entry));
  return FormatSections(kPhonebookHeader, sections);
}

std::optional<std::vector<StoredCredentials>> ParseCredentialsText(std::string_view text) {
  std::optional<std::vector<TextSection>> sections = ParseSections(text);
  if (!sections) return std::nullopt;
  std::vector<StoredCredentials> result;
  result.reserve(sections->size());
  for (TextSection& section : *sections) {
    StoredCredentials c;
    c.name = std::move(section.name);
    // A missing user name or password reads as empty. These values are never malformed, so only
    // ParseSections can make this parse fail.
    c.userName = TakeKey(section.keys, kUserNameKey).value_or("");
    c.password = TakeKey(section.keys, kPasswordKey).value_or("");
    c.otherKeys = std::move(section.keys);
    result.push_back(std::move(c));
  }
  return result;
}

std::string FormatCredentialsText(const std::vector<StoredCredentials>& credentials) {
  std::vector<TextSection> sections;
  sections.reserve(credentials.size());
  for (const StoredCredentials& c : credentials) {
    // UserName and Password are written first, even when empty, followed by the unknown keys.
    TextSection section{c.name, {{kUserNameKey, c.userName}, {kPasswordKey, c.password}}};
    section.keys.insert(section.keys.end(), c.otherKeys.begin(), c.otherKeys.end());
    sections.push_back(std::move(section));
  }
  return FormatSections(kCredentialsHeader, sections);
}

}  // namespace vireo::platform::dialup
