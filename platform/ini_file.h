// A small ini file ("[SECTION]" lines, then "KEY=value" lines) read and
// written the way the platform's private-profile functions do it; used for
// the bookkeeping file vireomng.ini that the utility and VireoMng share.
//
// - Section and key names compare without regard to ASCII letter case; the
//   first matching section and, within it, the first matching key count.
// - Values are read with surrounding blanks removed; only the first '='
//   splits a line, so values may hold '=' and ']'.
// - Lines that are neither sections nor keys (comments, junk) are kept when
//   the file is rewritten, as is the file's line ending (CR LF or LF) and a
//   leading byte-order mark.
// - A missing file reads as empty. Every read reads the file again.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireo::platform {

struct IniDocument;

class IniFile {
 public:
  explicit IniFile(std::string path);

  // One change of the file as it is under the writers' lock (Update hands
  // one out), or of a document in memory.
  class Edit {
   public:
    explicit Edit(IniDocument& doc) : doc_(doc) {}
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    // As IniFile::WriteString, on the file being changed; false when the
    // names or the value cannot be stored.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    // As IniFile::GetSection, on the file being changed.
    std::vector<std::pair<std::string, std::string>> GetSection(std::string_view section) const;

   private:
    IniDocument& doc_;
  };

  // The value's leading decimal integer: blanks, an optional sign, digits
  // ("12abc" reads 12). A negative number reads 0; a number beyond the int
  // range reads INT_MAX. A missing key, or a value with no leading digits,
  // gives `defaultValue`.
  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
  // The trimmed value; `defaultValue` when the key is missing (a key present
  // with an empty value reads "").
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view defaultValue) const;
  // Re-reads the file, replaces the key's value or adds the key (adding the
  // section at the end when it is missing) and replaces the file atomically.
  // False, with nothing written, when the file cannot be read or written, or
  // when a name or the value cannot be stored on one line (a line break in
  // any of them, '=' in the key, ']' in the section, an empty name).
  // Writers are serialised by a lock file beside the ini file when one can be
  // made. Where the directory cannot be written but the file can, the file
  // is rewritten in place.
  // Every key line of the section in file order, values trimmed (a key that
  // appears twice appears twice; GetString takes the first). Lets a reader
  // walk a list without reading the file once per entry.
  std::vector<std::pair<std::string, std::string>> GetSection(std::string_view section) const;
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Reads, changes and writes the file under one hold of the writers' lock,
  // so that a value read in `change` is still the file's when its change is
  // written; one atomic replace for every write of `change`. Nothing is
  // written when `change` returns false or the file cannot be read. Writers
  // that died before their rename leave temporary files; they go here.
  bool Update(const std::function<bool(Edit&)>& change);

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The integer reading of GetInt; nullopt where GetInt gives the default.
std::optional<int> ParseProfileInt(std::string_view value);
// The same reading up to `max` (which must leave room for one more digit in
// a long long): a larger number reads `max`.
std::optional<long long> ParseProfileInteger(std::string_view value, long long max);

// Files beyond this size are read only in part and never rewritten.
inline constexpr std::size_t kMaxIniBytes = 4 * 1024 * 1024;

}  // namespace vireo::platform
