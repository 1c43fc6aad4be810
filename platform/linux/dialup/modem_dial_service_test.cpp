// The dialler against the card simulator over real pseudo-terminals.
#include "platform/linux/dialup/modem_dial_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/testing/bounded_wait.h"
#include "platform/testing/test_temp_dir.h"
#include "tools/cardsim/card_sim.h"
#include "tools/cardsim/card_sim_dial.h"

namespace vireo::platform::dialup {
namespace {

using namespace std::chrono_literals;
using cardsim::CallState;
using cardsim::DialOutcome;
using cardsim::DialSimStatus;
using cardsim::SimPort;
using platform::test_support::TempDir;

// Bounds for things that normally take milliseconds.
constexpr auto kBound = 10s;
// The name is matched exactly against the entry's szDeviceName when DialModem looks for the port,
// so the phonebook entry and MapModem must carry this same string.
constexpr char kCardModem[] = "Lumo Vireo Modem (vireomdm0)";

using platform::test_support::Eventually;

// The simulated card's modem port as the one dial-up device, named as the
// program names the card's modem.
class MapModem : public DeviceSource {
 public:
  explicit MapModem(SerialPorts& ports) : ports_(ports) {}
  // Resolves the simulator's port through the device map on every call, so a pulled or replaced
  // port shows up at the next dial. With no mapping the list is empty rather than absent, and
  // DialModem then fails with ERROR_PORT_NOT_AVAILABLE.
  std::optional<std::vector<DialDevice>> ListDevices() override {
    std::vector<DialDevice> devices;
    if (auto port = ports_.LookupDevice("vireomdm0")) {
      devices.push_back({"modem", kCardModem, *port});
    }
    return devices;
  }

 private:
  SerialPorts& ports_;
};

// What the notifier heard.
class Events {
 public:
  struct Event {
    uint32_t state;
    uint32_t error;
    friend bool operator==(const Event&, const Event&) = default;
  };

  DialNotifier Notifier() {
    // Runs on the dial's thread. It records under the lock and wakes every WaitFor, and checks
    // that only WM_RASDIALEVENT arrives, the one message Notify sends.
    return [this](unsigned message, uint32_t state, uint32_t error) {
      std::lock_guard lock(mu_);
      EXPECT_EQ(message, WM_RASDIALEVENT);
      events_.push_back({state, error});
      changed_.notify_all();
    };
  }
  // Scans every event heard so far, so an event that came before the wait still matches. Returns
  // false once kBound passes with no match.
  bool WaitFor(const std::function<bool(const Event&)>& match) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, kBound,
                             [&] { return std::any_of(events_.begin(), events_.end(), match); });
  }
  bool WaitForState(uint32_t state) {
    // The error must be 0, because a failed dial is reported with its last state and an error,
    // which must not count as reaching that state.
    return WaitFor([state](const Event& e) { return e.error == 0 && e.state == state; });
  }
  // The error that ended the dial, once there is one.
  uint32_t WaitForError() {
    // The failure is the last thing the service notifies, since RunCall sends it after removing
    // the connection, so the back event holds it. A timeout gives 0, which fails any comparison
    // with a real error.
    if (!WaitFor([](const Event& e) { return e.error != 0; })) return 0;
    std::lock_guard lock(mu_);
    return events_.back().error;
  }
  std::vector<Event> All() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

class ModemDialServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    // The 30 ms connect delay keeps dials quick, and the simulator's steady traffic gives the
    // counted link bytes to receive.
    dial = cardsim::InstallDialSupport(sim, {.connectDelay = 30ms, .trafficBytesPerSecond = 8000});
    WriteEntry();
  }

  // "Test": "*99#" on the card's modem, with credentials.
  void WriteEntry() {
    RasEntry entry = DefaultEntryProperties();
    entry.dwSize = kRasEntrySize;
    entry.szLocalPhoneNumber = "*99#";
    entry.szDeviceName = kCardModem;
    ASSERT_EQ(book.SetEntryProperties("", "Test", entry, kRasEntrySize), ERROR_SUCCESS);
    ASSERT_EQ(book.SetEntryDialParams("", Params(), false), ERROR_SUCCESS);
  }

  static RasDialParams Params(std::string entry = "Test") {
    return {kRasDialParamsSize, std::move(entry), "user@example.net", "qz"};
  }
  // Short periods, so that the tests wait little; never the PPP daemon.
  static ModemDialOptions Options() {
    // ppp.daemon is cleared, so PppAvailable is false and every connected line goes through
    // CountedLink. requestPoll of 20 ms also caps each poll in WaitPort, so a hang-up made by
    // another service is noticed within about 20 ms.
    ModemDialOptions o;
    o.connectTimeout = 5s;
    o.replyTimeout = 5s;
    o.busyRetry = 200ms;
    o.requestPoll = 20ms;
    o.publishInterval = 50ms;
    o.keepAliveInterval = 50ms;
    o.ppp.daemon.clear();
    return o;
  }
  std::unique_ptr<ModemDialService> Service(ModemDialOptions options = Options()) {
    // Every service gets the same runtime directory, so two services in one test share one
    // registry, as two processes would.
    return std::make_unique<ModemDialService>(book, devices, dir / "run", options);
  }

  ConnectionStatus Status(DialService& service, ConnHandle h, uint32_t expect = ERROR_SUCCESS) {
    ConnectionStatus status;
    EXPECT_EQ(service.GetConnectStatus(h, status), expect);
    return status;
  }
  ConnectionStatistics Statistics(DialService& service, ConnHandle h) {
    ConnectionStatistics stats;
    EXPECT_EQ(service.GetConnectionStatistics(h, stats), ERROR_SUCCESS);
    return stats;
  }
  static std::vector<ConnHandle> Listed(DialService& service) {
    std::vector<ActiveConnection> connections;
    EXPECT_EQ(service.EnumConnections(connections), ERROR_SUCCESS);
    std::vector<ConnHandle> handles;
    for (const auto& c : connections) handles.push_back(c.hrasconn);
    return handles;
  }
  // Hung up: reads disconnected until it is gone.
  static bool DownOrGone(DialService& service, ConnHandle h) {
    // Right after a hang-up the connection may still be registered but reading RASCS_Disconnected,
    // or already removed by its thread. Either counts.
    ConnectionStatus status;
    const uint32_t rc = service.GetConnectStatus(h, status);
    return rc == ERROR_INVALID_HANDLE ||
           (rc == ERROR_SUCCESS && status.rasconnstate == RASCS_Disconnected);
  }
  static bool Gone(DialService& service, ConnHandle h) {
    ConnectionStatus status;
    return service.GetConnectStatus(h, status) == ERROR_INVALID_HANDLE;
  }
  bool SimCall(const std::function<bool(const DialSimStatus&)>& done) {
    return dial->WaitFor(done, kBound);
  }

  // Dials "Test" and waits until it is up.
  ConnHandle Connect(DialService& service, Events& events) {
    ConnHandle h = 0;
    EXPECT_EQ(service.Dial(Params(), events.Notifier(), h), ERROR_SUCCESS);
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(events.WaitForState(RASCS_Connected));
    return h;
  }

  // Members are built in declaration order. The simulator and the ports need dir, and the
  // phonebook needs devices. Services are locals of each test body, so they end before the
  // phonebook and devices they refer to.
  TempDir dir;
  cardsim::CardSim sim{{.deviceMap = dir / "map"}};
  std::shared_ptr<cardsim::DialSim> dial;
  PosixSerialPorts ports{dir / "map"};
  MapModem devices{ports};
  FilePhonebook book{dir / "book", devices};
};

TEST_F(ModemDialServiceTest, DialsCountsTheTrafficAndHangsUp) {
  Events events;
  auto service = Service();
  const ConnHandle h = Connect(*service, events);

  using E = Events::Event;
  // The exact sequence with no error: each state up to RASCS_Connected, heard once and in order.
  EXPECT_EQ(events.All(), (std::vector<E>{{RASCS_OpenPort, 0},
                                          {RASCS_PortOpened, 0},
                                          {RASCS_ConnectDevice, 0},
                                          {RASCS_DeviceConnected, 0},
                                          {RASCS_Connected, 0}}));
  // The card sees only the init and the dial command.
  const auto commands = sim.Received(SimPort::Modem);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].rawBytes, "ATE0V1Q0\r");
  EXPECT_EQ(commands[1].rawBytes, "ATD*99#\r");

  const ConnectionStatus status = Status(*service, h);
  EXPECT_EQ(status.rasconnstate, RASCS_Connected);
  EXPECT_EQ(status.szDeviceType, "modem");
  EXPECT_EQ(status.szDeviceName, kCardModem);
  std::vector<ActiveConnection> connections;
  ASSERT_EQ(service->EnumConnections(connections), ERROR_SUCCESS);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].hrasconn, h);
  EXPECT_EQ(connections[0].szEntryName, "Test");
  EXPECT_EQ(connections[0].szDeviceType, "modem");
  EXPECT_EQ(connections[0].szDeviceName, kCardModem);

  // Both directions counted; the connect time runs.
  ASSERT_TRUE(Eventually([&] {
    const auto s = Statistics(*service, h);
    // The counted link writes nothing but keep-alive frames, so a nonzero transmit count shows
    // they went out every 50 ms. The receive count comes from the simulator's traffic.
    return s.dwBytesRcved > 0 && s.dwBytesXmited > 0;
  }));
  const uint32_t duration = Statistics(*service, h).dwConnectDuration;
  // With no end time, the duration is the boot clock minus connectedAtMs, so it keeps growing
  // while the line is up.
  ASSERT_TRUE(Eventually([&] { return Statistics(*service, h).dwConnectDuration > duration; }));
  ASSERT_TRUE(SimCall([](const DialSimStatus& s) { return s.bytesFromClient > 0; }));
  // The owner reads its counters from memory, and they can never exceed what the simulator sent.
  EXPECT_LE(Statistics(*service, h).dwBytesRcved, dial->Status().bytesToClient);

  ASSERT_EQ(service->HangUp(h), ERROR_SUCCESS);
  EXPECT_TRUE(Listed(*service).empty());  // at once
  EXPECT_TRUE(DownOrGone(*service, h));
  // The port let go is the call's end.
  EXPECT_TRUE(SimCall(
      [](const DialSimStatus& s) { return s.state == CallState::Idle && s.endedByClose == 1; }));
  // RunCall marks the call gone and removes its files, which happens on the dial's thread after
  // HangUp has returned.
  EXPECT_TRUE(Eventually([&] { return Gone(*service, h); }));
  EXPECT_EQ(events.All().size(), 5u);  // nothing after RASCS_Connected
}

TEST_F(ModemDialServiceTest, EachWayADialFailsHasItsOwnError) {
  struct Case {
    std::string what;
    std::function<void()> setUp;
    uint32_t error;
    bool dialled = true;  // the card saw the ATD
    ModemDialOptions options = ModemDialServiceTest::Options();
  };
  // With a 200 ms connect timeout and the card delayed 60 s, Command times out while dialling,
  // sends a lone CR and returns ERROR_NO_ANSWER.
  ModemDialOptions shortWait = Options();
  shortWait.connectTimeout = 200ms;
  const std::vector<Case> cases = {
      {"busy", [&] { dial->SetResult(DialOutcome::Busy); }, ERROR_LINE_BUSY},
      {"no carrier", [&] { dial->SetResult(DialOutcome::NoCarrier); }, ERROR_NO_CARRIER},
      {"no dial tone", [&] { dial->SetResult(DialOutcome::NoDialtone); }, ERROR_NO_DIALTONE},
      {"error", [&] { dial->SetResult(DialOutcome::Error); }, ERROR_FROM_DEVICE},
      {"no answer in time",
       [&] {
         dial->SetResult(DialOutcome::Connect);
         dial->SetConnectDelay(60s);
       },
       ERROR_NO_ANSWER, true, shortWait},
      {"init refused", [&] { sim.SetErrorReplies(true); }, ERROR_FROM_DEVICE, false},
      {"modem silent", [&] { sim.SetSilent(true); }, ERROR_PORT_OR_DEVICE, false,
       [] {
         ModemDialOptions o = ModemDialServiceTest::Options();
         // Not dialling, the init command's timeout gives ERROR_PORT_OR_DEVICE instead.
         o.replyTimeout = 200ms;
         return o;
       }()},
      {"port held by another program", [&] { sim.HoldBusy(SimPort::Modem); },
       ERROR_PORT_ALREADY_OPEN, false},
      {"port held with TIOCEXCL alone",
       [&] { sim.HoldBusy(SimPort::Modem, cardsim::HoldStyle::ExclusiveOnly); },
       ERROR_PORT_ALREADY_OPEN, false},
      {"number that would inject a command",
       [&] {
         // A hand-edited phonebook: after ';' a modem runs further commands.
         const std::string path = book.Path();
         std::string text = platform::test_support::ReadFile(path);
         // Replaces exactly the 16 characters of "PhoneNumber=*99#". The edited number fails
         // IsDialableNumber before any port is opened, so no ATD reaches the card.
         text.replace(text.find("PhoneNumber=*99#"), 16, "PhoneNumber=*99#;+CFUN=0");
         platform::test_support::WriteFile(path, text);
       },
       ERROR_INVALID_PARAMETER, false},
      {"card not present",
       [&] {
         RasEntry entry = DefaultEntryProperties();
         entry.dwSize = kRasEntrySize;
         // A device name MapModem never lists, so no port is found.
         entry.szDeviceName = "Lumo Vireo Modem (vireomdm7)";
         ASSERT_EQ(book.SetEntryProperties("", "Test", entry, kRasEntrySize), ERROR_SUCCESS);
       },
       ERROR_PORT_NOT_AVAILABLE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteEntry();  // the entry and the card as they were
    dial->SetOptions({.connectDelay = 30ms});
    sim.SetErrorReplies(false);
    sim.SetSilent(false);
    // Frees the port in case the previous case held it.
    sim.Release(SimPort::Modem);
    sim.ClearReceived();
    c.setUp();

    Events events;
    auto service = Service(c.options);
    ConnHandle h = 0;
    // Dial itself succeeds even for a dial that will fail. Only a registration failure comes back
    // here; everything else reaches the notifier.
    ASSERT_EQ(service->Dial(Params(), events.Notifier(), h), ERROR_SUCCESS);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(events.WaitForError(), c.error);
    // No waiting is needed: RunCall removes the connection before it notifies the failure.
    EXPECT_TRUE(Listed(*service).empty());
    EXPECT_TRUE(Gone(*service, h));
    const auto commands = sim.Received(SimPort::Modem);
    // Whether the dial got as far as ATD depends on the step at which the case fails.
    EXPECT_EQ(!commands.empty() && commands.back().text.starts_with("ATD"), c.dialled);
    // The port is free again: the failed dial closed it.
    EXPECT_TRUE(c.error == ERROR_PORT_ALREADY_OPEN ||
                SimCall([](const DialSimStatus& s) { return s.state == CallState::Idle; }));
  }

  // An entry that does not exist.
  Events events;
  auto service = Service();
  ConnHandle h = 0;
  // An unknown entry still gets a handle and a thread. DialModem returns the phonebook's error
  // right after RASCS_OpenPort.
  ASSERT_EQ(service->Dial(Params("Nothing"), events.Notifier(), h), ERROR_SUCCESS);
  EXPECT_EQ(events.WaitForError(), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
}

// A device-map entry that leads to something other than a terminal is said
// to be so, not taken for a port another program holds.
TEST_F(ModemDialServiceTest, AModemEntryThatIsNoTerminalIsNamedAsSuch) {
  namespace fs = std::filesystem;
  // The card's own link, put to something else.
  const fs::path link = fs::path(dir / "map") / "vireomdm0";
  // A regular file, a FIFO, a directory and a link to /dev/null. The test expects each to end in
  // ERROR_DEVICE_DOES_NOT_EXIST, which OpenPort returns only for ENOTTY or EISDIR, at once and
  // without the busy retry.
  const std::function<void()> makers[] = {
      [&] { std::ofstream(link) << "ATZ"; },
      [&] { ASSERT_EQ(::mkfifo(link.c_str(), 0600), 0); },
      [&] { fs::create_directory(link); },
      [&] { fs::create_symlink("/dev/null", link); },
  };
  for (const auto& make : makers) {
    // Clears whatever the previous maker left under the link's name.
    fs::remove_all(link);
    make();
    SCOPED_TRACE(fs::symlink_status(link).type() == fs::file_type::symlink ? "link" : "other");
    Events events;
    auto service = Service();
    ConnHandle h = 0;
    ASSERT_EQ(service->Dial(Params(), events.Notifier(), h), ERROR_SUCCESS);
    EXPECT_EQ(events.WaitForError(), ERROR_DEVICE_DOES_NOT_EXIST);
  }
  fs::remove_all(link);
}

TEST_F(ModemDialServiceTest, AnotherProcessSeesTheConnectionAndHangsItUp) {
  Events events;
  auto owner = Service();
  // Dials nothing itself, so every read it makes goes through the registry files.
  auto other = Service();  // same runtime directory: another process's view
  const ConnHandle h = Connect(*owner, events);

  EXPECT_EQ(Listed(*other), std::vector<ConnHandle>{h});
  EXPECT_EQ(Status(*other, h).rasconnstate, RASCS_Connected);
  EXPECT_EQ(Status(*other, h).szDeviceName, kCardModem);
  // Counters reach the other process through the published record.
  ASSERT_TRUE(Eventually([&] { return Statistics(*other, h).dwBytesRcved > 0; }));
  // The other service computes the duration from the published connectedAtMs and its own boot
  // clock.
  EXPECT_GT(Statistics(*other, h).dwConnectDuration, 0u);

  ConnectionStatus status;
  ConnectionStatistics stats;
  EXPECT_EQ(other->GetConnectStatus(h + 1, status), ERROR_INVALID_HANDLE);
  EXPECT_EQ(other->GetConnectionStatistics(h + 1, stats), ERROR_INVALID_HANDLE);
  // Not its own handle, so HangUp falls back to the registry's request, which fails for an unknown
  // handle.
  EXPECT_EQ(other->HangUp(h + 1), ERROR_INVALID_HANDLE);

  // Only writes the request file. The owner's thread finds it in HangUpAsked within one
  // requestPoll, closes the port and removes the connection.
  ASSERT_EQ(other->HangUp(h), ERROR_SUCCESS);
  EXPECT_TRUE(Listed(*other).empty());
  EXPECT_TRUE(Listed(*owner).empty());
  EXPECT_TRUE(DownOrGone(*other, h));
  EXPECT_TRUE(SimCall([](const DialSimStatus& s) { return s.endedByClose == 1; }));
  EXPECT_TRUE(Eventually([&] { return Gone(*owner, h) && Gone(*other, h); }));
  // A hang-up after RASCS_Connected is no failure, so the notifier hears nothing more.
  EXPECT_EQ(events.All().back(), (Events::Event{RASCS_Connected, 0}));
}

TEST_F(ModemDialServiceTest, HangingUpWhileDiallingEndsTheDial) {
  // Keeps the call in Command waiting for CONNECT until the hang-up.
  dial->SetConnectDelay(60s);
  Events events;
  auto service = Service();
  auto other = Service();
  ConnHandle h = 0;
  ASSERT_EQ(service->Dial(Params(), events.Notifier(), h), ERROR_SUCCESS);
  ASSERT_TRUE(events.WaitForState(RASCS_ConnectDevice));
  ASSERT_TRUE(SimCall([](const DialSimStatus& s) { return s.state == CallState::Dialling; }));
  // Listed while being dialled, in every process; no statistics yet.
  EXPECT_EQ(Listed(*other), std::vector<ConnHandle>{h});
  EXPECT_EQ(Status(*other, h).rasconnstate, RASCS_ConnectDevice);
  // connectedAtMs is still 0, so the statistics come back as zeros.
  const ConnectionStatistics stats = Statistics(*service, h);
  EXPECT_EQ(stats.dwBytesRcved + stats.dwBytesXmited + stats.dwConnectDuration, 0u);

  ASSERT_EQ(service->HangUp(h), ERROR_SUCCESS);
  // Command sees the hang-up on its next pass and returns ERROR_USER_DISCONNECTION, which RunCall
  // reports as a failure.
  EXPECT_EQ(events.WaitForError(), ERROR_USER_DISCONNECTION);
  EXPECT_TRUE(SimCall(
      [](const DialSimStatus& s) { return s.state == CallState::Idle && s.endedByClose == 1; }));
  EXPECT_TRUE(Listed(*other).empty());
  EXPECT_TRUE(Gone(*other, h));
}

TEST_F(ModemDialServiceTest, ALineThatDropsReadsDisconnected) {
  struct Case {
    std::string what;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"NO CARRIER in-band", [&] { ASSERT_TRUE(dial->Drop()); }},
      {"card pulled",
       [&] {
         ASSERT_TRUE(sim.Pull());
         ASSERT_TRUE(sim.Plug());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Events events;
    auto service = Service();
    auto other = Service();
    const ConnHandle h = Connect(*service, events);
    // Waits until the link is counting, so the drop happens on a connected line.
    ASSERT_TRUE(Eventually([&] { return Statistics(*service, h).dwBytesRcved > 0; }));
    c.end();

    ASSERT_TRUE(Eventually([&] { return Status(*service, h).rasconnstate == RASCS_Disconnected; }));
    // SetState stamps endedAtMs along with the error. The thread then lingers for droppedLinger, 5
    // s by default here.
    EXPECT_EQ(Status(*service, h).dwError, ERROR_DISCONNECTION);
    EXPECT_EQ(Status(*other, h).rasconnstate, RASCS_Disconnected);
    EXPECT_TRUE(Listed(*other).empty());
    // The last counters stay readable; the connect time stops.
    const ConnectionStatistics last = Statistics(*other, h);
    EXPECT_GT(last.dwBytesRcved, 0u);
    // endedAtMs is fixed now, so repeated reads give the same duration.
    EXPECT_EQ(Statistics(*other, h).dwConnectDuration, last.dwConnectDuration);
    EXPECT_EQ(events.All().back(), (Events::Event{RASCS_Connected, 0}));

    // Ends the linger early. Without it, Gone would wait out the full droppedLinger.
    ASSERT_EQ(other->HangUp(h), ERROR_SUCCESS);
    EXPECT_TRUE(Eventually([&] { return Gone(*service, h); }));
  }
}

TEST_F(ModemDialServiceTest, APortHeldForAMomentIsWaitedFor) {
  ASSERT_TRUE(sim.HoldBusy(SimPort::Modem));
  ModemDialOptions options = Options();
  // While the port is held, OpenPort retries until busyRetry ends, each wait capped at 100 ms and
  // further clamped to requestPoll.
  options.busyRetry = 10s;
  Events events;
  auto service = Service(options);
  ConnHandle h = 0;
  ASSERT_EQ(service->Dial(Params(), events.Notifier(), h), ERROR_SUCCESS);
  // RASCS_OpenPort is notified before the first open attempt, so the dial has started before the
  // port is released.
  ASSERT_TRUE(events.WaitForState(RASCS_OpenPort));
  ASSERT_TRUE(sim.Release(SimPort::Modem));
  EXPECT_TRUE(events.WaitForState(RASCS_Connected));
}

TEST_F(ModemDialServiceTest, DestroyingTheServiceHangsUpItsConnections) {
  Events events;
  auto other = Service();
  auto service = Service();
  const ConnHandle h = Connect(*service, events);
  // The destructor flags each call, wakes it through its eventfd and joins it, so the connection
  // is gone at once. closing_ keeps the notifier silent meanwhile.
  service.reset();
  EXPECT_TRUE(Gone(*other, h));
  EXPECT_TRUE(SimCall([](const DialSimStatus& s) { return s.endedByClose == 1; }));
  EXPECT_EQ(events.All().back(), (Events::Event{RASCS_Connected, 0}));
}

// ---- Faults at each step of the dial ----
// The card misbehaves once, at the initialisation or at the dial command: the
// dial ends with the error that fault means (or connects, when the answer
// comes through the noise), the port is let go, and the next dial connects.

struct DialStep {
  const char* name;
  // FaultOnce arms the fault for the first command that starts with this.
  const char* command;  // its prefix
  bool dialling;        // waited for with the connect time-out
};
void PrintTo(const DialStep& step, std::ostream* out) { *out << step.name; }

constexpr DialStep kDialSteps[] = {{"Init", "ATE0V1Q0", false}, {"Dial", "ATD", true}};
constexpr cardsim::FaultKind kDialFaults[] = {
    cardsim::FaultKind::Silent, cardsim::FaultKind::Error,   cardsim::FaultKind::Echo,
    cardsim::FaultKind::Flood,  cardsim::FaultKind::Garbage, cardsim::FaultKind::Pull};

class DialFaultTest
    : public ModemDialServiceTest,
      public ::testing::WithParamInterface<std::tuple<DialStep, cardsim::FaultKind>> {};

INSTANTIATE_TEST_SUITE_P(StepsAndFaults, DialFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kDialSteps),
                                            ::testing::ValuesIn(kDialFaults)),
                         [](const auto& info) {
                           // Gives test names such as the step's name, an underscore and the
                           // fault's name.
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::string(cardsim::FaultKindName(std::get<1>(info.param)));
                         });

TEST_P(DialFaultTest, EndsWithItsErrorAndFreesTheLine) {
  using cardsim::FaultKind;
  // Named one by one: lambdas below capture them, which clang 14 refuses
  // for structured bindings.
  const auto step = std::get<0>(GetParam());
  const auto kind = std::get<1>(GetParam());
  // Echo, flood and garbage faults are expected to connect anyway, because Command skips every
  // line that is not a known result.
  uint32_t expected = ERROR_SUCCESS;  // connected
  switch (kind) {
    case FaultKind::Silent:
      // Silence runs into the step's timeout. While dialling that is ERROR_NO_ANSWER; at the init
      // it is ERROR_PORT_OR_DEVICE.
      expected = step.dialling ? ERROR_NO_ANSWER : ERROR_PORT_OR_DEVICE;
      break;
    case FaultKind::Error:
      expected = ERROR_FROM_DEVICE;
      break;
    case FaultKind::Pull:
      // A pulled card makes Drain fail, or the poll reports a hang-up with nothing to read.
      expected = ERROR_HARDWARE_FAILURE;
      break;
    default:
      break;
  }
  ModemDialOptions options = Options();
  // Short timeouts keep the silent cases well inside kBound.
  options.replyTimeout = 300ms;
  options.connectTimeout = 500ms;
  auto service = Service(options);
  sim.FaultOnce(SimPort::Modem, kind, step.command);

  Events events;
  ConnHandle h = 0;
  ASSERT_EQ(service->Dial(Params(), events.Notifier(), h), ERROR_SUCCESS);
  if (expected == ERROR_SUCCESS) {
    ASSERT_TRUE(events.WaitForState(RASCS_Connected));
    EXPECT_EQ(service->HangUp(h), ERROR_SUCCESS);
  } else {
    EXPECT_EQ(events.WaitForError(), expected);
  }
  EXPECT_FALSE(sim.FaultArmed(SimPort::Modem));
  EXPECT_TRUE(Eventually([&] { return Gone(*service, h); }));
  EXPECT_TRUE(Listed(*service).empty());

  // The line is free: the card's call is over and nobody holds the port.
  if (kind == FaultKind::Pull) {
    ASSERT_TRUE(sim.Plug());
  }
  EXPECT_TRUE(SimCall([](const DialSimStatus& s) { return s.state == CallState::Idle; }));
  // HoldBusy can only succeed once nobody holds the port, showing the dial's thread closed it.
  ASSERT_TRUE(Eventually([&] { return sim.HoldBusy(SimPort::Modem); }));
  ASSERT_TRUE(sim.Release(SimPort::Modem));

  // The card behaves again: the next dial connects.
  Events again;
  // The same service dials again. Dial first joins the finished thread of the previous call.
  const ConnHandle next = Connect(*service, again);
  EXPECT_EQ(service->HangUp(next), ERROR_SUCCESS);
  EXPECT_TRUE(Eventually([&] { return Gone(*service, next); }));
}

}  // namespace
}  // namespace vireo::platform::dialup
