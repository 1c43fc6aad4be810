#include "utility/app/app_settings.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "base/ascii_text.h"
#include "base/utf8.h"
#include "common/language.h"
#include "common/language_setting.h"
#include "platform/ini_file.h"

namespace vireo::app {

using namespace ::vireo::base;
namespace {

using platform::kRunKey;
using platform::RegValue;

}  // namespace

int LoadLanguage(AppContext& ctx) { return SettleLanguage(ctx.registry, ctx.shell); }

void RegisterAutoRunOnFirstStart(AppContext& ctx) {
  if (ctx.registry.KeyExists(kSettingsKey)) {
    if (ctx.registry.ReadValue(kSettingsKey, kAutoRunValue)) return;  // the user's choice stands
  } else {
    const std::string programKey = std::string(kCompanyKey) + "\\" + std::string(kProgramSubkey);
    if (!ctx.registry.CreateKey(kCompanyKey) || !ctx.registry.CreateKey(programKey)) return;
  }
  const std::string program = ctx.shell.ProgramPath();
  if (!ctx.registry.KeyExists(kSettingsKey)) return;
  if (!ctx.registry.WriteValue(kSettingsKey, kAutoRunValue, RegValue::Dword(1))) return;
  if (ctx.registry.KeyExists(kRunKey)) {
    ctx.registry.WriteValue(kRunKey, kRunValueName, RegValue::String("\"" + program + "\""));
  }
}

namespace {

// A fresh Linux account may not have its data home yet (the platform the
// programs come from always has one), so its missing levels are made first.
void EnsureBaseFolder(platform::Shell& shell, const std::string& base) {
  if (base.empty() || shell.DirExists(base)) return;
  for (std::size_t slash = base.find('/', 1);; slash = base.find('/', slash + 1)) {
    const std::string level = base.substr(0, slash);
    if (!shell.FileExists(level)) shell.CreateDir(level);
    if (slash == std::string::npos) break;
  }
}

}  // namespace

bool EnsureDataFolders(AppContext& ctx) {
  std::string path = ctx.shell.AppDataDir();
  EnsureBaseFolder(ctx.shell, path);
  for (const char* level : kDataFolderLevels) {
    if (Utf16Length(path) + Utf16Length(level) >= kMaxPathChars) return false;
    path += level;
    if (!ctx.shell.FileExists(path) && !ctx.shell.CreateDir(path)) return false;
  }
  return true;
}

std::string LogFolder(AppContext& ctx) {
  std::string path = ctx.shell.AppDataDir();
  for (const char* level : kDataFolderLevels) path += level;
  return path;
}

int ReadMinStart(platform::Registry& registry) {
  const auto value = ReadFlagDword(registry, kSettingsKey, kMinStartValue);
  return value ? static_cast<int>(*value) : 0;
}

int ReadLedOn(platform::Registry& registry) {
  const auto value = ReadFlagDword(registry, kSettingsKey, kLedOnValue);
  return value ? static_cast<int>(*value) : 1;
}

std::string BookkeepingPath(AppContext& ctx) {
  const std::string dir = ctx.shell.ProgramDir();
  return dir.empty() ? std::string() : dir + "/" + std::string(kBookkeepingFileName);
}

namespace {

// The index of a key named "USER" + a decimal index written as the writer
// writes it ("%d": no sign, no leading zeros); nullopt for any other key.
std::optional<long long> UserKeyIndex(std::string_view key) {
  if (key.size() < 5 || key.size() > 15 ||
      !base::EqualsIgnoringAsciiCase(key.substr(0, 4), "USER")) {
    return std::nullopt;
  }
  const std::string_view digits = key.substr(4);
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  long long index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + (c - '0');
  }
  return index;
}

}  // namespace

// The list is USER0 … USER<USERNUM-1>. Rather than asking for each index in
// turn, which a damaged count in the billions would turn into a hang at
// start-up, the section is read once and only the indexes present are looked
// at; the answer is the same.
bool IsUserRecorded(AppContext& ctx) {
  const auto user = ctx.shell.UserName();
  if (!user) return true;
  const platform::IniFile ini(BookkeepingPath(ctx));
  const long long count = ini.GetInt("BOOT", "USERNUM", 0);
  std::set<long long> seen;  // the first of two equal keys is the one that counts
  for (const auto& [key, value] : ini.GetSection("BOOT")) {
    const auto index = UserKeyIndex(key);
    if (!index || *index >= count || !seen.insert(*index).second) continue;
    if (value == *user) return true;
  }
  return false;
}

bool RecordUser(AppContext& ctx) {
  const std::string dir = ctx.shell.ProgramDir();
  if (dir.empty()) return false;
  const auto user = ctx.shell.UserName();
  if (!user) return false;
  return ctx.shell.SpawnAndWait(dir + "/" + std::string(kMngProgramName), *user);
}

}  // namespace vireo::app
