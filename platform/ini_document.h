// The text of an ini file as IniFile reads and changes it, without the file:
// the rules of platform/ini_file.h over text in memory, so that they can be
// checked on any text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireo::platform {

// The file as lines, each without its '\n' (a '\r' before it stays, so the
// file's line ending survives a rewrite). Text(Parse(t)) == t for any t.
struct IniDocument {
  std::vector<std::string> lines;
  bool finalNewline = true;
  bool crlf = false;

  static IniDocument Parse(std::string_view text);
  std::string Text() const;

  // The trimmed value of the first matching key of the first matching
  // section; nullopt when there is none. Names are trimmed and compared
  // without regard to ASCII letter case.
  std::optional<std::string_view> Value(std::string_view section, std::string_view key) const;
  // Every key line of the first matching section in file order, values trimmed.
  std::vector<std::pair<std::string, std::string>> Section(std::string_view section) const;
  // Replaces the key's value or adds the key (adding the section at the end
  // when it is missing); every other line stays as it is. False, with
  // nothing changed, when a name or the value cannot be stored on one line.
  bool Write(std::string_view section, std::string_view key, std::string_view value);

  // What line `i` says, without BOM, line ending and surrounding blanks.
  std::string_view Content(std::size_t i) const;
};

}  // namespace vireo::platform
