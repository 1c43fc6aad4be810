// The per-machine list of users who have had a first start: vireomng.ini,
// section "BOOT", a count USERNUM and the names USER0 … USER<USERNUM-1>.
// VireoMng appends to it; the utility reads it. Both go through this module,
// so the format has one home.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/install_layout.h"
#include "platform/ini_file.h"

namespace vireo {

inline constexpr std::string_view kUserListFileName = "vireomng.ini";
inline constexpr std::string_view kUserListSection = "BOOT";
inline constexpr std::string_view kUserCountKey = "USERNUM";
inline constexpr std::string_view kUserKeyPrefix = "USER";

// Indexes have at most this many digits; the largest is kMaxUserIndex.
inline constexpr std::size_t kMaxUserIndexDigits = 11;
inline constexpr long long kMaxUserIndex = 99'999'999'999;

// The list file in `dir`; "" when `dir` is "".
std::string UserListPathIn(std::string_view dir);

// The list file of the programs in `programDir`, in the machine's state
// directory (common/install_layout.h): beside the programs for a copy run
// from its own folder, in the install's state directory for an installed
// one. VireoMng and the utility both find it here, so they agree.
std::string UserListPathFor(std::string_view programDir, const PathExists& exists);

// The index of a key named "USER" + a decimal index written as the writer
// writes it (no sign, no leading zeros); nullopt for any other key.
std::optional<long long> UserKeyIndex(std::string_view key);

// Whether `user` is one of USER0 … USER<USERNUM-1>, the count read in 64
// bits. The section is read
// once and only the indexes present are looked at, so a damaged count in the
// billions costs nothing; the first of two equal keys is the one that counts.
bool IsUserListed(const platform::IniFile& list, std::string_view user);

// The count USERNUM of the section's key lines, read as the ini reader reads
// an integer (blanks, a sign, the leading digits; negative is 0, missing 0)
// but in 64 bits, held just above kMaxUserIndex.
long long UserCount(const std::vector<std::pair<std::string, std::string>>& section);

// The names listed in the section's key lines: USER0 … USER<count-1> by
// index, the first of two equal keys counting.
std::map<long long, std::string> ListedUsers(
    long long count, const std::vector<std::pair<std::string, std::string>>& section);

// Appends `user`: the count is read and raised, then the name written, under
// one hold of the writers' lock, so copies started together never take the
// same index. The count is counted in 64 bits and written before the name, so
// an interrupted run leaves a count one above the names, which reads as an
// empty name that never matches. False when the file cannot be written, or
// the count is past the last index a key can name.
bool AppendUser(platform::IniFile& list, std::string_view user);
// The same change on a file being changed; false when it cannot be stored.
bool AppendUser(platform::IniFile::Edit& list, std::string_view user);

}  // namespace vireo
