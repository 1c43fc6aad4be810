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
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/recording_message_box.h"
#include "platform/linux/posix_file_system.h"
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

TEST(UtilityEndToEnd, SigtermWhileConnectedRecordsTheConnectionAndExitsCleanly) {
  TempDir root;
  ASSERT_FALSE(root.path().empty());
  const std::string bin = root / "bin";
  const std::string home = root / "home";
  const std::string run = root / "run";
  for (const std::string& d : {bin, home, run}) fs::create_directories(d);
  fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
  fs::copy_file(VIREO_UTILITY_PATH, bin + "/VireoUtility");
  fs::copy_file(VIREO_MNG_PATH, bin + "/VireoMng");

  CardSim sim({.deviceMap = root / "devmap"});
  std::string error;
  ASSERT_TRUE(sim.Start(&error)) << error;
  auto dialSim = cardsim::InstallDialSupport(sim, {.connectDelay = 100ms});

  const std::string config = home + "/.config";
  const std::string data = home + "/.local/share";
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
  // A sanitizer build's programs check themselves as the tests do.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }

  Child utility(bin + "/VireoUtility", {}, env, root / "utility.log");
  ASSERT_TRUE(utility.started());

  // First start: VireoMng records the user, the carrier profile is created.
  const std::string phonebook = config + "/vireo/phonebook.ini";
  ASSERT_TRUE(PollUntil([&] { return ReadFile(phonebook).find("Lumo.NET") != std::string::npos; },
                        kStepBound))
      << ReadFile(root / "utility.log");
  EXPECT_NE(ReadFile(bin + "/vireomng.ini").find("USER0="), std::string::npos);
  // The card dialogues are running.
  ASSERT_TRUE(sim.WaitForCommands(SimPort::Diag, 2, kStepBound));

  // Another program dials the carrier profile over the card.
  Child dialler(VIREO_DIAL_PATH, {"Lumo.NET"}, env, root / "dial.log");
  ASSERT_TRUE(dialler.started());
  ASSERT_TRUE(dialSim->WaitFor(
      [](const DialSimStatus& s) { return s.state == CallState::Connected; }, kStepBound))
      << ReadFile(root / "dial.log");
  // Three more diagnostic cycles (two commands each, one cycle per tick of
  // timer 0) span two ticks of the connection watch, which runs beside it:
  // the utility has taken the connection over by then.
  const std::size_t seen = sim.Received(SimPort::Diag).size();
  ASSERT_TRUE(sim.WaitForCommands(SimPort::Diag, seen + 6, kStepBound));
  ASSERT_FALSE(utility.Exited()) << ReadFile(root / "utility.log");

  ASSERT_TRUE(utility.Signal(SIGTERM));
  const std::optional<int> status = utility.WaitExit(kStepBound);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << Describe(status) << "\n"
      << ReadFile(root / "utility.log");

  // The utility hung the line up; the dialler saw it go and ended.
  const std::optional<int> dialStatus = dialler.WaitExit(kStepBound);
  EXPECT_TRUE(dialStatus && WIFEXITED(*dialStatus) && WEXITSTATUS(*dialStatus) == 0)
      << Describe(dialStatus) << "\n"
      << ReadFile(root / "dial.log");
  EXPECT_EQ(dialSim->Status().state, CallState::Idle);

  platform::PosixFileSystem files;
  RecordingMessageBox boxes;
  HistoryLog history(
      files, boxes, [] { return std::chrono::system_clock::now(); },
      data + "/Halvern/Lumo Vireo/log");
  const LoadedHistory loaded = history.LoadHistory(0);
  ASSERT_EQ(loaded.records.size(), 1u) << ReadFile(root / "utility.log");
  EXPECT_EQ(loaded.records[0].profile, "Lumo.NET");
  EXPECT_NE(loaded.records[0].connectTime, "");
  EXPECT_NE(loaded.records[0].received, "0");
  EXPECT_TRUE(boxes.calls.empty());
}

}  // namespace
}  // namespace vireo
