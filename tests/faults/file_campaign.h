// What the crash campaign's writer (file_writer_main.cpp) writes and where,
// shared with the campaign (file_crash_test.cpp), which checks it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/atomic_file.h"
#include "platform/message_loop.h"

namespace vireo::faults {

struct CampaignFiles {
  explicit CampaignFiles(std::string dir)
      : root(std::move(dir)),
        configDir(root + "/config/vireo"),
        hive(configDir + "/registry.ini"),
        autostartDir(root + "/config/autostart"),
        phonebookDir(configDir),
        historyFolder(root + "/data/Halvern/Lumo Vireo/log"),
        userList(root + "/bin/vireomng.ini") {}

  bool MakeFolders() const {
    return platform::MakeDirectories(configDir) && platform::MakeDirectories(autostartDir) &&
           platform::MakeDirectories(historyFolder) && platform::MakeDirectories(root + "/bin");
  }
  std::vector<std::string> Folders() const {
    return {configDir, autostartDir, historyFolder, root + "/bin"};
  }

  std::string root;
  std::string configDir;
  std::string hive;
  std::string autostartDir;
  std::string phonebookDir;
  std::string historyFolder;
  std::string userList;
};

enum class Step { Hive, Run, Entry, Credentials, Rename, Delete, History, User };

inline std::string_view StepName(Step step) {
  constexpr std::string_view kNames[] = {"hive",   "run",    "entry",   "credentials",
                                         "rename", "delete", "history", "user"};
  return kNames[static_cast<int>(step)];
}

// The steps of iteration n of a run that began at `first`: the delete of the
// entry renamed in the iteration before only once there is one.
inline std::vector<Step> StepsOf(long long n, long long first) {
  std::vector<Step> steps = {Step::Hive, Step::Run, Step::Entry, Step::Credentials, Step::Rename};
  if (n - 1 >= first) steps.push_back(Step::Delete);
  steps.push_back(Step::History);
  steps.push_back(Step::User);
  return steps;
}

// The number a step's report names: its iteration, or for a delete the
// iteration whose entry goes.
inline long long StepSubject(Step step, long long n) { return step == Step::Delete ? n - 1 : n; }

inline constexpr int kHiveSlots = 8;
inline std::string HiveSlot(long long n) { return "SLOT" + std::to_string(n % kHiveSlots); }
inline std::string HiveData(long long n) { return "v" + std::to_string(n); }
inline bool RunOn(long long n) { return n % 2 == 0; }
inline constexpr std::string_view kRunData = "\"/opt/vireo/bin/VireoUtility\"";
inline std::string EntryName(long long n) { return "E" + std::to_string(n); }
inline std::string RenamedName(long long n) { return "R" + std::to_string(n); }
inline std::string UserName(long long n) { return "user" + std::to_string(n); }
inline std::string Password(long long n) { return "pw" + std::to_string(n); }
inline std::string HistoryProfile(long long n) { return "P" + std::to_string(n); }
inline std::string ListedUser(long long n) { return "user " + std::to_string(n); }

// The history's clock: a fixed day, one second later for each iteration, so
// that every record lands in the same month file and year.
inline platform::WallTime HistoryTime(long long n) {
  return platform::WallTime(std::chrono::seconds(1773576000 + n));  // 2026-03-15 12:00 UTC
}

}  // namespace vireo::faults
