#include "common/user_list.h"

#include "base/ascii_text.h"

namespace vireo {

std::string UserListPathIn(std::string_view dir) {
  return dir.empty() ? std::string() : std::string(dir) + "/" + std::string(kUserListFileName);
}

std::string UserListPathFor(std::string_view programDir, const PathExists& exists) {
  return UserListPathIn(MachineStateDirFor(programDir, BuiltInstallLayout(), exists));
}

std::optional<long long> UserKeyIndex(std::string_view key) {
  const std::size_t prefix = kUserKeyPrefix.size();
  if (key.size() <= prefix || key.size() > prefix + kMaxUserIndexDigits ||
      !base::EqualsIgnoringAsciiCase(key.substr(0, prefix), kUserKeyPrefix)) {
    return std::nullopt;
  }
  const std::string_view digits = key.substr(prefix);
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  long long index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + (c - '0');
  }
  return index;
}

std::map<long long, std::string> ListedUsers(
    long long count, const std::vector<std::pair<std::string, std::string>>& section) {
  std::map<long long, std::string> users;
  for (const auto& [key, value] : section) {
    const auto index = UserKeyIndex(key);
    if (index && *index < count) users.try_emplace(*index, value);
  }
  return users;
}

// In 64 bits: past the int range the ini reader would stop at its largest
// int, and a user appended there would not be listed, and the next one would
// take the same index.
long long UserCount(const std::vector<std::pair<std::string, std::string>>& section) {
  for (const auto& [key, value] : section) {
    if (!base::EqualsIgnoringAsciiCase(key, kUserCountKey)) continue;
    // Any count past the last index reads as one past it: every index a key
    // can name is listed, and no user can be appended.
    return platform::ParseProfileInteger(value, kMaxUserIndex + 1).value_or(0);
  }
  return 0;
}

bool IsUserListed(const platform::IniFile& list, std::string_view user) {
  const auto section = list.GetSection(kUserListSection);
  for (const auto& [index, name] : ListedUsers(UserCount(section), section)) {
    if (name == user) return true;
  }
  return false;
}

bool AppendUser(platform::IniFile& list, std::string_view user) {
  return list.Update([user](platform::IniFile::Edit& edit) { return AppendUser(edit, user); });
}

bool AppendUser(platform::IniFile::Edit& edit, std::string_view user) {
  const long long n = UserCount(edit.GetSection(kUserListSection));
  // Past the last index a key can name, an appended user could never be read.
  if (n > kMaxUserIndex) return false;
  return edit.WriteString(kUserListSection, kUserCountKey, std::to_string(n + 1)) &&
         edit.WriteString(kUserListSection, std::string(kUserKeyPrefix) + std::to_string(n), user);
}

}  // namespace vireo
