#include "common/user_list.h"

#include <set>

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
  if (key.size() <= prefix || key.size() > prefix + 11 ||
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

bool IsUserListed(const platform::IniFile& list, std::string_view user) {
  const long long count = list.GetInt(kUserListSection, kUserCountKey, 0);
  std::set<long long> seen;
  for (const auto& [key, value] : list.GetSection(kUserListSection)) {
    const auto index = UserKeyIndex(key);
    if (!index || *index >= count || !seen.insert(*index).second) continue;
    if (value == user) return true;
  }
  return false;
}

bool AppendUser(platform::IniFile& list, std::string_view user) {
  return list.Update([user](platform::IniFile::Edit& edit) {
    const int n = edit.GetInt(kUserListSection, kUserCountKey, 0);
    return edit.WriteString(kUserListSection, kUserCountKey,
                            std::to_string(static_cast<long long>(n) + 1)) &&
           edit.WriteString(kUserListSection, std::string(kUserKeyPrefix) + std::to_string(n),
                            user);
  });
}

}  // namespace vireo
