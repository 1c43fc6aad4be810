// The crash campaign: vireo-file-writer writes the settings hive with its
// autostart entry, the phonebook and credentials, the history and the user
// list through the product's code, and is killed with SIGKILL at random
// moments. After every kill the files are read back with the product's own
// readers and compared with what the writer reported saved:
//
// - every file parses whole (the hive is exactly a hive the writer formats,
//   the phonebook and credentials load, every history file loads, the user
//   list counts exactly its names);
// - the state is the one before the run with every reported step applied,
//   and at most the one step under way when the kill came applied as well:
//   nothing reported saved is lost, nothing half done shows;
// - the next run starts and saves at once (no lock or temporary left in its
//   way), and removes the temporaries the killed run left.
//
// The seed is printed; VIREO_CAMPAIGN_SEED=<seed> repeats a campaign.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "common/user_list.h"
#include "file_campaign.h"
#include "platform/dialup/phonebook.h"
#include "platform/dialup/phonebook_text.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/file_registry.h"
#include "platform/linux/posix_file_system.h"
#include "platform/testing/device_list.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "utility/history/history_log.h"

namespace vireo::faults {
namespace {

using namespace std::chrono_literals;
using namespace platform::dialup;
using platform::test_support::TempDir;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// What the files say, read with the product's readers.

struct FileState {
  std::map<std::string, std::string> hive;  // the utility key's values
  bool runValue = false;
  bool autostartEntry = false;
  std::map<std::string, std::pair<std::string, std::string>> phonebook;  // name -> user, password
  std::multiset<std::string> history;                                    // "profile sent"
  std::vector<std::string> users;                                        // USER0, USER1, ...

  friend bool operator==(const FileState&, const FileState&) = default;
};

std::string Describe(const FileState& s) {
  std::ostringstream out;
  out << "hive{";
  for (const auto& [k, v] : s.hive) out << k << "=" << v << " ";
  out << "} run=" << s.runValue << " autostart=" << s.autostartEntry << " phonebook{";
  for (const auto& [k, v] : s.phonebook) out << k << ":" << v.first << "/" << v.second << " ";
  out << "} history{";
  for (const auto& r : s.history) out << r << ";";
  out << "} users{";
  for (const auto& u : s.users) out << u << ";";
  out << "}";
  return out.str();
}

class Reader {
 public:
  explicit Reader(const CampaignFiles& files) : files_(files) {}

  // The files' state, or a description of what does not parse.
  std::optional<FileState> Read(std::string& problem) {
    FileState state;
    return ReadHive(state, problem) && ReadPhonebook(state, problem) &&
                   ReadHistory(state, problem) && ReadUsers(state, problem)
               ? std::optional<FileState>(state)
               : std::nullopt;
  }

 private:
  bool ReadHive(FileState& state, std::string& problem) {
    const platform::ReadResult read = platform::ReadFileContents(files_.hive, 1 << 20);
    if (read.status == platform::ReadStatus::Failed) return Fail(problem, "hive unreadable");
    if (read.status == platform::ReadStatus::Ok) {
      platform::RegistryTree tree;
      platform::ParseHive(read.contents, tree);
      // The writer formats every hive it writes; anything else was torn.
      if (platform::FormatHive(tree) != read.contents) {
        return Fail(problem, "hive does not parse whole:\n" + read.contents);
      }
    }
    platform::FileRegistry registry(files_.hive, {});
    for (int slot = 0; slot < kHiveSlots; ++slot) {
      const std::string name = HiveSlot(slot);
      if (auto value = registry.ReadValue(kSettingsKey, name)) state.hive[name] = value->data;
    }
    const auto run = registry.ReadValue(platform::kRunKey, kRunValueName);
    state.runValue = run.has_value();
    if (run && run->data != kRunData) return Fail(problem, "Run value " + run->data);
    const std::string entryPath = files_.autostartDir + "/" + std::string(kAutostartEntryFileName);
    const platform::ReadResult entry = platform::ReadFileContents(entryPath, 1 << 16);
    state.autostartEntry = entry.status == platform::ReadStatus::Ok;
    if (state.autostartEntry &&
        entry.contents != platform::AutostartEntry(kRunData, "Vireo Utility")) {
      return Fail(problem, "autostart entry torn:\n" + entry.contents);
    }
    return true;
  }

  bool ReadPhonebook(FileState& state, std::string& problem) {
    FilePhonebook book(files_.phonebookDir, devices_);
    uint32_t bytes = 0, count = 0;
    uint32_t rc = book.EnumEntries("", {}, &bytes, &count);
    std::vector<RasEntryName> names(bytes / kRasEntryNameSize);
    for (auto& n : names) n.dwSize = kRasEntryNameSize;
    if (rc == ERROR_BUFFER_TOO_SMALL) rc = book.EnumEntries("", names, &bytes, &count);
    if (rc != ERROR_SUCCESS) return Fail(problem, "phonebook listing: " + std::to_string(rc));
    // The credentials file parsed once; the service itself reads the
    // newest entries' (those of the last run), so the check stays cheap as
    // the phonebook grows.
    const platform::ReadResult read = platform::ReadFileContents(book.CredentialsPath(), 1 << 22);
    if (read.status == platform::ReadStatus::Failed) return Fail(problem, "credentials unreadable");
    std::map<std::string, std::pair<std::string, std::string>> stored;
    if (read.status == platform::ReadStatus::Ok) {
      const auto parsed = ParseCredentialsText(read.contents);
      if (!parsed) return Fail(problem, "credentials do not parse:\n" + read.contents);
      for (const StoredCredentials& c : *parsed) stored[c.name] = {c.userName, c.password};
    }
    for (uint32_t i = 0; i < count; ++i) {
      const std::string& name = names[i].szEntryName;
      state.phonebook[name] = stored[name];
      if (i + 4 < count) continue;
      RasDialParams params;
      params.dwSize = kRasDialParamsSize;
      params.szEntryName = name;
      if (uint32_t r = book.GetEntryDialParams("", params)) {
        return Fail(problem, "credentials of " + name + ": " + std::to_string(r));
      }
      if (std::pair(params.szUserName, params.szPassword) != state.phonebook[name]) {
        return Fail(problem, "the service reads other credentials of " + name);
      }
    }
    return true;
  }

  bool ReadHistory(FileState& state, std::string& problem) {
    platform::PosixFileSystem disk;
    RecordingMessageBox boxes;
    HistoryLog log(
        disk, boxes, [] { return HistoryTime(1'000'000); }, files_.historyFolder);
    const std::uint32_t counted = log.ScanLogFolder(0).total;
    const LoadedHistory loaded = log.LoadHistory(0);
    if (!boxes.calls.empty()) return Fail(problem, "history: " + boxes.calls.front().text);
    // A file with a torn record would load none of its records.
    if (loaded.records.size() != counted) {
      return Fail(problem, "history loads " + std::to_string(loaded.records.size()) + " of " +
                               std::to_string(counted) + " records");
    }
    for (const HistoryRecord& r : loaded.records) {
      state.history.insert(std::string(r.profile) + " " + std::string(r.sent));
    }
    return true;
  }

  // Users listed before the last check are compared by the list alone;
  // the reader proper is asked about the newer ones.
  bool ReadUsers(FileState& state, std::string& problem) {
    const platform::IniFile list(files_.userList);
    const int count = list.GetInt(kUserListSection, kUserCountKey, 0);
    std::map<long long, std::string> byIndex;
    for (const auto& [key, value] : list.GetSection(kUserListSection)) {
      if (auto index = UserKeyIndex(key)) byIndex.emplace(*index, value);
    }
    if (byIndex.size() != static_cast<std::size_t>(count)) {
      return Fail(problem, "user list counts " + std::to_string(count) + " with " +
                               std::to_string(byIndex.size()) + " names");
    }
    for (const auto& [index, name] : byIndex) {
      if (index != static_cast<long long>(state.users.size())) {
        return Fail(problem, "user list skips USER" + std::to_string(state.users.size()));
      }
      if (index >= usersChecked_ && !IsUserListed(list, name)) {
        return Fail(problem, name + " is not listed");
      }
      state.users.push_back(name);
    }
    usersChecked_ = static_cast<long long>(state.users.size());
    return true;
  }

  static bool Fail(std::string& problem, std::string what) {
    problem = std::move(what);
    return false;
  }

  const CampaignFiles& files_;
  DeviceList devices_;
  long long usersChecked_ = 0;
};

// The state after one step of iteration n.
void Apply(FileState& s, Step step, long long n) {
  switch (step) {
    case Step::Hive:
      s.hive[HiveSlot(n)] = HiveData(n);
      break;
    case Step::Run:
      s.runValue = s.autostartEntry = RunOn(n);
      break;
    case Step::Entry:
      s.phonebook[EntryName(n)] = {};
      break;
    case Step::Credentials:
      s.phonebook[EntryName(n)] = {UserName(n), Password(n)};
      break;
    case Step::Rename: {
      auto node = s.phonebook.extract(EntryName(n));
      node.key() = RenamedName(n);
      s.phonebook.insert(std::move(node));
      break;
    }
    case Step::Delete:
      s.phonebook.erase(RenamedName(StepSubject(step, n)));
      break;
    case Step::History:
      s.history.insert(HistoryProfile(n) + " " + std::to_string(n));
      break;
    case Step::User:
      s.users.push_back(ListedUser(n));
      break;
  }
}

// ---------------------------------------------------------------------------
// The writer as a child process whose output the campaign reads as it comes.

class WriterRun {
 public:
  WriterRun(const std::string& dir, long long first, std::optional<long long> count) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {VIREO_FILE_WRITER_PATH, dir, std::to_string(first)};
    if (count) args.push_back(std::to_string(*count));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~WriterRun() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      Reap();
    }
    if (out_ >= 0) ::close(out_);
  }
  WriterRun(const WriterRun&) = delete;
  WriterRun& operator=(const WriterRun&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads output until `lines` lines have come or the writer has ended;
  // false when neither happens within `bound`.
  bool WaitForLines(std::size_t lines, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (lines_.size() < lines && !eof_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) > 0) ReadSome();
    }
    return true;
  }

  // SIGKILL, then every line written before the kill.
  void Kill() {
    ::kill(pid_, SIGKILL);
    Reap();
    while (!eof_) ReadSome();
  }

  // Waits for the writer to end by itself.
  std::optional<int> WaitExit(std::chrono::milliseconds bound) {
    if (!WaitForLines(SIZE_MAX, bound)) return std::nullopt;
    Reap();
    return status_;
  }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void ReadSome() {
    char buf[4096];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) {
      if (n == 0 || errno != EINTR) eof_ = true;
      return;
    }
    partial_.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
  }
  void Reap() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool eof_ = false;
  std::string partial_;
  std::vector<std::string> lines_;
  std::optional<int> status_;
};

// The steps of a run from `first`, in order, with the report each gives.
struct PlannedStep {
  Step step;
  long long n;
  std::string report;
};

std::vector<PlannedStep> Plan(long long first, std::size_t atLeast) {
  std::vector<PlannedStep> plan;
  for (long long n = first; plan.size() < atLeast; ++n) {
    for (Step step : StepsOf(n, first)) {
      plan.push_back(
          {step, n,
           "saved " + std::string(StepName(step)) + " " + std::to_string(StepSubject(step, n))});
    }
  }
  return plan;
}

// The temporaries of the atomic writes left in the campaign's folders.
std::set<std::string> Temporaries(const CampaignFiles& files) {
  std::set<std::string> found;
  for (const std::string& dir : files.Folders()) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename();
      if (name.find(".tmp-") != std::string::npos) found.insert(e.path());
    }
  }
  return found;
}

// The steps whose writer takes the lock under which a temporary of this file
// is removed.
std::set<Step> StepsCleaning(const std::string& temporary) {
  const std::string name = std::filesystem::path(temporary).filename();
  if (name.starts_with("registry.ini.") || name.starts_with(kAutostartEntryFileName)) {
    return {Step::Hive, Step::Run};
  }
  if (name.starts_with("phonebook.ini.") || name.starts_with("credentials.ini.")) {
    return {Step::Entry, Step::Credentials, Step::Rename, Step::Delete};
  }
  if (name.starts_with("vireomng.ini.")) return {Step::User};
  return {};
}

unsigned CampaignSeed() {
  if (const char* s = std::getenv("VIREO_CAMPAIGN_SEED"))
    return static_cast<unsigned>(std::stoul(s));
  return std::random_device{}();
}

TEST(FileCrashCampaign, KilledWritersLoseNothingSavedAndLeaveNothingInTheWay) {
  // Rounds, and the wall time after which the campaign ends early once it
  // has run kLeastRounds (a slow disk's fsync sets the pace).
  constexpr int kRounds = 100;
  constexpr int kLeastRounds = 40;
  constexpr auto kBudget = 25s;
  constexpr std::size_t kMostStepsPerRun = 24;
  const unsigned seed = CampaignSeed();
  std::printf("file crash campaign: seed %u (VIREO_CAMPAIGN_SEED=%u repeats it)\n", seed, seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  TempDir dir;
  const CampaignFiles files(dir.path());
  Reader reader(files);
  FileState before;  // empty: nothing written yet
  // Average time between two reports, for where in a step the kill falls.
  double stepMicros = 2000;
  int inFlightLanded = 0, temporariesSeen = 0;
  const auto started = Clock::now();

  int round = 0;
  for (; round < kRounds; ++round) {
    if (round >= kLeastRounds && Clock::now() - started > kBudget) break;
    SCOPED_TRACE("round " + std::to_string(round));
    const long long first = 1000LL * round;
    const std::size_t target =
        std::uniform_int_distribution<std::size_t>(0, kMostStepsPerRun)(random);
    const std::set<std::string> leftBefore = Temporaries(files);

    WriterRun run(dir.path(), first, std::nullopt);
    ASSERT_TRUE(run.started());
    const auto runStart = Clock::now();
    // A lock or temporary left by the killed run must not hold this one up.
    ASSERT_TRUE(run.WaitForLines(target, 10s)) << "the writer made no progress";
    if (target > 0) {
      const double micros =
          std::chrono::duration<double, std::micro>(Clock::now() - runStart).count() / target;
      stepMicros = 0.8 * stepMicros + 0.2 * micros;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int>(0, static_cast<int>(stepMicros))(random)));
    run.Kill();

    const std::vector<PlannedStep> plan = Plan(first, run.lines().size() + 1);
    for (std::size_t i = 0; i < run.lines().size(); ++i) {
      ASSERT_EQ(run.lines()[i], plan[i].report) << "the writer reported a failure";
    }
    FileState saved = before;
    for (std::size_t i = 0; i < run.lines().size(); ++i) Apply(saved, plan[i].step, plan[i].n);
    const PlannedStep& underWay = plan[run.lines().size()];
    FileState alsoDone = saved;
    Apply(alsoDone, underWay.step, underWay.n);

    std::string problem;
    const std::optional<FileState> now = reader.Read(problem);
    ASSERT_TRUE(now) << problem << "\nkilled during: " << underWay.report;
    bool expected = *now == saved || *now == alsoDone;
    if (!expected && underWay.step == Step::Run) {
      // The value and its autostart entry are two files; the kill may fall
      // between the two writes, never losing the hive's value.
      FileState between = alsoDone;
      between.autostartEntry = saved.autostartEntry;
      expected = *now == between;
    }
    ASSERT_TRUE(expected) << "killed during: " << underWay.report
                          << "\nfound:    " << Describe(*now) << "\nexpected: " << Describe(saved)
                          << "\nor:       " << Describe(alsoDone);
    if (*now == alsoDone && !(saved == alsoDone)) ++inFlightLanded;

    // Temporaries of a killed run go once a later run writes that file.
    std::set<Step> stepsSaved;
    for (std::size_t i = 0; i < run.lines().size(); ++i) stepsSaved.insert(plan[i].step);
    for (const std::string& temporary : leftBefore) {
      bool cleaned = false;
      for (Step s : StepsCleaning(temporary)) cleaned = cleaned || stepsSaved.count(s) > 0;
      if (cleaned) {
        EXPECT_FALSE(std::filesystem::exists(temporary))
            << temporary << " outlived a later write of its file";
      }
    }
    temporariesSeen += static_cast<int>(Temporaries(files).size());
    before = *now;
  }

  // A last, whole run: starts at once, ends by itself and leaves no
  // temporary behind.
  WriterRun last(dir.path(), 1000LL * round, 1);
  ASSERT_TRUE(last.started());
  ASSERT_EQ(last.WaitExit(10s), std::optional<int>(0));
  EXPECT_EQ(Temporaries(files), std::set<std::string>{});
  std::string problem;
  EXPECT_TRUE(reader.Read(problem)) << problem;

  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf(
      "file crash campaign: %d kills in %.1f s; the step under way had landed %d times; "
      "%d temporaries found after kills\n",
      round, seconds, inFlightLanded, temporariesSeen);
}

}  // namespace
}  // namespace vireo::faults
