// vireo-file-writer: writes the suite's files through the product's own code
// in a loop, for the crash campaign (file_crash_test.cpp), which kills it at
// random moments and then reads what it left.
//
//   vireo-file-writer DIR FIRST [COUNT]
//
// Iteration n (from FIRST, COUNT iterations or until killed) runs these
// steps, each through the code the programs use, and prints "saved <step> n"
// on standard output once the step reports success:
//
//   hive         FileRegistry: "SLOT<n % 8>" := "v<n>" under the utility's key
//   run          the Run value on (n even; the autostart entry follows) or off
//   entry        FilePhonebook: a new entry "E<n>"
//   credentials  its user name "user<n>" and password "pw<n>"
//   rename       "E<n>" becomes "R<n>"
//   delete       "R<n-1>" goes (from the second iteration on)
//   history      HistoryLog: one record of profile "P<n>", n bytes sent
//   user         the user list: "user <n>" appended as VireoMng does it
//
// A step that fails prints "failed <step> n" and ends the run with status 2.
// Files: DIR/config/vireo (hive, phonebook, credentials), DIR/config/autostart,
// DIR/data (history), DIR/bin/vireomng.ini.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/settings.h"
#include "common/user_list.h"
#include "file_campaign.h"
#include "platform/dialup/phonebook.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/file_registry.h"
#include "platform/linux/posix_file_system.h"
#include "platform/testing/device_list.h"
#include "platform/testing/recording_message_box.h"
#include "utility/history/history_log.h"

namespace vireo::faults {
namespace {

using platform::RegValue;
using namespace platform::dialup;

// Written with one write(2) each, so that a kill never leaves half a line.
void Report(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
}

class Writer {
 public:
  explicit Writer(const CampaignFiles& files)
      : registry_(files.hive, {files.autostartDir, std::string(kRunValueName),
                               std::string(kAutostartEntryFileName), "Vireo Utility"}),
        phonebook_(files.phonebookDir, devices_),
        userList_(files.userList),
        history_(
            disk_, boxes_, [this] { return HistoryTime(now_); }, files.historyFolder) {}

  // The utility's key, as its first start makes it.
  bool Prepare() { return registry_.CreateKey(kSettingsKey); }

  // Runs `step` of iteration n; false when it failed (reported).
  bool Run(Step step, long long n) {
    now_ = n;
    const bool ok = Do(step, n);
    Report(std::string(ok ? "saved " : "failed ") + std::string(StepName(step)) + " " +
           std::to_string(StepSubject(step, n)));
    return ok;
  }

 private:
  bool Do(Step step, long long n) {
    switch (step) {
      case Step::Hive:
        return registry_.WriteValue(kSettingsKey, HiveSlot(n), RegValue::String(HiveData(n)));
      case Step::Run:
        return RunOn(n) ? registry_.WriteValue(platform::kRunKey, kRunValueName,
                                               RegValue::String(kRunData))
                        : registry_.DeleteValue(platform::kRunKey, kRunValueName);
      case Step::Entry: {
        RasEntry entry = DefaultEntryProperties();
        entry.dwSize = kRasEntrySize;
        entry.szLocalPhoneNumber = "*99#";
        return phonebook_.SetEntryProperties("", EntryName(n), entry, kRasEntrySize) ==
               ERROR_SUCCESS;
      }
      case Step::Credentials: {
        RasDialParams params;
        params.dwSize = kRasDialParamsSize;
        params.szEntryName = EntryName(n);
        params.szUserName = UserName(n);
        params.szPassword = Password(n);
        return phonebook_.SetEntryDialParams("", params, false) == ERROR_SUCCESS;
      }
      case Step::Rename:
        return phonebook_.RenameEntry("", EntryName(n), RenamedName(n)) == ERROR_SUCCESS;
      case Step::Delete:
        return phonebook_.DeleteEntry("", RenamedName(StepSubject(step, n))) == ERROR_SUCCESS;
      case Step::History:
        history_.AppendHistoryRecord(1, HistoryProfile(n), 60, "00:01:00",
                                     static_cast<std::uint64_t>(n), 7, true);
        return boxes_.calls.empty();
      case Step::User:
        return AppendUser(userList_, ListedUser(n));
    }
    return false;
  }

  DeviceList devices_;
  platform::FileRegistry registry_;
  FilePhonebook phonebook_;
  platform::IniFile userList_;
  platform::PosixFileSystem disk_;
  platform::RecordingMessageBox boxes_;
  HistoryLog history_;
  long long now_ = 0;
};

}  // namespace
}  // namespace vireo::faults

int main(int argc, char** argv) {
  using namespace vireo::faults;
  if (argc < 3) {
    Report("usage: vireo-file-writer DIR FIRST [COUNT]");
    return 64;
  }
  const CampaignFiles files(argv[1]);
  const long long first = std::atoll(argv[2]);
  const long long count = argc > 3 ? std::atoll(argv[3]) : -1;
  if (!files.MakeFolders()) {
    Report("failed folders");
    return 2;
  }
  Writer writer(files);
  if (!writer.Prepare()) {
    Report("failed key");
    return 2;
  }
  for (long long n = first; count < 0 || n < first + count; ++n) {
    for (Step step : StepsOf(n, first)) {
      if (!writer.Run(step, n)) return 2;
    }
  }
  return 0;
}
