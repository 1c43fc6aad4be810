// The per-user settings store kept in one text file (the "hive"), shared by
// every program of the suite that the user runs.
//
// File format, one key per section, one value per line:
//
//   [SOFTWARE\Halvern Corporation\Vireo Utility]
//   AUTO_RUN=dword:00000001
//   CONNECT_ENTRY=string:Lumo.NET
//   BLOB=hex:00ff10
//   ODD=hex(7):6100
//
// - "dword:" is a 4-byte DWORD as 8 hex digits (most significant first),
//   "string:" a String, "hex:" a Binary value, "hex(N):" any other type N or
//   a DWORD whose data is not 4 bytes.
// - In key paths, value names and string data, the bytes that would break a
//   line or its parse are written as %XX: '%', control bytes, bytes that are
//   not part of valid UTF-8, a blank at either end, and in names and paths
//   also '=', '[', ']', ';' and '#'. Everything else (any UTF-8) is written
//   as it is.
// - Blank lines and lines starting with ';' or '#' are comments. A key is
//   written as a section when it has values or no subkeys; the levels above
//   it exist implicitly.
// - Whatever does not parse (a broken line, a value before any section, a
//   truncated DWORD) is skipped and reads as absent; the next write produces
//   a clean file with what did parse.
//
// Every change takes an exclusive lock on "<file>.lock", re-reads the file,
// applies the change and replaces the file atomically, so programs writing at
// the same time lose neither's values. Reads re-read the file each time (it is
// small), so a value written by another program is seen at once. An object
// holds no state beyond its paths, so several threads may use one.
//
// One value of the Run key, named by the program, is mirrored to an XDG
// autostart entry (<dir>/<entryFileName>), which is what starts the program at
// log-in on a Linux desktop: writing the value writes the entry, deleting it
// removes the entry. An empty dir turns the mirror off.
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/xdg_dirs.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"

namespace vireo::platform {

// Which Run value is mirrored to which autostart entry.
struct AutostartMirror {
  std::string dir;            // $XDG_CONFIG_HOME/autostart; "" turns the mirror off
  std::string runValueName;   // the Run value that stands for the entry
  std::string entryFileName;  // "<program>.desktop"
  std::string displayName;    // the entry's Name=
};

class FileRegistry : public Registry {
 public:
  FileRegistry(std::string filePath, AutostartMirror autostart);

  // $XDG_CONFIG_HOME/<folder>/registry.ini (default ~/.config); "" when unknown.
  static std::string DefaultPath(std::string_view folder,
                                 const EnvLookup& env = ProcessEnvironment());
  // $XDG_CONFIG_HOME/autostart; "" when unknown.
  static std::string DefaultAutostartDir(const EnvLookup& env = ProcessEnvironment());

  bool KeyExists(std::string_view keyPath) override;
  bool CreateKey(std::string_view keyPath) override;
  std::optional<RegValue> ReadValue(std::string_view keyPath, std::string_view name) override;
  bool WriteValue(std::string_view keyPath, std::string_view name, const RegValue& value) override;
  bool DeleteValue(std::string_view keyPath, std::string_view name) override;

  const std::string& FilePath() const { return filePath_; }
  std::string AutostartFilePath() const;

 private:
  enum class Change { Failed, None, Changed };
  // Under the writers' lock: re-reads the hive, applies the change, writes
  // the hive when it changed, then `then(ok)` gives the result.
  template <typename Apply, typename Then>
  bool Mutate(Apply apply, Then then);
  template <typename Apply>
  bool Mutate(Apply apply) {
    return Mutate(apply, [](bool ok) { return ok; });
  }
  RegistryTree Load(bool* readable) const;

  std::string filePath_;
  AutostartMirror autostart_;
};

// The hive text format (above), exposed for tests and fuzzing. ParseHive adds
// what parses to `tree`.
void ParseHive(std::string_view text, RegistryTree& tree);
std::string FormatHive(const RegistryTree& tree);

// The autostart entry named `displayName` for a Run value whose data is the
// double-quoted program path; nullopt when the path cannot be written in a
// desktop entry (control bytes other than tab, CR, LF; bytes that are not
// UTF-8; an empty path).
std::optional<std::string> AutostartEntry(std::string_view runValueData,
                                          std::string_view displayName);

// The largest hive that is read; a larger file is unreadable (and so never
// rewritten).
inline constexpr std::size_t kMaxHiveBytes = 4 * 1024 * 1024;

}  // namespace vireo::platform
