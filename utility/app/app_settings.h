// What the utility keeps outside its window: the per-user settings, the
// auto-start entry, the data folders and the per-machine bookkeeping file
// that VireoMng writes. Every failure here is silent: an unreadable setting
// takes its default, an unwritable one is skipped.
#pragma once

#include <string>

#include "common/language_setting.h"
#include "common/settings.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace vireo::app {

using vireo::kAutoRunValue;
using vireo::kConnectEntryValue;
using vireo::kLanguageValue;
using vireo::kLedOnValue;
using vireo::kMinStartValue;
// Created level by level on a first start, then opened by its full name.
inline constexpr std::string_view kCompanyKey = "Software\\Halvern Corporation";
inline constexpr std::string_view kProgramSubkey = "Vireo Utility";
// The data folder levels under the application-data folder.
inline constexpr const char* kDataFolderLevels[] = {"/Halvern", "/Lumo Vireo", "/log"};
inline constexpr std::size_t kMaxPathChars = 260;
inline constexpr std::string_view kMngProgramName = "VireoMng";

// The services this part of the utility works through.
struct AppContext {
  platform::Registry& registry;
  platform::Shell& shell;
};

// The utility's start-up step for the language: SettleLanguage (shared with
// the update program).
int LoadLanguage(AppContext& ctx);
// On the very first start for a user, switches auto-start on: AUTO_RUN = 1
// and the Run value holding the quoted program path.
void RegisterAutoRunOnFirstStart(AppContext& ctx);
// Creates <application data>/Halvern/Lumo Vireo/log level by level.
bool EnsureDataFolders(AppContext& ctx);
// The folder the history files live in (it may not exist).
std::string LogFolder(AppContext& ctx);
int ReadMinStart(platform::Registry& registry);  // default 0
int ReadLedOn(platform::Registry& registry);     // default 1
// The bookkeeping file: beside the program, or in an installed copy's state
// directory (common/user_list.h); "" when the program path is unknown.
std::string BookkeepingPath(AppContext& ctx);
// Whether the logged-on user is listed in the bookkeeping file (true when the
// user name cannot be had, so nothing is run for an unknown user).
bool IsUserRecorded(AppContext& ctx);
// Runs VireoMng from the program's directory with the user name as its one
// argument and waits for it to end, without time limit.
bool RecordUser(AppContext& ctx);

}  // namespace vireo::app
