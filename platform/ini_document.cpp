/*
 * Implements IniDocument and the profile integer reading; IniFile::Edit only forwards to a
 * document it borrows. Parse splits text into lines and Text joins them back. Content strips the
 * first line's byte-order mark, a trailing CR and blanks from each line. SectionName and
 * ParseKeyLine then classify each line as section header, key line or other. Find is shared by
 * Value and Write, so reading and writing agree on which line holds a key and where a new key
 * belongs.
 */
#include "platform/ini_document.h"

#include <climits>

#include "base/ascii_text.h"
#include "platform/ini_file.h"

namespace vireo::platform {

using namespace ::vireo::base;
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The name runs from '[' to the first ']', so "[a]b]" names "a" and text after the ']' is ignored.
// "[]" gives an empty name, which matches only an empty section argument.
std::optional<std::string_view> SectionName(std::string_view content) {
  if (content.empty() || content[0] != '[') return std::nullopt;
  std::size_t close = content.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return TrimBlanks(content.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// A line starting with ';' or '[' is never a key line, even with an '='. Only the first '='
// splits, so the value keeps any later '='. A line such as "=x" has an empty key and is not a key
// line.
std::optional<KeyLine> ParseKeyLine(std::string_view content) {
  if (content.empty() || content[0] == ';' || content[0] == '[') return std::nullopt;
  std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  KeyLine kl{TrimBlanks(content.substr(0, eq)), TrimBlanks(content.substr(eq + 1))};
  if (kl.key.empty()) return std::nullopt;
  return kl;
}

// `value` views the document's own line, so it is valid only until `lines` changes.
struct Lookup {
  std::optional<std::size_t> sectionLine;
  std::optional<std::size_t> keyLine;
  std::size_t lastKeyLine = 0;  // the section line when the section has no keys
  std::string_view value;
};

// Example: for lines "[A]", "x=1", "; c", "[B]" and key y, Find gives sectionLine 0, lastKeyLine 1
// and no keyLine. Write then inserts at index 2, before the comment.
Lookup Find(const IniDocument& doc, std::string_view section, std::string_view key) {
  Lookup found;
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    std::string_view content = doc.Content(i);
    if (auto name = SectionName(content)) {
      // Stopping at the next header keeps lastKeyLine inside the matched section, and a later
      // section with the same name is never searched.
      if (found.sectionLine) break;  // only the first matching section counts
      if (EqualsIgnoringAsciiCase(*name, section)) found.sectionLine = found.lastKeyLine = i;
      continue;
    }
    if (!found.sectionLine) continue;
    if (auto kl = ParseKeyLine(content)) {
      found.lastKeyLine = i;
      if (!found.keyLine && EqualsIgnoringAsciiCase(kl->key, key)) {
        found.keyLine = i;
        found.value = kl->value;
      }
    }
  }
  return found;
}

}  // namespace

// Splits on '\n' only, so each line's CR stays in it. "a\n" gives ["a"] with finalNewline left
// true; "a\nb" gives ["a","b"] with finalNewline false. Empty text gives no lines.
IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    doc.lines.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) {
      doc.finalNewline = false;
      break;
    }
    text.remove_prefix(nl + 1);
  }
  // The line ending of new lines is judged from the first line alone.
  doc.crlf = !doc.lines.empty() && !doc.lines[0].empty() && doc.lines[0].back() == '\r';
  return doc;
}

std::string IniDocument::Text() const {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  // An empty document gives "" although finalNewline defaults to true, which keeps Text(Parse(""))
  // == "".
  if (finalNewline && !lines.empty()) out += '\n';
  return out;
}

std::string_view IniDocument::Content(std::size_t i) const {
  std::string_view s = lines[i];
  if (i == 0 && s.substr(0, kBom.size()) == kBom) s.remove_prefix(kBom.size());
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return TrimBlanks(s);
}

std::optional<std::string_view> IniDocument::Value(std::string_view section,
                                                   std::string_view key) const {
  // The result views a line of this document and is invalidated by any Write.
  Lookup found = Find(*this, TrimBlanks(section), TrimBlanks(key));
  if (!found.keyLine) return std::nullopt;
  return found.value;
}

// Repeats Find's walk but collects every key line, so a duplicated key appears each time. Names
// and values are copied out as strings.
std::vector<std::pair<std::string, std::string>> IniDocument::Section(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view content = Content(i);
    if (auto name = SectionName(content)) {
      if (inSection) break;  // only the first matching section counts
      inSection = EqualsIgnoringAsciiCase(*name, TrimBlanks(section));
      continue;
    }
    if (!inSection) continue;
    if (auto kl = ParseKeyLine(content)) entries.emplace_back(kl->key, kl->value);
  }
  return entries;
}

bool IniDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  // Rejects names that would not read back as written. A ']' in the section would end the name
  // early, an '=' in the key would split the line elsewhere, and a key starting with '[' or ';'
  // would read as a header or comment. The value may hold '=' and ']'. All checks come before any
  // change, so false leaves the document untouched.
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(value) || section.find(']') != std::string_view::npos ||
      key.find('=') != std::string_view::npos || key[0] == '[' || key[0] == ';') {
    return false;
  }
  auto makeLine = [this](std::string_view content) {
    std::string line(content);
    if (crlf) line += '\r';
    return line;
  };
  Lookup found = Find(*this, section, key);
  const std::string keyValue = std::string(key) + "=" + std::string(value);
  if (found.keyLine) {
    std::string& line = lines[*found.keyLine];
    const bool hadCr = !line.empty() && line.back() == '\r';
    // Keeps the key as spelled in the file, letter case included, and replaces only the value. The
    // line's own CR is restored rather than the crlf guess. ParseKeyLine cannot fail here, since
    // Find already parsed this line.
    line = std::string(ParseKeyLine(Content(*found.keyLine))->key) + "=" + std::string(value);
    if (hadCr) line += '\r';
  } else if (found.sectionLine) {
    // The new key goes right after the section's last key, or right after the header when it has
    // none. Comments and blank lines that follow stay after it.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(found.lastKeyLine) + 1,
                 makeLine(keyValue));
    // When the new line is last, the file now ends with a newline. Example: ["[a]"] with
    // finalNewline false becomes "[a]\nk=v\n".
    if (found.lastKeyLine + 2 == lines.size()) finalNewline = true;
  } else {
    // Built by appending: gcc 12's -Wrestrict misreads `"[" + std::string`.
    std::string header = "[";
    header.append(section).append("]");
    lines.push_back(makeLine(header));
    lines.push_back(makeLine(keyValue));
    finalNewline = true;
  }
  return true;
}

// "  -12" reads 0, "+7x" reads 7, and "-" alone reads nullopt. Once n exceeds max, later digits
// are still counted but no longer multiplied in, so n never passes max*10+9 and the result is
// clamped to max. Nothing after the digits is checked.
std::optional<long long> ParseProfileInteger(std::string_view value, long long max) {
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  long long n = 0;
  std::size_t digits = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits) {
    if (n <= max) n = n * 10 + (value[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  if (negative) return 0;
  return n > max ? max : n;
}

std::optional<int> ParseProfileInt(std::string_view value) {
  const auto n = ParseProfileInteger(value, INT_MAX);
  // The parse bounds n to 0..INT_MAX, so the cast keeps the value.
  return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

int IniFile::Edit::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  const auto value = doc_.Value(section, key);
  // A key present but without leading digits gives defaultValue, the same as a missing key.
  return value ? ParseProfileInt(*value).value_or(defaultValue) : defaultValue;
}

std::vector<std::pair<std::string, std::string>> IniFile::Edit::GetSection(
    std::string_view section) const {
  return doc_.Section(section);
}

bool IniFile::Edit::WriteString(std::string_view section, std::string_view key,
                                std::string_view value) {
  return doc_.Write(section, key, value);
}

}  // namespace vireo::platform
