// The text form of the phonebook and credentials files: INI style, one
// section per entry, readable and editable by a person.
//
//   [Lumo.NET]
//   Type=1
//   DeviceType=modem
//   DeviceName=Lumo Vireo Modem (vireomdm0)
//   PhoneNumber=*05**18#
//   Framing=1
//   NetProtocols=0x00000004
//   Options=0x0C84023C
//   IpAddress=0.0.0.0
//   DnsAddress=0.0.0.0
//   ...
//
// The section name is everything between the line's first '[' and its last
// ']', so names may hold brackets, '=', quotes and the like as they are.
// Names and values are percent-escaped only where the line form could not
// carry them: '%' itself (%25), control characters, and blanks at either end
// (lines and values are read with surrounding blanks removed). Lines ending
// in CR LF read like LF; lines starting with ';' or '#' are comments.
//
// Parsing is strict, so that a damaged file is never mistaken for a smaller
// one: anything that is not a blank line, comment, section or "key=value" in
// a section, a bad escape, an invalid or repeated entry name, a repeated key
// (letter case ignored) or a known key with a malformed value fails the whole
// parse. Keys we do not know are kept, in order, and written back.
//
// Pure functions: no files are touched here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dialup/phonebook.h"

namespace vireo::platform::dialup {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct StoredEntry {
  std::string name;
  RasEntry entry;       // dwSize is not stored and reads 0
  KeyValues otherKeys;  // keys we do not know, as found
  friend bool operator==(const StoredEntry&, const StoredEntry&) = default;
};

struct StoredCredentials {
  std::string name;
  std::string userName;
  std::string password;
  KeyValues otherKeys;
  friend bool operator==(const StoredCredentials&, const StoredCredentials&) = default;
};

// Files larger than this are not read (they count as damaged).
inline constexpr std::size_t kMaxPhonebookBytes = 8 * 1024 * 1024;

std::optional<std::vector<StoredEntry>> ParsePhonebookText(std::string_view text);
std::string FormatPhonebookText(const std::vector<StoredEntry>& entries);

std::optional<std::vector<StoredCredentials>> ParseCredentialsText(std::string_view text);
std::string FormatCredentialsText(const std::vector<StoredCredentials>& credentials);

// The escaping of names and values described above.
std::string EscapeIniText(std::string_view text);
std::optional<std::string> UnescapeIniText(std::string_view text);

}  // namespace vireo::platform::dialup
