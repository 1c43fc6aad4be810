/*
 * Reads and writes the per-user settings hive text file, and mirrors one Run value to an autostart
 * desktop entry. Escape/Unescape, Hex/Unhex and FormatData/ParseData turn names, key paths and
 * typed values into line-safe text and back. ParseHive and FormatHive use them to convert the
 * whole file to and from a RegistryTree. Each read goes through Load, which re-reads the file on
 * every call. Each change goes through Mutate, which takes the lock file, clears stale
 * temporaries, reloads the hive, applies a lambda, and writes the file atomically only when the
 * lambda reports a change.
 */
#include "platform/linux/file_registry.h"

#include <errno.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "base/ascii_text.h"
#include "base/utf8.h"
#include "platform/linux/atomic_file.h"

namespace vireo::platform {

using namespace ::vireo::base;
namespace {

// These characters would be read as a section bracket, the name/value separator or a comment
// start, so only names and key paths escape them; string data passes no specials.
constexpr std::string_view kNameSpecials = "=[];#";
constexpr char kHexDigits[] = "0123456789abcdef";

// Writes the high nibble first, in lowercase, so 0x3D becomes "%3d".
void AppendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0xF];
}

// Copies s, escaping '%', control bytes, DEL, a blank at the very first or last position, any byte
// in specials, and any byte that does not begin a valid UTF-8 sequence. Valid multi-byte sequences
// are copied whole.
std::string Escape(std::string_view s, std::string_view specials) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Only edge blanks are escaped because ParseHive trims each side of '='; inner blanks stay
    // literal, so " a b " becomes "%20a b%20".
    const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == s.size());
    if (c == '%' || c < 0x20 || c == 0x7F || edgeBlank ||
        specials.find(c) != std::string_view::npos) {
      AppendPercent(out, c);
      ++i;
      continue;
    }
    // A length of 0 is treated as invalid UTF-8: that single byte is escaped and the scan moves
    // one byte on, so arbitrary binary text still round-trips.
    std::size_t len = Utf8SequenceLength(s, i);
    if (len == 0) {
      AppendPercent(out, c);
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// Decodes each %XX back to its byte and copies every other byte unchanged. A '%' without two hex
// digits after it makes the whole text invalid rather than literal.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Needs two characters after '%': for "a%4", i is 1 and i + 2 equals the size 3, so the result
    // is nullopt.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = HexDigitValue(s[i + 1]), lo = HexDigitValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Two lowercase digits per byte, with no separators; empty data gives an empty string.
std::string Hex(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0xF];
  }
  return out;
}

// Hex pairs, optionally separated by ',' or blanks.
std::optional<std::string> Unhex(std::string_view s) {
  // Holds the high digit of the byte being built, or -1 between bytes.
  std::string out;
  int pending = -1;
  for (char c : s) {
    if (c == ',' || c == ' ' || c == '\t') {
      // A separator may only sit between whole bytes: "00, ff" gives two bytes, but "0,f" fails.
      if (pending >= 0) return std::nullopt;
      continue;
    }
    int v = HexDigitValue(c);
    if (v < 0) return std::nullopt;
    if (pending < 0) {
      pending = v;
    } else {
      out += static_cast<char>(pending * 16 + v);
      pending = -1;
    }
  }
  // An odd count of digits leaves half a byte, which fails.
  if (pending >= 0) return std::nullopt;
  return out;
}

// Removes blanks and tabs at both ends plus a trailing '\r', so CRLF files parse like LF files; an
// escaped "%20" is not a literal blank and survives.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Uses the dword: form only when the data is exactly 4 bytes. Any other length breaks out to the
// generic hex(N): form, as does any type without a case.
std::string FormatData(const RegValue& value) {
  switch (value.type) {
    case RegType::Dword:
      if (value.data.size() == 4) {
        uint32_t v = 0;
        // The data is little-endian, so it is assembled from the last byte down: bytes 01 00 00 00
        // give v = 1 and "dword:00000001".
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(value.data[i]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(v));
        return buf;
      }
      break;
    case RegType::String:
      // The value part is everything after the first '=' on its line, so '=', ';', '#' and
      // brackets may stay literal in string data.
      return "string:" + Escape(value.data, "");
    case RegType::Binary:
      return "hex:" + Hex(value.data);
  }
  // Keeps the type's number, so type 7 with bytes 61 00 becomes "hex(7):6100".
  return "hex(" + std::to_string(static_cast<uint32_t>(value.type)) + "):" + Hex(value.data);
}

// Splits at the first ':' into tag and body. An unknown tag, bad digits or a bad escape gives
// nullopt, and ParseHive then skips the line.
std::optional<RegValue> ParseData(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view tag = text.substr(0, colon);
  const std::string_view body = text.substr(colon + 1);
  RegValue value;
  if (tag == "dword") {
    // Exactly eight digits, so that a file cut short inside a value does not
    // read as a different number.
    uint32_t v = 0;
    if (body.size() != 8) return std::nullopt;
    // Base 16 must consume the whole body; any non-hex character stops from_chars early and fails.
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, 16);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return RegValue::Dword(v);
  }
  if (tag == "string") {
    auto data = Unescape(body);
    if (!data) return std::nullopt;
    return RegValue::String(*data);
  }
  if (tag == "hex") {
    value.type = RegType::Binary;
  } else if (tag.size() > 5 && tag.substr(0, 4) == "hex(" && tag.back() == ')') {
    std::string_view digits = tag.substr(4, tag.size() - 5);
    uint32_t type = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), type);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Any number that fits in uint32 is cast, even one without a RegType enumerator, so unknown
    // types round-trip through FormatData's generic branch.
    value.type = static_cast<RegType>(type);
  } else {
    return std::nullopt;
  }
  auto data = Unhex(body);
  if (!data) return std::nullopt;
  value.data = std::move(*data);
  return value;
}

// Rebuilds the path from SplitKeyPath's components, escaping each with the name specials and
// joining them with '\\'. A path that SplitKeyPath rejects gives an empty string.
std::string EscapeKeyPath(std::string_view path) {
  std::string out;
  auto parts = SplitKeyPath(path);
  if (!parts) return out;
  for (std::string_view part : *parts) {
    if (!out.empty()) out += '\\';
    out += Escape(part, kNameSpecials);
  }
  return out;
}

// Rejects an empty component, which comes from a leading, trailing or doubled '\\', and any
// component whose unescaped form contains a backslash.
std::optional<std::string> UnescapeKeyPath(std::string_view text) {
  // Components are unescaped one by one, so an escaped backslash ("%5c")
  // cannot split a component.
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\\', start);
    // When end is npos, end - start wraps around, but substr clamps it to the rest of the text.
    auto part = Unescape(text.substr(start, end - start));
    if (!part || part->empty() || part->find('\\') != std::string::npos) return std::nullopt;
    if (!out.empty()) out += '\\';
    out += *part;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Names count as equal when their FoldName forms are equal, so case differences do not matter.
bool SameFolded(std::string_view a, std::string_view b) { return FoldName(a) == FoldName(b); }

// Returns true only when keyPath has exactly as many components as kRunKey, each folds equal to
// its counterpart, and name folds equal to runValueName. An invalid keyPath is never a Run value.
bool IsRunValue(std::string_view keyPath, std::string_view name, std::string_view runValueName) {
  auto parts = SplitKeyPath(keyPath);
  auto runParts = SplitKeyPath(kRunKey);
  if (!parts || parts->size() != runParts->size() || !SameFolded(name, runValueName)) return false;
  for (std::size_t i = 0; i < parts->size(); ++i) {
    if (!SameFolded((*parts)[i], (*runParts)[i])) return false;
  }
  return true;
}

// Quoting of one argument of a desktop entry's Exec line, then the escaping
// of the entry's string values on top of it.
std::optional<std::string> ExecArgument(std::string_view path) {
  // An empty path or invalid UTF-8 is refused before any quoting.
  if (path.empty() || !IsValidUtf8(path)) return std::nullopt;
  std::string quoted = "\"";
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes other than tab, LF and CR, and DEL, cannot be stored in the entry and refuse
    // the whole path.
    if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F) return std::nullopt;
    // Inside the double quotes, '"', '`', '$' and '\\' get a backslash, and '%' is doubled so it
    // is not read as a field code; a$b%c becomes "a\$b%%c".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  // The second pass applies the entry's string escaping on top of the quoting. It doubles every
  // backslash, including the ones just added, so the path a\b ends as "a\\\\b". Tab, LF and CR
  // become \t, \n and \r.
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

}  // namespace

// Parses line by line. A section header sets currentKey only when its path unescapes and the
// tree's CreateKey succeeds; otherwise value lines are skipped until the next good header.
void ParseHive(std::string_view text, RegistryTree& tree) {
  std::optional<std::string> currentKey;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    // The last line may lack a '\n'; the remainder is then emptied so the loop ends.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // Resets first, so the values under a broken header are not filed under the previous key.
      currentKey.reset();
      std::size_t close = line.rfind(']');
      // The last ']' closes the header; a header without ']' or an empty "[]" is skipped.
      if (close == std::string_view::npos || close == 0) continue;
      auto path = UnescapeKeyPath(line.substr(1, close - 1));
      if (path && tree.CreateKey(*path)) currentKey = std::move(path);
      continue;
    }
    if (!currentKey) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Name and data are trimmed separately, so blanks around '=' are allowed. Splitting at the
    // first '=' is sound because names always escape '='.
    auto name = Unescape(Trim(line.substr(0, eq)));
    auto value = ParseData(Trim(line.substr(eq + 1)));
    if (name && value) tree.SetValue(*currentKey, *name, *value);
  }
}

// Writes a comment line, then one section per key in the order of tree.Keys(), each preceded by a
// blank line. A key with subkeys and no values is left out: for key A holding only A\B, just [A\B]
// is written.
std::string FormatHive(const RegistryTree& tree) {
  std::string out = "; Settings of this user, written by the programs that keep them here.\n";
  for (const auto& [folded, key] : tree.Keys()) {
    if (key.subkeys > 0 && key.values.empty()) continue;
    out += '\n';
    out += '[' + EscapeKeyPath(key.path) + "]\n";
    for (const auto& [foldedName, value] : key.values) {
      out += Escape(value.name, kNameSpecials) + '=' + FormatData(value.value) + '\n';
    }
  }
  return out;
}

// Strips one pair of surrounding double quotes from the Run value data, quotes the path with
// ExecArgument, and inserts displayName as given.
std::optional<std::string> AutostartEntry(std::string_view runValueData,
                                          std::string_view displayName) {
  std::string_view path = runValueData;
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  auto exec = ExecArgument(path);
  if (!exec) return std::nullopt;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(displayName) +
         "\n"
         "Exec=" +
         *exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

FileRegistry::FileRegistry(std::string filePath, AutostartMirror autostart)
    : filePath_(std::move(filePath)), autostart_(std::move(autostart)) {}

// ConfigHome gives "" when it cannot find a directory. Both default paths are then "", which turns
// the hive or the mirror off.
std::string FileRegistry::DefaultPath(std::string_view folder, const EnvLookup& env) {
  std::string config = ConfigHome(env);
  return config.empty() ? "" : config + "/" + std::string(folder) + "/registry.ini";
}

std::string FileRegistry::DefaultAutostartDir(const EnvLookup& env) {
  std::string config = ConfigHome(env);
  return config.empty() ? "" : config + "/autostart";
}

std::string FileRegistry::AutostartFilePath() const {
  return autostart_.dir.empty() ? "" : autostart_.dir + "/" + autostart_.entryFileName;
}

// Reads up to kMaxHiveBytes + 1 bytes so that a file over the limit can be told apart from one
// exactly at it; an oversized file counts as Failed. A missing file or an empty path gives an
// empty tree and still counts as readable, so the first write creates the file.
RegistryTree FileRegistry::Load(bool* readable) const {
  RegistryTree tree;
  ReadResult read = filePath_.empty() ? ReadResult{ReadStatus::Missing, {}}
                                      : ReadFileContents(filePath_, kMaxHiveBytes + 1);
  if (read.status == ReadStatus::Ok && read.contents.size() > kMaxHiveBytes) {
    read = {ReadStatus::Failed, {}};
  }
  if (readable) *readable = read.status != ReadStatus::Failed;
  if (read.status == ReadStatus::Ok) ParseHive(read.contents, tree);
  return tree;
}

template <typename Apply, typename Then>
bool FileRegistry::Mutate(Apply apply, Then then) {
  // The directory has to exist before the lock file can be made in it.
  if (filePath_.empty() || !MakeDirectories(DirectoryOf(filePath_))) return false;
  auto lock = FileLock::Acquire(filePath_ + ".lock");
  if (!lock) return false;
  // Leftover temporaries are cleared only while the lock is held.
  RemoveStaleTemporaries(filePath_);
  // The autostart entry is written under the same lock, so its temporaries
  // too are those of writers that died.
  if (!autostart_.dir.empty()) RemoveStaleTemporaries(AutostartFilePath());
  bool readable = false;
  RegistryTree tree = Load(&readable);
  // A hive that exists but cannot be read is not replaced by a fresh one.
  if (!readable) return false;
  bool ok = true;
  // Change::None writes nothing and reports success, and Failed reports failure without touching
  // the file. then runs before lock goes out of scope, so WriteValue's entry write is serialized
  // with other writers.
  switch (apply(tree)) {
    case Change::Failed:
      ok = false;
      break;
    case Change::None:
      break;
    case Change::Changed:
      // The mode applies only when the hive file is newly made, which keeps it private to the
      // user.
      ok = WriteFileAtomically(filePath_, FormatHive(tree), {.newFileMode = 0600});
      break;
  }
  return then(ok);
}

// Reads the file afresh; an unreadable hive gives an empty tree, so the key reads as absent.
bool FileRegistry::KeyExists(std::string_view keyPath) { return Load(nullptr).KeyExists(keyPath); }

bool FileRegistry::CreateKey(std::string_view keyPath) {
  // An invalid path fails before any file is touched.
  if (!SplitKeyPath(keyPath)) return false;
  // An existing key needs no write, so it "creates" fine in a hive that
  // cannot be written.
  if (KeyExists(keyPath)) return true;
  return Mutate([&](RegistryTree& tree) {
    // Checked again under the lock, because another program may have created the key since the
    // unlocked check.
    if (tree.KeyExists(keyPath)) return Change::None;
    return tree.CreateKey(keyPath) ? Change::Changed : Change::Failed;
  });
}

// A missing value and an unreadable hive both give nullopt.
std::optional<RegValue> FileRegistry::ReadValue(std::string_view keyPath, std::string_view name) {
  RegistryTree tree = Load(nullptr);
  const RegValue* value = tree.FindValue(keyPath, name);
  if (!value) return std::nullopt;
  return *value;
}

bool FileRegistry::WriteValue(std::string_view keyPath, std::string_view name,
                              const RegValue& value) {
  // Mirroring applies only when a dir is set and this is the Run value named by runValueName.
  const bool mirror = !autostart_.dir.empty() && IsRunValue(keyPath, name, autostart_.runValueName);
  std::optional<std::string> entry;
  if (mirror) {
    // Checked before anything is written, so that the value and the
    // autostart entry never disagree because the path cannot be written.
    entry = AutostartEntry(value.data, autostart_.displayName);
    if (!entry) return false;
  }
  return Mutate(
      [&](RegistryTree& tree) {
        return tree.SetValue(keyPath, name, value) ? Change::Changed : Change::Failed;
      },
      [&](bool ok) {
        // The entry is written only after the hive write succeeded. If the entry write then fails,
        // the call returns false even though the hive already holds the new value.
        if (!ok || !mirror) return ok;
        return MakeDirectories(autostart_.dir) &&
               WriteFileAtomically(AutostartFilePath(), *entry, {.newFileMode = 0644});
      });
}

bool FileRegistry::DeleteValue(std::string_view keyPath, std::string_view name) {
  // A false from the tree's DeleteValue becomes Change::Failed, and the file is not rewritten.
  bool ok = Mutate([&](RegistryTree& tree) {
    return tree.DeleteValue(keyPath, name) ? Change::Changed : Change::Failed;
  });
  // The unlink runs after Mutate has returned, outside the lock. ENOENT counts as success, and any
  // other error makes the call return false.
  if (!autostart_.dir.empty() && IsRunValue(keyPath, name, autostart_.runValueName)) {
    // Removed even when the value was already gone, so no stale entry
    // starts the program.
    if (::unlink(AutostartFilePath().c_str()) != 0 && errno != ENOENT) ok = false;
  }
  return ok;
}

}  // namespace vireo::platform
