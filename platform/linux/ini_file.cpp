#include "platform/ini_file.h"

#include <sys/stat.h>

#include "platform/ini_document.h"
#include "platform/linux/atomic_file.h"

namespace vireo::platform {
namespace {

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

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  Loaded loaded = Load(path_);
  if (!loaded.ok) return defaultValue;
  IniDocument doc = IniDocument::Parse(loaded.text);
  return Edit(doc).GetInt(section, key, defaultValue);
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
  Loaded loaded = Load(path_);
  if (!loaded.ok) return std::string(defaultValue);
  const IniDocument doc = IniDocument::Parse(loaded.text);  // the value views its lines
  const auto value = doc.Value(section, key);
  return std::string(value ? *value : defaultValue);
}

std::vector<std::pair<std::string, std::string>> IniFile::GetSection(
    std::string_view section) const {
  Loaded loaded = Load(path_);
  if (!loaded.ok) return {};
  return IniDocument::Parse(loaded.text).Section(section);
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
  IniDocument doc = IniDocument::Parse(loaded.text);
  Edit edit(doc);
  if (!change(edit)) return false;
  return WriteFileAtomically(path_, doc.Text(),
                             {.newFileMode = newFileMode, .inPlaceIfDirectoryReadOnly = true});
}

}  // namespace vireo::platform
