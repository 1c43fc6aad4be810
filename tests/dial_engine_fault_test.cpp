// The Connect page's dial engine over the real dial-up service, against a
// simulated card that misbehaves once at the initialisation or at the dial
// command: a failed dial shows its one box and leaves the engine idle, a dial
// that connects through the noise is recorded when it ends, the modem port is
// let go either way, and the next dial connects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "common/language.h"
#include "common/settings.h"
#include "platform/linux/dialup/modem_dial_service.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/testing/bounded_wait.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/test_temp_dir.h"
#include "platform/testing/virtual_message_loop.h"
#include "tools/cardsim/card_sim.h"
#include "tools/cardsim/card_sim_dial.h"
#include "utility/connect/connect_test_support.h"
#include "utility/connect/dial_engine.h"
#include "utility/connect/fake_connect_controls.h"

namespace vireo::connect {
namespace {

using namespace std::chrono_literals;
using namespace platform::dialup;
using cardsim::FaultKind;
using cardsim::SimPort;
using platform::test_support::Eventually;
using test_support::kCardModem;
using test_support::LoggingBoxes;
using test_support::RecordingHistory;
using Log = std::vector<std::string>;

constexpr auto kBound = 10s;

// The simulated card's modem, looked up afresh at every listing (a card
// plugged back has new ports).
class SimModem : public DeviceSource {
 public:
  explicit SimModem(platform::SerialPorts& ports) : ports_(ports) {}
  std::optional<std::vector<DialDevice>> ListDevices() override {
    std::vector<DialDevice> devices;
    if (auto port = ports_.LookupDevice("vireomdm0"))
      devices.push_back({"modem", kCardModem, *port});
    return devices;
  }

 private:
  platform::SerialPorts& ports_;
};

struct DialStep {
  const char* name;
  const char* command;  // its prefix
  bool dialling;
};
void PrintTo(const DialStep& step, std::ostream* out) { *out << step.name; }

constexpr DialStep kDialSteps[] = {{"Init", "ATE0V1Q0", false}, {"Dial", "ATD", true}};
constexpr FaultKind kFaults[] = {FaultKind::Silent, FaultKind::Error,   FaultKind::Echo,
                                 FaultKind::Flood,  FaultKind::Garbage, FaultKind::Pull};

class DialEngineFaultTest : public ::testing::TestWithParam<std::tuple<DialStep, FaultKind>> {
 protected:
  DialEngineFaultTest() {
    SetLanguage(kLanguageEnglish);
    registry.CreateKey(kSettingsKey);
    std::string error;
    EXPECT_TRUE(sim.Start(&error)) << error;
    dialSim = cardsim::InstallDialSupport(sim, {.connectDelay = 30ms});

    std::optional<RasEntry> entry = store.NewProfileEntry();
    EXPECT_TRUE(entry);
    entry->szLocalPhoneNumber = "*99#";
    EXPECT_EQ(book.SetEntryProperties("", "Lumo.NET", *entry, entry->dwSize), ERROR_SUCCESS);
    EXPECT_EQ(
        book.SetEntryDialParams("", {kRasDialParamsSize, "Lumo.NET", "lumo", "secret"}, false),
        ERROR_SUCCESS);
    controls.items = {"Lumo.NET"};
    controls.comboText = "Lumo.NET";
    controls.selected = 0;

    mainWindow = loop.Register([this](platform::Message& m) -> std::intptr_t {
      if (m.id == WM_DIAL_FAILED) log.push_back("WM_DIAL_FAILED");
      if (m.id == WM_DIAL_CONNECTED) log.push_back("WM_DIAL_CONNECTED");
      engine->HandleMainWindowMessage(m);
      return 0;
    });
    pageWindow = loop.Register([this](platform::Message& m) -> std::intptr_t {
      if (m.id == WM_DIAL_ERROR_NOTICE) log.push_back("notice");
      engine->HandlePageMessage(m);
      return 0;
    });
    engine->AttachWindows(mainWindow, pageWindow);
  }
  ~DialEngineFaultTest() override {
    // The service's threads may wait for the window thread; none may be left.
    EXPECT_TRUE(loop.PumpUntil(
        [&] {
          std::vector<ActiveConnection> connections;
          return service.EnumConnections(connections) == ERROR_SUCCESS && connections.empty();
        },
        kBound));
    engine.reset();
  }

  static ModemDialOptions Options() {
    ModemDialOptions o;
    o.connectTimeout = 500ms;
    o.replyTimeout = 300ms;
    o.busyRetry = 200ms;
    o.requestPoll = 20ms;
    o.publishInterval = 50ms;
    o.keepAliveInterval = 50ms;
    o.ppp.daemon.clear();
    return o;
  }

  bool IsIdle() const {
    return engine->connection() == 0 && engine->state().recordDone &&
           engine->lastDialState() == RASCS_Disconnected &&
           !loop.IsTimerRunning(pageWindow, STATUS_TIMER);
  }
  bool Logged(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
  }

  // Connects, then ends the connection as the Disconnect button does.
  void ConnectAndEnd() {
    log.clear();
    engine->Connect();
    ASSERT_TRUE(loop.PumpUntil(
        [&] { return Logged("WM_DIAL_CONNECTED") && engine->lastDialState() == RASCS_Connected; },
        kBound))
        << ::testing::PrintToString(log);
    EXPECT_EQ(log, (Log{"WM_DIAL_CONNECTED"}));
    const std::size_t records = history.records.size();
    engine->OnDisconnectButton();
    EXPECT_EQ(history.records.size(), records + 1);
    EXPECT_TRUE(IsIdle());
  }

  platform::test_support::TempDir dir;
  cardsim::CardSim sim{{.deviceMap = dir / "map"}};
  std::shared_ptr<cardsim::DialSim> dialSim;
  platform::PosixSerialPorts ports{dir / "map"};
  SimModem devices{ports};
  FilePhonebook book{dir / "book", devices};
  platform::MemoryRegistry registry;
  Log log;
  LoggingBoxes boxes{log};
  profiles::ProfileStore store{book, registry, boxes, book.Path()};
  platform::VirtualMessageLoop loop;
  ModemDialService service{book, devices, dir / "run", Options()};
  FakeConnectControls controls;
  RecordingHistory history{log};
  std::unique_ptr<DialEngine> engine =
      std::make_unique<DialEngine>(loop, service, book, store, boxes, history, controls);
  platform::WindowHandle mainWindow = 0;
  platform::WindowHandle pageWindow = 0;
};

INSTANTIATE_TEST_SUITE_P(StepsAndFaults, DialEngineFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kDialSteps),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::string(cardsim::FaultKindName(std::get<1>(info.param)));
                         });

TEST_P(DialEngineFaultTest, FailureShowsOneBoxOrConnectsAndThePortIsFreeForTheNextDial) {
  // Named one by one: lambdas below capture them, which clang 14 refuses
  // for structured bindings.
  const auto step = std::get<0>(GetParam());
  const auto kind = std::get<1>(GetParam());
  const bool fails =
      kind == FaultKind::Silent || kind == FaultKind::Error || kind == FaultKind::Pull;
  sim.FaultOnce(SimPort::Modem, kind, step.command);

  if (fails) {
    engine->Connect();
    ASSERT_TRUE(loop.PumpUntil([&] { return Logged("WM_DIAL_FAILED"); }, kBound));
    EXPECT_EQ(log, (Log{"notice", "box Connected failure.", "WM_DIAL_FAILED"}));
    EXPECT_TRUE(IsIdle());
    EXPECT_TRUE(history.records.empty());
    EXPECT_TRUE(controls.connectEnabled);
    EXPECT_FALSE(controls.disconnectEnabled);
  } else {
    ConnectAndEnd();
  }
  EXPECT_FALSE(sim.FaultArmed(SimPort::Modem));

  // The port is let go (the card's call, if any, ended with it); the card
  // behaves again and the next dial connects.
  if (kind == FaultKind::Pull) {
    ASSERT_TRUE(sim.Plug());
  }
  ASSERT_TRUE(dialSim->WaitFor(
      [](const cardsim::DialSimStatus& s) { return s.state == cardsim::CallState::Idle; }, kBound));
  ASSERT_TRUE(Eventually([&] { return sim.HoldBusy(SimPort::Modem); }));
  ASSERT_TRUE(sim.Release(SimPort::Modem));
  ConnectAndEnd();
}

}  // namespace
}  // namespace vireo::connect
