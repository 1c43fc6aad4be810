/*
 * Runs the utility's start-up settings steps through the registry and shell held in an AppContext.
 * It covers auto-start on a first start, the data folders, flags read with defaults, and the user
 * checks against the bookkeeping file. Failures produce no error, only a false return, a default
 * value or a skipped write.
 */
#include "utility/app/app_settings.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "base/ascii_text.h"
#include "base/utf8.h"
#include "common/language.h"
#include "common/language_setting.h"
#include "common/user_list.h"
#include "platform/ini_file.h"

namespace vireo::app {

using namespace ::vireo::base;
namespace {

using platform::kRunKey;
using platform::RegValue;

}  // namespace

int LoadLanguage(AppContext& ctx) { return SettleLanguage(ctx.registry, ctx.shell); }

void RegisterAutoRunOnFirstStart(AppContext& ctx) {
  // A settings key that exists without a readable AUTO_RUN falls through and counts as a first
  // start. A missing key makes the company key and then the program key under it, one level at a
  // time.
  if (ctx.registry.KeyExists(kSettingsKey)) {
    if (ctx.registry.ReadValue(kSettingsKey, kAutoRunValue)) return;  // the user's choice stands
  } else {
    const std::string programKey = std::string(kCompanyKey) + "\\" + std::string(kProgramSubkey);
    if (!ctx.registry.CreateKey(kCompanyKey) || !ctx.registry.CreateKey(programKey)) return;
  }
  const std::string program = ctx.shell.ProgramPath();
  // If kSettingsKey is still absent after the creation above, nothing is written.
  if (!ctx.registry.KeyExists(kSettingsKey)) return;
  if (!ctx.registry.WriteValue(kSettingsKey, kAutoRunValue, RegValue::Dword(1))) return;
  // The Run value is written only into a Run key that already exists; this function never creates
  // that key, so AUTO_RUN can read 1 with no Run entry.
  if (ctx.registry.KeyExists(kRunKey)) {
    ctx.registry.WriteValue(kRunKey, kRunValueName, RegValue::String("\"" + program + "\""));
  }
}

namespace {

// A fresh Linux account may not have its data home yet (the platform the
// programs come from always has one), so its missing levels are made first.
void EnsureBaseFolder(platform::Shell& shell, const std::string& base) {
  if (base.empty() || shell.DirExists(base)) return;
  // Walks each '/' after the first character. For "/a/b/c" it checks "/a", then "/a/b", then the
  // whole path, where npos as the length takes it all. CreateDir failures are ignored here and
  // surface in EnsureDataFolders.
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
    // Lengths are counted in UTF-16 units. A 256-character base plus "/Halvern" (8) gives 264,
    // which is at least 260, so it fails before that level is made.
    if (Utf16Length(path) + Utf16Length(level) >= kMaxPathChars) return false;
    path += level;
    // Anything already at the path counts as made, so a file in the way passes this level and the
    // next level's CreateDir fails.
    if (!ctx.shell.FileExists(path) && !ctx.shell.CreateDir(path)) return false;
  }
  return true;
}

std::string LogFolder(AppContext& ctx) {
  std::string path = ctx.shell.AppDataDir();
  // Uses the same levels as EnsureDataFolders, with no length check and nothing created.
  for (const char* level : kDataFolderLevels) path += level;
  return path;
}

int ReadMinStart(platform::Registry& registry) {
  const auto value = ReadFlagDword(registry, kSettingsKey, kMinStartValue);
  // An absent or unreadable MIN_START gives 0, while ReadLedOn below defaults to 1.
  return value ? static_cast<int>(*value) : 0;
}

int ReadLedOn(platform::Registry& registry) {
  const auto value = ReadFlagDword(registry, kSettingsKey, kLedOnValue);
  return value ? static_cast<int>(*value) : 1;
}

std::string BookkeepingPath(AppContext& ctx) {
  return UserListPathFor(ctx.shell.ProgramDir(),
                         [&ctx](const std::string& path) { return ctx.shell.FileExists(path); });
}

bool IsUserRecorded(AppContext& ctx) {
  const auto user = ctx.shell.UserName();
  if (!user) return true;
  return IsUserListed(platform::IniFile(BookkeepingPath(ctx)), *user);
}

bool RecordUser(AppContext& ctx) {
  const std::string dir = ctx.shell.ProgramDir();
  if (dir.empty()) return false;
  const auto user = ctx.shell.UserName();
  if (!user) return false;
  // Recording is left to VireoMng in the program's directory, called with the bare user name; the
  // result is SpawnAndWait's.
  return ctx.shell.SpawnAndWait(dir + "/" + std::string(kMngProgramName), *user);
}

}  // namespace vireo::app
