// VireoUtility end to end: the built program, run from a directory of its own
// with VireoMng beside it and a fresh settings home, against the card
// simulator. Its first start records the user and creates the carrier
// profile; a connection made over the card by another program (vireo-dial)
// is taken over by the utility; SIGTERM then ends the utility the orderly way:
// the connection is ended and recorded, and the program exits with status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/posix_file_system.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "tools/cardsim/card_sim.h"
#include "tools/cardsim/card_sim_dial.h"
#include "utility/history/history_log.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using cardsim::CallState;
using cardsim::CardSim;
using cardsim::DialSimStatus;
using cardsim::SimPort;
using platform::test_support::ReadFile;
using platform::test_support::TempDir;

// Generous bounds: each step normally takes a second or two.
constexpr auto kStepBound = 30s;

// Polls `done` every 20 ms until it holds or `bound` passes.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A program started with its own environment, its output in a file; killed
// and reaped if the test leaves it running.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const std::string& logPath) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  bool Signal(int sig) { return pid_ > 0 && !status_ && ::kill(pid_, sig) == 0; }
  // The wait status once the program has ended.
  std::optional<int> Exited() {
    if (pid_ > 0 && !status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    }
    return status_;
  }
  std::optional<int> WaitExit(std::chrono::milliseconds bound) {
    PollUntil([&] { return Exited().has_value(); }, bound);
    return Exited();
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::string Describe(std::optional<int> status) {
  if (!status) return "still running";
  if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "killed by signal " + std::to_string(WTERMSIG(*status));
  return "wait status " + std::to_string(*status);
}

class UtilityEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.path().empty());
    for (const std::string& d : {bin, home, run}) fs::create_directories(d);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(VIREO_UTILITY_PATH, bin + "/VireoUtility");
    fs::copy_file(VIREO_MNG_PATH, bin + "/VireoMng");
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    dialSim = cardsim::InstallDialSupport(sim, {.connectDelay = 100ms});
    // A sanitizer build's programs check themselves as the tests do.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
  }

  // Starts the utility and waits for its first start to settle.
  std::unique_ptr<Child> StartUtility() {
    auto utility = std::make_unique<Child>(bin + "/VireoUtility", std::vector<std::string>{}, env,
                                           root / "utility.log");
    EXPECT_TRUE(utility->started());
    // First start: VireoMng records the user, the carrier profile is created.
    const std::string phonebook = config + "/vireo/phonebook.ini";
    EXPECT_TRUE(PollUntil([&] { return ReadFile(phonebook).find("Lumo.NET") != std::string::npos; },
                          kStepBound))
        << Log();
    EXPECT_NE(ReadFile(bin + "/vireomng.ini").find("USER0="), std::string::npos);
    // The card dialogues are running.
    EXPECT_TRUE(sim.WaitForCommands(SimPort::Diag, 2, kStepBound));
    return utility;
  }

  // Another program dials the carrier profile over the card, and the
  // utility takes the connection over.
  std::unique_ptr<Child> DialFromOutside() {
    auto dialler = std::make_unique<Child>(VIREO_DIAL_PATH, std::vector<std::string>{"Lumo.NET"},
                                           env, root / "dial.log");
    EXPECT_TRUE(dialler->started());
    EXPECT_TRUE(dialSim->WaitFor(
        [](const DialSimStatus& s) { return s.state == CallState::Connected; }, kStepBound))
        << ReadFile(root / "dial.log");
    // Three more diagnostic cycles (two commands each, one cycle per tick of
    // timer 0) span two ticks of the connection watch, which runs beside it:
    // the utility has taken the connection over by then.
    const std::size_t seen = sim.Received(SimPort::Diag).size();
    EXPECT_TRUE(sim.WaitForCommands(SimPort::Diag, seen + 6, kStepBound));
    return dialler;
  }

  std::string Log() { return ReadFile(root / "utility.log"); }

  TempDir root;
  const std::string bin = root / "bin";
  const std::string home = root / "home";
  const std::string run = root / "run";
  const std::string config = home + "/.config";
  const std::string data = home + "/.local/share";
  const std::string logFolder = data + "/Halvern/Lumo Vireo/log";
  CardSim sim{{.deviceMap = root / "devmap"}};
  std::shared_ptr<cardsim::DialSim> dialSim;
  std::vector<std::string> env = {
      "HOME=" + home,
      "XDG_CONFIG_HOME=" + config,
      "XDG_DATA_HOME=" + data,
      "XDG_RUNTIME_DIR=" + run,
      "VIREO_DEVICE_MAP=" + (root / "devmap"),
      "QT_QPA_PLATFORM=offscreen",
      "VIREO_TRAY=0",
      "LANG=C",
      "PATH=/usr/local/bin:/usr/bin:/bin",
  };
};

TEST_F(UtilityEndToEnd, SigtermWhileConnectedRecordsTheConnectionAndExitsCleanly) {
  auto utility = StartUtility();
  auto dialler = DialFromOutside();
  ASSERT_FALSE(utility->Exited()) << Log();

  ASSERT_TRUE(utility->Signal(SIGTERM));
  const std::optional<int> status = utility->WaitExit(kStepBound);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(status) << "\n"
                                                                         << Log();

  // The utility hung the line up; the dialler saw it go and ended.
  const std::optional<int> dialStatus = dialler->WaitExit(kStepBound);
  EXPECT_TRUE(dialStatus && WIFEXITED(*dialStatus) && WEXITSTATUS(*dialStatus) == 0)
      << Describe(dialStatus) << "\n"
      << ReadFile(root / "dial.log");
  EXPECT_EQ(dialSim->Status().state, CallState::Idle);

  platform::PosixFileSystem files;
  RecordingMessageBox boxes;
  HistoryLog history(
      files, boxes, [] { return std::chrono::system_clock::now(); }, logFolder);
  const LoadedHistory loaded = history.LoadHistory(0);
  ASSERT_EQ(loaded.records.size(), 1u) << Log();
  EXPECT_EQ(loaded.records[0].profile, "Lumo.NET");
  EXPECT_NE(loaded.records[0].connectTime, "");
  EXPECT_NE(loaded.records[0].received, "0");
  EXPECT_TRUE(boxes.calls.empty());
}

// The connection's record fails ("Save history failure." stays open, nobody
// answers it); SIGTERM still ends the program, within its own pauses.
TEST_F(UtilityEndToEnd, SigtermWhileAMessageBoxIsOpenEndsTheProgram) {
  auto utility = StartUtility();
  auto dialler = DialFromOutside();
  // The log folder becomes a file: no month file can be written there.
  fs::remove_all(logFolder);
  std::ofstream(logFolder) << "not a folder";
  // The dialler hangs up; the utility sees the line go and tries to record.
  ASSERT_TRUE(dialler->Signal(SIGTERM));
  ASSERT_TRUE(dialler->WaitExit(kStepBound));
  ASSERT_TRUE(dialSim->WaitFor([](const DialSimStatus& s) { return s.state == CallState::Idle; },
                               kStepBound));
  // Two ticks of the connection watch, then the box is up.
  const std::size_t seen = sim.Received(SimPort::Diag).size();
  ASSERT_TRUE(sim.WaitForCommands(SimPort::Diag, seen + 6, kStepBound));
  ASSERT_FALSE(utility->Exited()) << Log();

  ASSERT_TRUE(utility->Signal(SIGTERM));
  const std::optional<int> status = utility->WaitExit(15s);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << Describe(status) << "\n"
                                                                         << Log();
}

}  // namespace
}  // namespace vireo
