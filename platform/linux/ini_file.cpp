#include "platform/ini_file.h"

#include <sys/stat.h>

#include <climits>
#include <vector>

#include "base/ascii_text.h"
#include "platform/linux/atomic_file.h"

namespace vireo::platform {

using namespace ::vireo::base;
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A directory shared by a group: group-writable, with the setgid bit so that
// new files take its group, as an install's state directory is. Files made
// there are writable by the group, so that every member can replace them
// later; elsewhere only the owner writes them.
bool IsGroupSharedDirectory(const std::string& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) != 0 &&
         (st.st_mode & S_IWGRP) != 0;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// The file as lines, each without its '\n' (a '\r' before it stays, so the
// file's line ending survives a rewrite).
struct IniDocument {
  std::vector<std::string> lines;
  bool finalNewline = true;
  bool crlf = false;

  static IniDocument Parse(std::string_view text) {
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
    doc.crlf = !doc.lines.empty() && !doc.lines[0].empty() && doc.lines[0].back() == '\r';
    return doc;
  }

  std::string Text() const {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
    if (finalNewline && !lines.empty()) out += '\n';
    return out;
  }

  // What a line says, without BOM, line ending and surrounding blanks.
  std::string_view Content(std::size_t i) const {
    std::string_view s = lines[i];
    if (i == 0 && s.substr(0, kBom.size()) == kBom) s.remove_prefix(kBom.size());
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return TrimBlanks(s);
  }

  std::string MakeLine(std::string_view content) const {
    std::string line(content);
    if (crlf) line += '\r';
    return line;
  }
};

namespace {

using Document = IniDocument;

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

std::optional<KeyLine> ParseKeyLine(std::string_view content) {
  if (content.empty() || content[0] == ';' || content[0] == '[') return std::nullopt;
  std::size_t eq = content.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  KeyLine kl{TrimBlanks(content.substr(0, eq)), TrimBlanks(content.substr(eq + 1))};
  if (kl.key.empty()) return std::nullopt;
  return kl;
}

struct Lookup {
  std::optional<std::size_t> sectionLine;
  std::optional<std::size_t> keyLine;
  std::size_t lastKeyLine = 0;  // the section line when the section has no keys
  std::string_view value;
};

Lookup Find(const Document& doc, std::string_view section, std::string_view key) {
  Lookup found;
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    std::string_view content = doc.Content(i);
    if (auto name = SectionName(content)) {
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

struct Loaded {
  bool ok = false;
  bool complete = false;
  std::string text;
};

Loaded Load(const std::string& path) {
  Loaded loaded;
  ReadResult read = ReadFileContents(path, kMaxIniBytes + 1);
  if (read.status == ReadStatus::Failed) return loaded;
  loaded.ok = true;
  loaded.complete = read.contents.size() <= kMaxIniBytes;
  if (!loaded.complete) read.contents.resize(kMaxIniBytes);
  loaded.text = std::move(read.contents);
  return loaded;
}

}  // namespace

std::optional<int> ParseProfileInt(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  long long n = 0;
  std::size_t digits = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits) {
    if (n <= INT_MAX) n = n * 10 + (value[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  if (negative) return 0;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  Loaded loaded = Load(path_);
  if (!loaded.ok) return defaultValue;
  Document doc = Document::Parse(loaded.text);
  Lookup found = Find(doc, TrimBlanks(section), TrimBlanks(key));
  if (!found.keyLine) return defaultValue;
  return ParseProfileInt(found.value).value_or(defaultValue);
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
  Loaded loaded = Load(path_);
  if (!loaded.ok) return std::string(defaultValue);
  Document doc = Document::Parse(loaded.text);
  Lookup found = Find(doc, TrimBlanks(section), TrimBlanks(key));
  if (!found.keyLine) return std::string(defaultValue);
  return std::string(found.value);
}

std::vector<std::pair<std::string, std::string>> IniFile::GetSection(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  Loaded loaded = Load(path_);
  if (!loaded.ok) return entries;
  Document doc = Document::Parse(loaded.text);
  bool inSection = false;
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    std::string_view content = doc.Content(i);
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

int IniFile::Edit::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  Lookup found = Find(doc_, TrimBlanks(section), TrimBlanks(key));
  if (!found.keyLine) return defaultValue;
  return ParseProfileInt(found.value).value_or(defaultValue);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  return Update([&](Edit& edit) { return edit.WriteString(section, key, value); });
}

bool IniFile::Update(const std::function<bool(Edit&)>& change) {
  // Best effort: in a directory the user may not write, no lock file can be
  // made, and the file is then written without one.
  const bool shared = IsGroupSharedDirectory(DirectoryOf(path_));
  // Another member of the group may have put a link in the file's place to
  // make this user's write replace a file of this user's (or root's); in
  // such a directory the file is written only as itself.
  if (shared && IsSymbolicLink(path_)) return false;
  const mode_t newFileMode = shared ? 0664 : 0644;
  auto lock = FileLock::Acquire(path_ + ".lock", newFileMode);
  if (lock) RemoveStaleTemporaries(path_);
  Loaded loaded = Load(path_);
  // A file that cannot be read, or is too large to read whole, is not
  // replaced by a shortened one.
  if (!loaded.ok || !loaded.complete) return false;
  Document doc = Document::Parse(loaded.text);
  Edit edit(doc);
  if (!change(edit)) return false;
  return WriteFileAtomically(path_, doc.Text(),
                             {.newFileMode = newFileMode, .inPlaceIfDirectoryReadOnly = true});
}

bool IniFile::Edit::WriteString(std::string_view section, std::string_view key,
                                std::string_view value) {
  section = TrimBlanks(section);
  key = TrimBlanks(key);
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(value) || section.find(']') != std::string_view::npos ||
      key.find('=') != std::string_view::npos || key[0] == '[' || key[0] == ';') {
    return false;
  }
  Document& doc = doc_;
  Lookup found = Find(doc, section, key);
  const std::string keyValue = std::string(key) + "=" + std::string(value);
  if (found.keyLine) {
    std::string& line = doc.lines[*found.keyLine];
    const bool hadCr = !line.empty() && line.back() == '\r';
    line = std::string(ParseKeyLine(doc.Content(*found.keyLine))->key) + "=" + std::string(value);
    if (hadCr) line += '\r';
  } else if (found.sectionLine) {
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(found.lastKeyLine) + 1,
                     doc.MakeLine(keyValue));
    if (found.lastKeyLine + 2 == doc.lines.size()) doc.finalNewline = true;
  } else {
    doc.lines.push_back(doc.MakeLine("[" + std::string(section) + "]"));
    doc.lines.push_back(doc.MakeLine(keyValue));
    doc.finalNewline = true;
  }
  return true;
}

}  // namespace vireo::platform
