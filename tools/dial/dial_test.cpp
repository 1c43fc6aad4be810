// vireo-dial as another program of the user: its connections are seen and
// hung up from here, and it hangs up ours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/card_modem.h"
#include "platform/linux/dialup/modem_dial_service.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/testing/bounded_wait.h"
#include "platform/testing/test_temp_dir.h"
#include "tools/cardsim/card_sim.h"
#include "tools/cardsim/card_sim_dial.h"

// The test's own environment, appended to the child's after the overrides.
extern char** environ;

namespace vireo::platform::dialup {
namespace {

using namespace std::chrono_literals;
using cardsim::CallState;
using cardsim::DialSimStatus;
using platform::test_support::TempDir;
using platform::test_support::WriteFile;

// Upper bound for every wait on the child process or the simulator.
constexpr auto kBound = 10s;
// The device name the test entry uses and that listings must show; it ends in the simulator's
// vireomdm0 link.
constexpr char kCardModem[] = "Lumo Vireo Modem (vireomdm0)";

using vireo::platform::test_support::Eventually;

// vireo-dial running with its output collected.
class DialProcess {
 public:
  // Runs the program at VIREO_DIAL_PATH with args. The given variables come before the inherited
  // ones, so the child uses the test's directories.
  DialProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {VIREO_DIAL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    std::vector<std::string> envStrings = env;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);  // ours win: first
    std::vector<char*> e;
    for (auto& s : envStrings) e.push_back(s.data());
    e.push_back(nullptr);

    int out[2], err[2];
    // If a pipe cannot be made, the constructor returns with pid_ still -1, so started() is false.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write ends become the child's stdout and stderr; the dup2 copies survive exec while the
    // O_CLOEXEC originals close.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (::posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent keeps only the read ends after closing its write ends, so Drain reaches end of
    // file once the child has exited.
    out_ = out[0];
    err_ = err[0];
  }
  // A child still running is killed and reaped, so no process outlives the test.
  ~DialProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  bool started() const { return pid_ > 0; }
  void Signal(int signal) { ::kill(pid_, signal); }
  // The wait status, once it has ended (within the bound); the output is
  // read then.
  std::optional<int> Wait() {
    // Polls waitpid every 10 ms until kBound. On timeout it returns nullopt and leaves the output
    // unread; the pipes are drained only once the child has ended.
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    status_ = status;
    stdout_ = Drain(out_);
    stderr_ = Drain(err_);
    return status_;
  }
  // -1 when the child was ended by a signal or did not end within the bound.
  int ExitStatus() {
    const auto status = Wait();
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }
  const std::string& out() const { return stdout_; }
  const std::string& err() const { return stderr_; }

 private:
  static std::string Drain(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, n);
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::optional<int> status_;
  std::string stdout_, stderr_;
};

class VireoDialTest : public ::testing::Test {
 protected:
  // Each test starts the simulator with a 20 ms connect delay and stores a Test entry with a phone
  // number, the card modem and credentials, so "vireo-dial Test" needs nothing more.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    dial = cardsim::InstallDialSupport(sim, {.connectDelay = 20ms});
    RasEntry entry = DefaultEntryProperties();
    entry.dwSize = kRasEntrySize;
    entry.szLocalPhoneNumber = "*99#";
    entry.szDeviceName = kCardModem;
    ASSERT_EQ(book.SetEntryProperties("", "Test", entry, kRasEntrySize), ERROR_SUCCESS);
    const RasDialParams params{kRasDialParamsSize, "Test", "user@example.net", "qz"};
    ASSERT_EQ(book.SetEntryDialParams("", params, false), ERROR_SUCCESS);
  }
  // The child sees the same map, config and runtime directories as the in-test service, so both
  // share the phonebook and the connection state.
  std::unique_ptr<DialProcess> Run(const std::vector<std::string>& args) {
    auto process = std::make_unique<DialProcess>(
        args, std::vector<std::string>{"VIREO_DEVICE_MAP=" + dir / "map",
                                       "XDG_CONFIG_HOME=" + dir / "cfg",
                                       "XDG_RUNTIME_DIR=" + dir / "run"});
    EXPECT_TRUE(process->started());
    return process;
  }
  std::vector<ActiveConnection> Listed() {
    std::vector<ActiveConnection> connections;
    EXPECT_EQ(service.EnumConnections(connections), ERROR_SUCCESS);
    return connections;
  }
  // Waits until vireo-dial's connection is up; its handle.
  ConnHandle OutsideConnection() {
    ConnHandle h = 0;
    // Holds only once exactly one connection is listed and it reads as connected.
    EXPECT_TRUE(Eventually([&] {
      const auto listed = Listed();
      ConnectionStatus status;
      if (listed.size() != 1 || service.GetConnectStatus(listed[0].hrasconn, status) != 0) {
        return false;
      }
      h = listed[0].hrasconn;
      return status.rasconnstate == RASCS_Connected;
    }));
    return h;
  }
  // Gone means the handle is no longer known at all, not merely disconnected.
  bool Gone(ConnHandle h) {
    ConnectionStatus status;
    return service.GetConnectStatus(h, status) == ERROR_INVALID_HANDLE;
  }

  TempDir dir;
  cardsim::CardSim sim{{.deviceMap = dir / "map"}};
  std::shared_ptr<cardsim::DialSim> dial;
  PosixSerialPorts ports{dir / "map"};
  vireo::CardModemSource devices{ports};
  FilePhonebook book{dir / "cfg/vireo", devices};
  ModemDialService service{book, devices, dir / "run", [] {
                             ModemDialOptions o;
                             o.ppp.daemon.clear();
                             return o;
                           }()};
};

TEST_F(VireoDialTest, ItsConnectionIsListedReadAndHungUpFromHere) {
  auto process = Run({"Test"});
  const ConnHandle h = OutsideConnection();
  const auto listed = Listed();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].szEntryName, "Test");
  EXPECT_EQ(listed[0].szDeviceType, "modem");
  EXPECT_EQ(listed[0].szDeviceName, kCardModem);
  // Received bytes show that the in-test service reads the other process's statistics as they
  // change.
  ASSERT_TRUE(Eventually([&] {
    ConnectionStatistics stats;
    return service.GetConnectionStatistics(h, stats) == 0 && stats.dwBytesRcved > 0;
  }));

  ASSERT_EQ(service.HangUp(h), ERROR_SUCCESS);
  EXPECT_EQ(process->ExitStatus(), 0);
  EXPECT_NE(process->out().find("Connected to \"Test\"."), std::string::npos) << process->out();
  EXPECT_NE(process->out().find("Hung up by another program."), std::string::npos);
  EXPECT_TRUE(Gone(h));
  // The simulator sees the call end by its port being closed.
  EXPECT_TRUE(dial->WaitFor([](const DialSimStatus& s) { return s.endedByClose == 1; }, kBound));
}

TEST_F(VireoDialTest, ItsEndByASignalOrByDeathIsSeenHere) {
  // SIGINT and SIGTERM take the hang-up path, with exit 0 and a summary. SIGKILL hangs up nothing,
  // so the record is first read as disconnected with ERROR_DISCONNECTION and only then is gone.
  for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(::strsignal(signal));
    auto process = Run({"Test"});
    const ConnHandle h = OutsideConnection();
    process->Signal(signal);
    ASSERT_TRUE(process->Wait().has_value());
    if (signal == SIGKILL) {
      // The owner died without a word: read as disconnected, then gone.
      ConnectionStatus status;
      ASSERT_EQ(service.GetConnectStatus(h, status), ERROR_SUCCESS);
      EXPECT_EQ(status.rasconnstate, RASCS_Disconnected);
      EXPECT_EQ(status.dwError, ERROR_DISCONNECTION);
    } else {
      EXPECT_EQ(process->ExitStatus(), 0);  // Ctrl-C hangs up: a success
      EXPECT_NE(process->out().find("bytes received."), std::string::npos) << process->out();
    }
    EXPECT_TRUE(Gone(h));
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(
        dial->WaitFor([](const DialSimStatus& s) { return s.state == CallState::Idle; }, kBound));
  }
}

TEST_F(VireoDialTest, ListsAndHangsUpAConnectionMadeHere) {
  struct Events {
    std::atomic<int> count{0};
  } events;
  ConnHandle h = 0;
  ASSERT_EQ(service.Dial(
                {kRasDialParamsSize, "Test", "", ""},
                [&](unsigned, uint32_t, uint32_t) { ++events.count; }, h),
            ERROR_SUCCESS);
  ASSERT_TRUE(Eventually([&] {
    ConnectionStatus status;
    return service.GetConnectStatus(h, status) == 0 && status.rasconnstate == RASCS_Connected;
  }));

  auto list = Run({});
  EXPECT_EQ(list->ExitStatus(), 0);
  // One tab-separated line: handle, entry, device type, device name and state.
  EXPECT_EQ(list->out(), std::to_string(h) + "\tTest\tmodem\t" + kCardModem + "\tconnected\n");

  auto hangUp = Run({"Test", "/disconnect"});
  EXPECT_EQ(hangUp->ExitStatus(), 0) << hangUp->err();
  EXPECT_TRUE(Gone(h));        // it waits until the owner (here) has hung up
  EXPECT_EQ(events.count, 5);  // the dial's states; nothing after RASCS_Connected

  // The flag's case is ignored; with nothing left to hang up the status is 1 and the message names
  // the entry.
  auto again = Run({"Test", "/DISCONNECT"});
  EXPECT_EQ(again->ExitStatus(), 1);
  EXPECT_NE(again->err().find("no connection to \"Test\""), std::string::npos);
  auto none = Run({});
  EXPECT_EQ(none->ExitStatus(), 0);
  EXPECT_EQ(none->out(), "No connections.\n");
}

// An owner that runs but never acts on the request: the hang-up is not done.
TEST_F(VireoDialTest, AHangUpTheOwnerNeverCarriesOutIsAFailure) {
  // A record made straight in the runtime directory with no process behind it, so the hang-up
  // request is never acted on and vireo-dial gives up after its 5-second wait.
  ConnectionRegistry registry(dir / "run");
  ConnectionRecord record;
  record.entryName = "Stuck";
  record.deviceType = "modem";
  record.deviceName = kCardModem;
  record.state = RASCS_Connected;
  const ConnHandle h = registry.Create(record);
  ASSERT_NE(h, 0u);
  auto hangUp = Run({"Stuck", "/disconnect"});
  EXPECT_EQ(hangUp->ExitStatus(), 1);
  EXPECT_EQ(hangUp->out().find("Disconnected"), std::string::npos) << hangUp->out();
  EXPECT_NE(hangUp->err().find("did not end"), std::string::npos) << hangUp->err();
  // Removed here, since no owner will remove it.
  registry.Remove(h);
}

// What is wrong is named: the credentials file, not the phonebook; a
// connection state that cannot be trusted, not "No connections.".
TEST_F(VireoDialTest, MessagesNameWhatIsWrong) {
  // A broken credentials file next to a readable entry: the message must name the credentials
  // file, and no call reaches the simulator.
  WriteFile(dir / "cfg/vireo/credentials.ini", "[Test\nnot a credentials file\n");
  auto credentials = Run({"Test"});
  EXPECT_NE(credentials->ExitStatus(), 0);
  EXPECT_NE(credentials->err().find("credentials.ini"), std::string::npos) << credentials->err();
  EXPECT_EQ(dial->Status().calls, 0);

  std::filesystem::create_directories(dir / "run");
  // An empty file at this runtime path makes the connection state unreadable; the listing must
  // fail, not report no connections.
  WriteFile(dir / "run/vireo-dialup", "");
  auto list = Run({});
  EXPECT_NE(list->ExitStatus(), 0);
  EXPECT_EQ(list->out(), "");
  EXPECT_NE(list->err().find("runtime directory"), std::string::npos) << list->err();
}

TEST_F(VireoDialTest, FailuresAndRefusedArguments) {
  dial->SetResult(cardsim::DialOutcome::Busy);
  auto busy = Run({"Test"});
  EXPECT_EQ(busy->ExitStatus(), 1);
  // 676 is above 255, so the exit status folds to 1 while the message keeps the number.
  EXPECT_NE(busy->err().find("the line is busy (error 676)"), std::string::npos) << busy->err();

  auto missing = Run({"Nothing"});
  EXPECT_EQ(missing->ExitStatus(), 1);
  EXPECT_NE(missing->err().find("no such entry"), std::string::npos) << missing->err();

  // A password is never taken on the command line; nothing is dialled.
  auto password = Run({"Test", "user", "secret"});
  EXPECT_EQ(password->ExitStatus(), 2);
  EXPECT_NE(password->err().find("never taken on the command line"), std::string::npos);
  // Only the busy dial reached the simulator: the missing entry and the refused arguments dial
  // nothing.
  EXPECT_EQ(dial->Status().calls, 1);
}

}  // namespace
}  // namespace vireo::platform::dialup
