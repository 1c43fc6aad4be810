// The device channel end to end: the utility's card dialogues (CardDialogue,
// CardWork) in virtual time, over the real CardChannel with its reader
// threads and the real termios ports, against the card simulator's
// pseudo-terminals published in a device-map directory of the test's own.
//
// Virtual time moves only when a test advances it; the card answers in real
// time. RunUntil() keeps the two apart: it moves virtual time in small steps
// and, whenever a step has set off an exchange with the card, lets that
// exchange finish (bounded, in real time) before virtual time goes on, so the
// command sequences the card receives are exact.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/card_channel.h"
#include "common/card_device_names.h"
#include "common/language.h"
#include "platform/linux/device_watcher.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/testing/test_temp_dir.h"
#include "platform/testing/virtual_message_loop.h"
#include "tools/cardsim/card_sim.h"
#include "utility/device/card_dialogue.h"
#include "utility/device/card_test_support.h"
#include "utility/device/card_work.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using cardsim::CardSim;
using cardsim::CardSimOptions;
using cardsim::FaultKind;
using cardsim::SimPort;
using device::CardDialogue;
using device::CardWork;
using device::testing::RecordingCardWindow;
using platform::Millis;

// Generous: a reply normally takes one or two reader polls.
constexpr auto kBound = 10s;
constexpr std::chrono::milliseconds kShortPoll{20};

const std::string kInitRaw = "ATE0V1Q0\r\n\0"s;
const std::string kLedOnRaw = "AT@LEDSET=1\r\n\0"s;
const std::string kSignalRaw = "AT@HYBRRSSI?\r\n\0"s;
const std::string kNumberRaw = "ATI6\r\n\0"s;

class NoConnection : public device::ConnectionHooks {
 public:
  bool HasConnection() override { return false; }
  void EndConnection() override {}
  void SetConnectButtons(bool) override {}
  std::string DefaultProfile() override { return {}; }
};

// Opens and closes of a tty by anyone after the log starts, in order: 'o' for
// an open, 'c' for a close. The simulator's own descriptors were opened
// before, so this is the utility's use of the port.
class TtyOpenLog {
 public:
  explicit TtyOpenLog(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
      ADD_FAILURE() << "cannot watch " << path;
    }
  }
  ~TtyOpenLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& Events() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->mask & IN_OPEN) events_ += 'o';
        if (e->mask & IN_CLOSE) events_ += 'c';
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return events_;
  }

 private:
  int fd_;
  std::string events_;
};

// The real ports, counting what the utility writes to each of the card's
// ports (so a test knows when a command is on its way before the card has
// read it).
class CountingSerialPorts : public platform::SerialPorts {
 public:
  explicit CountingSerialPorts(const std::string& deviceMap) : real_(deviceMap) {}

  std::size_t Writes(PortKind kind) const { return writes_[kind == PortKind::Diag].load(); }

  std::optional<std::string> LookupDevice(std::string_view entry) override {
    auto path = real_.LookupDevice(entry);
    std::lock_guard lock(mu_);
    if (path) diagPath_[*path] = entry.find("diag") != std::string_view::npos;
    return path;
  }
  int Open(const std::string& path, const platform::PortSettings& settings) override {
    const int fd = real_.Open(path, settings);
    std::lock_guard lock(mu_);
    if (fd >= 0) diagFd_[fd] = diagPath_[path];
    return fd;
  }
  bool PurgeInput(int fd) override { return real_.PurgeInput(fd); }
  platform::WriteResult Write(int fd, std::string_view bytes, Millis boundMs) override {
    {
      std::lock_guard lock(mu_);
      ++writes_[diagFd_[fd]];
    }
    return real_.Write(fd, bytes, boundMs);
  }
  std::optional<std::size_t> BytesWaiting(int fd) override { return real_.BytesWaiting(fd); }
  std::optional<std::string> Read(int fd, std::size_t count) override {
    return real_.Read(fd, count);
  }
  bool Close(int fd) override { return real_.Close(fd); }

 private:
  platform::PosixSerialPorts real_;
  std::mutex mu_;
  std::map<std::string, bool> diagPath_;
  std::map<int, bool> diagFd_;
  std::atomic<std::size_t> writes_[2] = {0, 0};
};

std::vector<std::string> RawCommands(const CardSim& card, SimPort port, std::size_t from = 0) {
  std::vector<std::string> raw;
  const auto received = card.Received(port);
  for (std::size_t i = from; i < received.size(); ++i) raw.push_back(received[i].rawBytes);
  return raw;
}

class DeviceChannelTest : public ::testing::Test {
 protected:
  DeviceChannelTest() {
    mainWindow = loop.Register([this](platform::Message& m) -> std::intptr_t {
      if (m.id == platform::WM_DEVICECHANGE) {
        if (const auto* name = std::any_cast<std::string>(&m.payload)) {
          lastNotice[*name] = static_cast<unsigned>(m.wParam);
        }
        if (work) work->OnDeviceChange(static_cast<unsigned>(m.wParam));
      } else if (dialogue) {
        if (const auto* line = std::any_cast<CardLine>(&m.payload);
            line && line->text == "+NOISE") {
          ++noiseLines;
        }
        dialogue->HandleMessage(m);
      }
      return 0;
    });
  }

  ~DeviceChannelTest() override {
    watcher.reset();
    work.reset();
    dialogue.reset();
    channel.reset();  // joins the readers, closes the ports
    loop.Unregister(mainWindow);
    cards.clear();
    SetLanguage(kLanguageJapanese);
  }

  // A card publishing its ports under the given numbers (nullopt: no such port).
  CardSim& AddCard(std::optional<int> modemNumber = 0, std::optional<int> diagNumber = 0) {
    const CardSimOptions options{
        .deviceMap = mapDir, .modemNumber = modemNumber, .diagNumber = diagNumber};
    cards.push_back(std::make_unique<CardSim>(options));
    std::string error;
    EXPECT_TRUE(cards.back()->Start(&error)) << error;
    return *cards.back();
  }

  // The channel's readers poll every `poll`; nullopt: the channel's own period.
  void StartUtility(std::optional<std::chrono::milliseconds> poll,
                    int language = kLanguageJapanese) {
    SetLanguage(language);
    channel = poll ? std::make_unique<CardChannel>(serial, loop, *poll)
                   : std::make_unique<CardChannel>(serial, loop);
    dialogue = std::make_unique<CardDialogue>(loop, mainWindow, *channel, window);
    work = std::make_unique<CardWork>(loop, mainWindow, *channel, *dialogue, connection);
  }

  void WatchDeviceMap() {
    watcher = std::make_unique<platform::DeviceWatcher>(loop, mainWindow, mapDir, IsCardPortEntry);
    ASSERT_TRUE(watcher->watching());
  }

  bool PortsClosed() const {
    return channel->Handle(PortKind::Diag) == kInvalidPort &&
           channel->Handle(PortKind::Modem) == kInvalidPort;
  }
  bool DiagCycleDone() const { return !dialogue->DiagBusy() && PortsClosed(); }
  bool Noticed(const std::string& entry, unsigned event) const {
    const auto it = lastNotice.find(entry);
    return it != lastNotice.end() && it->second == event;
  }

  // Moves virtual time on in steps of 50 ms until `done` holds (checked only
  // between exchanges) or `maxMs` have passed. After every step the exchanges
  // it set off run to their end in real time. False when `done` never held or
  // an exchange did not end within the bound.
  // An exchange for which `stalled` holds (the card will not answer it) is
  // not waited for.
  bool RunUntil(const std::function<bool()>& done, Millis maxMs,
                const std::function<bool()>& stalled = {}) {
    const Millis end = loop.TickCount() + maxMs;
    while (loop.TickCount() < end) {
      loop.Advance(std::min<Millis>(50, end - loop.TickCount()));
      if (!loop.PumpUntil([&] { return PortsClosed() || (stalled && stalled()); }, kBound)) {
        ADD_FAILURE() << "an exchange with the card did not end";
        return false;
      }
      if (done()) return true;
    }
    return false;
  }
  void RunFor(Millis ms) {
    RunUntil([] { return false; }, ms);
  }

  platform::test_support::TempDir tmp;
  const std::string mapDir = tmp / "map";
  platform::VirtualMessageLoop loop;
  platform::WindowHandle mainWindow = 0;
  CountingSerialPorts serial{mapDir};
  RecordingCardWindow window;
  NoConnection connection;
  std::map<std::string, unsigned> lastNotice;  // device-map entry -> last notice
  int noiseLines = 0;                          // "+NOISE" lines delivered
  std::vector<std::unique_ptr<CardSim>> cards;
  std::unique_ptr<CardChannel> channel;
  std::unique_ptr<CardDialogue> dialogue;
  std::unique_ptr<CardWork> work;
  std::unique_ptr<platform::DeviceWatcher> watcher;
};

// With the readers' own poll period.
TEST_F(DeviceChannelTest, FirstCycleSetsTheLedAndReopensLaterCyclesOnlyAskTheSignal) {
  CardSim& card = AddCard();
  ASSERT_TRUE(card.SetSignalFamily('A', 3));  // "3,0,1"
  card.SetNumberLines({"09011112222", "08033334444"});
  StartUtility(std::nullopt);  // LED_ON absent: the LED goes on
  TtyOpenLog diagOpens(card.DevicePath(SimPort::Diag));

  work->StartCardTimers();  // modem tick first, the diagnostic tick a second later
  ASSERT_TRUE(RunUntil([&] { return window.connectButtonUpdates == 1; }, 2000));
  EXPECT_EQ(RawCommands(card, SimPort::Modem), (std::vector{kInitRaw, kNumberRaw}));
  EXPECT_EQ(dialogue->PhoneNumber(), "08033334444");  // the last number line
  EXPECT_TRUE(card.Received(SimPort::Diag).empty());

  ASSERT_TRUE(RunUntil([&] { return dialogue->LedSent() && DiagCycleDone(); }, 2000));
  EXPECT_EQ(RawCommands(card, SimPort::Diag),
            (std::vector{kInitRaw, kLedOnRaw, kInitRaw, kSignalRaw}));
  EXPECT_EQ(diagOpens.Events(), "ococ");  // closed after the LED, opened afresh
  EXPECT_EQ(card.LedState(), 1);
  ASSERT_FALSE(window.images.empty());
  EXPECT_EQ(window.images.back(), 130);
  EXPECT_EQ(window.icons.back(), 149);

  window.images.clear();
  ASSERT_TRUE(RunUntil([&] { return card.Received(SimPort::Diag).size() >= 6; }, 2000));
  EXPECT_EQ(RawCommands(card, SimPort::Diag, 4), (std::vector{kInitRaw, kSignalRaw}));
  EXPECT_EQ(diagOpens.Events(), "ocococ");
  EXPECT_EQ(window.images, std::vector{130});
  EXPECT_EQ(window.icons.back(), 149);
  // The number is known: the modem dialogue stays idle.
  EXPECT_EQ(card.Received(SimPort::Modem).size(), 2u);
}

TEST_F(DeviceChannelTest, CardPulledMidCycleShowsNoCardAndIsLeftAloneUntilPluggedBack) {
  CardSim& card = AddCard();
  StartUtility(kShortPoll);
  WatchDeviceMap();
  work->StartCardTimers();
  ASSERT_TRUE(RunUntil([&] { return dialogue->LedSent() && DiagCycleDone(); }, 5000));
  const std::string number = dialogue->PhoneNumber();
  ASSERT_EQ(number, "09012345678");

  // The next cycle's initialisation reaches the card, which is pulled before
  // it answers.
  card.SetSilent(true);
  const std::size_t sent = card.Received(SimPort::Diag).size();
  ASSERT_TRUE(loop.AdvanceUntil([&] { return dialogue->DiagBusy(); }, 2000));
  ASSERT_TRUE(card.WaitForCommands(SimPort::Diag, sent + 1, kBound));
  ASSERT_TRUE(card.Pull());
  ASSERT_TRUE(loop.PumpUntil([&] {
    return Noticed("vireodiag0", platform::DBT_DEVICEREMOVECOMPLETE) &&
           Noticed("vireomdm0", platform::DBT_DEVICEREMOVECOMPLETE);
  }));
  EXPECT_EQ(window.images.back(), 154);
  EXPECT_EQ(window.icons.back(), 151);
  EXPECT_EQ(dialogue->PhoneNumber(), "-");
  EXPECT_TRUE(PortsClosed());
  EXPECT_FALSE(loop.IsTimerRunning(mainWindow, device::kDiagInitReplyTimer));

  // Ticks go on, find no card, and send nothing.
  const std::size_t diagCount = card.Received(SimPort::Diag).size();
  const std::size_t modemCount = card.Received(SimPort::Modem).size();
  RunFor(5000);
  EXPECT_EQ(card.Received(SimPort::Diag).size(), diagCount);
  EXPECT_EQ(card.Received(SimPort::Modem).size(), modemCount);
  EXPECT_EQ(window.images.back(), 154);
  EXPECT_FALSE(dialogue->DiagBusy());

  card.SetSilent(false);
  const std::size_t shown = window.images.size();
  ASSERT_TRUE(card.Plug());
  ASSERT_TRUE(loop.PumpUntil([&] {
    return Noticed("vireodiag0", platform::DBT_DEVICEARRIVAL) &&
           Noticed("vireomdm0", platform::DBT_DEVICEARRIVAL);
  }));
  // Out of range until the first reply.
  EXPECT_NE(std::find(window.images.begin() + shown, window.images.end(), 126),
            window.images.end());
  ASSERT_TRUE(RunUntil([&] { return dialogue->LedSent() && DiagCycleDone(); }, 10000));
  // A new card: the LED is set again.
  const auto again = RawCommands(card, SimPort::Diag, diagCount);
  ASSERT_GE(again.size(), 4u);
  EXPECT_EQ(std::vector(again.end() - 4, again.end()),
            (std::vector{kInitRaw, kLedOnRaw, kInitRaw, kSignalRaw}));
  EXPECT_EQ(window.images.back(), 130);
  EXPECT_EQ(window.icons.back(), 149);
  ASSERT_TRUE(RunUntil([&] { return dialogue->PhoneNumber() == number; }, 2000));
}

TEST_F(DeviceChannelTest, BusyDiagnosticPortIsSkippedForTheNextNumber) {
  CardSim& held = AddCard(std::nullopt, 0);
  CardSim& free = AddCard(0, 1);
  ASSERT_TRUE(held.HoldBusy(SimPort::Diag));
  ASSERT_TRUE(free.SetSignalFamily('B', 2));
  StartUtility(kShortPoll);

  loop.SetTimer(mainWindow, device::kDiagTickTimer, device::kCardTickMs);
  ASSERT_TRUE(RunUntil([&] { return dialogue->LedSent() && DiagCycleDone(); }, 3000));
  EXPECT_EQ(free.Received(SimPort::Diag).size(), 4u);
  EXPECT_TRUE(held.Received(SimPort::Diag).empty());
  EXPECT_EQ(window.images.back(), 136);
  EXPECT_EQ(window.icons.back(), 142);
}

// Held as the suite holds it, or by a program that uses TIOCEXCL alone
// (which root's open would otherwise go through).
class DeviceChannelHeldTest : public DeviceChannelTest,
                              public ::testing::WithParamInterface<cardsim::HoldStyle> {};

INSTANTIATE_TEST_SUITE_P(Holders, DeviceChannelHeldTest,
                         ::testing::Values(cardsim::HoldStyle::Suite,
                                           cardsim::HoldStyle::ExclusiveOnly));

TEST_P(DeviceChannelHeldTest, CardWithItsDiagnosticPortHeldShowsNoCardUntilReleased) {
  CardSim& card = AddCard();
  ASSERT_TRUE(card.HoldBusy(SimPort::Diag, GetParam()));
  StartUtility(kShortPoll, kLanguageEnglish);

  loop.SetTimer(mainWindow, device::kDiagTickTimer, device::kCardTickMs);
  ASSERT_TRUE(RunUntil([&] { return window.images.size() == 2; }, 3000));
  EXPECT_EQ(window.images, (std::vector{153, 153}));
  EXPECT_EQ(window.icons.back(), 152);
  EXPECT_FALSE(dialogue->DiagBusy());
  EXPECT_TRUE(card.Received(SimPort::Diag).empty());

  ASSERT_TRUE(card.Release(SimPort::Diag));
  ASSERT_TRUE(RunUntil([&] { return dialogue->LedSent() && DiagCycleDone(); }, 3000));
  EXPECT_EQ(RawCommands(card, SimPort::Diag),
            (std::vector{kInitRaw, kLedOnRaw, kInitRaw, kSignalRaw}));
  EXPECT_EQ(window.images.back(), 130);
  EXPECT_EQ(window.icons.back(), 149);
}

// A burst of several times what one reader pass takes, just before the signal
// reply: the reader works through it a pass at a time and the reply after it
// still ends the cycle.
TEST_F(DeviceChannelTest, FloodBeforeTheSignalReplyStillCompletesTheCycle) {
  CardSim& card = AddCard();
  StartUtility(kShortPoll);
  loop.SetTimer(mainWindow, device::kDiagTickTimer, device::kCardTickMs);
  ASSERT_TRUE(RunUntil([&] { return dialogue->LedSent() && DiagCycleDone(); }, 3000));

  ASSERT_TRUE(card.SetSignalFamily('B', 4));  // "0,4,3"
  window.images.clear();
  const std::size_t sent = card.Received(SimPort::Diag).size();
  ASSERT_TRUE(loop.AdvanceUntil([&] { return dialogue->DiagBusy(); }, 2000));
  // The initialisation has been answered; the flood goes out ahead of the
  // next reply, the signal line.
  ASSERT_TRUE(card.WaitForCommands(SimPort::Diag, sent + 1, kBound));
  ASSERT_TRUE(card.SendFlood(SimPort::Diag, 5000, /*beforeNextReply=*/true));

  ASSERT_TRUE(loop.PumpUntil([&] { return DiagCycleDone(); }, kBound));
  EXPECT_EQ(RawCommands(card, SimPort::Diag, sent), (std::vector{kInitRaw, kSignalRaw}));
  EXPECT_EQ(noiseLines, 625);  // all of it, a pass at a time
  EXPECT_EQ(window.images, std::vector{138});
  EXPECT_EQ(window.icons.back(), 144);
  EXPECT_FALSE(loop.IsTimerRunning(mainWindow, device::kSignalReplyTimer));
}

// ---- Fault campaign ----
// Every step of both dialogues meets every way the card can misbehave, once,
// on the first cycle. Neither dialogue may hang; the step ends the way the
// dialogue defines for that fault; and once the card behaves again both
// dialogues poll on and show what the card says.

struct DialogueStep {
  const char* name;
  SimPort port;
  const char* command;  // its prefix
  int nth;              // which of the port's commands with that prefix, in the first cycle
};

constexpr DialogueStep kDialogueSteps[] = {
    {"DiagInit", SimPort::Diag, "ATE0V1Q0", 1},
    {"Led", SimPort::Diag, "AT@LEDSET", 1},
    {"DiagInitAfterLed", SimPort::Diag, "ATE0V1Q0", 2},
    {"Signal", SimPort::Diag, "AT@HYBRRSSI?", 1},
    {"ModemInit", SimPort::Modem, "ATE0V1Q0", 1},
    {"Number", SimPort::Modem, "ATI6", 1},
};

void PrintTo(const DialogueStep& step, std::ostream* out) { *out << step.name; }

constexpr FaultKind kFaultKinds[] = {FaultKind::Silent, FaultKind::Error,   FaultKind::Echo,
                                     FaultKind::Flood,  FaultKind::Garbage, FaultKind::Pull};

class DialogueFaultTest
    : public DeviceChannelTest,
      public ::testing::WithParamInterface<std::tuple<DialogueStep, FaultKind>> {
 protected:
  static constexpr int kCardImage = 136;  // family B, level 2
  static constexpr int kCardIcon = 142;
  static constexpr int kNoCardImage = 154;
  static constexpr int kNoCardIcon = 151;
  const std::string kNumber = "09012345678";

  bool CardShown() const {
    return !window.images.empty() && window.images.back() == kCardImage &&
           window.icons.back() == kCardIcon;
  }
  // Both dialogues have what the card says, and the last cycle is over.
  bool Polled() const {
    return dialogue->LedSent() && DiagCycleDone() && CardShown() &&
           dialogue->PhoneNumber() == kNumber;
  }
};

INSTANTIATE_TEST_SUITE_P(StepsAndFaults, DialogueFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kDialogueSteps),
                                            ::testing::ValuesIn(kFaultKinds)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::string(cardsim::FaultKindName(std::get<1>(info.param)));
                         });

TEST_P(DialogueFaultTest, StepEndsAsDefinedAndPollingResumes) {
  // Named one by one: lambdas below capture them, which clang 14 refuses
  // for structured bindings.
  const auto step = std::get<0>(GetParam());
  const auto kind = std::get<1>(GetParam());
  CardSim& card = AddCard();
  ASSERT_TRUE(card.SetSignalFamily('B', 2));
  card.FaultOnce(step.port, kind, step.command, step.nth);
  StartUtility(std::chrono::milliseconds(5));
  WatchDeviceMap();
  const PortKind port = step.port == SimPort::Diag ? PortKind::Diag : PortKind::Modem;
  const PortKind other = port == PortKind::Diag ? PortKind::Modem : PortKind::Diag;

  // A silent card leaves its exchange open until the reply time-out: that
  // exchange is not waited for.
  // Until the utility writes again on that port, the other dialogue's
  // exchanges are still waited for.
  std::optional<std::size_t> silentAt;
  const auto stalled = [&] {
    if (kind != FaultKind::Silent || card.FaultArmed(step.port)) return false;
    const std::size_t written = serial.Writes(port);
    if (!silentAt) silentAt = written;
    return written == *silentAt && channel->Handle(other) == kInvalidPort;
  };

  work->StartCardTimers();
  ASSERT_TRUE(RunUntil([&] { return !card.FaultArmed(step.port); }, 5000, stalled));
  const std::size_t atFault = card.Received(step.port).size();
  const Millis faultAt = loop.TickCount();

  if (kind == FaultKind::Pull) {
    // The no-card picture, no number, and nothing sent while the card is out.
    ASSERT_TRUE(loop.PumpUntil(
        [&] { return Noticed("vireodiag0", platform::DBT_DEVICEREMOVECOMPLETE); }, kBound));
    ASSERT_TRUE(RunUntil([&] { return !window.images.empty(); }, 3000));
    EXPECT_EQ(window.images.back(), kNoCardImage);
    EXPECT_EQ(window.icons.back(), kNoCardIcon);
    EXPECT_EQ(dialogue->PhoneNumber(), "-");
    RunFor(3000);
    EXPECT_TRUE(PortsClosed());
    EXPECT_EQ(card.Received(step.port).size(), atFault);
    EXPECT_EQ(window.images.back(), kNoCardImage);
    ASSERT_TRUE(card.Plug());
    ASSERT_TRUE(
        loop.PumpUntil([&] { return Noticed("vireodiag0", platform::DBT_DEVICEARRIVAL); }, kBound));
  } else {
    if (kind == FaultKind::Silent && step.port == SimPort::Diag) {
      // The dialogue waits for its reply time-out and sends nothing meanwhile.
      RunUntil([] { return false; }, device::kReplyTimeoutMs - 100, stalled);
      EXPECT_NE(channel->Handle(port), kInvalidPort);
      EXPECT_EQ(serial.Writes(port), silentAt.value_or(0));
      EXPECT_FALSE(CardShown());
    }
    // The faulted exchange ends: the port is closed, or the next command goes out.
    ASSERT_TRUE(RunUntil(
        [&] {
          return channel->Handle(port) == kInvalidPort || card.Received(step.port).size() > atFault;
        },
        device::kReplyTimeoutMs + 5000, stalled));
    const Millis took = loop.TickCount() - faultAt;
    const bool cardValueShown =
        step.port == SimPort::Diag ? CardShown() : dialogue->PhoneNumber() == kNumber;
    switch (kind) {
      case FaultKind::Silent:
        if (step.port == SimPort::Modem) {
          // The modem dialogue is not busy while it waits: the next tick finds
          // the port still open and asks for the number.
          EXPECT_LE(took, 2 * device::kCardTickMs);
          const auto next = RawCommands(card, SimPort::Modem, atFault);
          ASSERT_FALSE(next.empty());
          EXPECT_EQ(next[0], kNumberRaw);
        } else {
          EXPECT_GE(took, device::kReplyTimeoutMs);
        }
        break;
      case FaultKind::Error:
        EXPECT_LT(took, device::kCardTickMs);
        EXPECT_FALSE(cardValueShown);
        if (std::string_view(step.command) == "ATI6") {
          EXPECT_EQ(dialogue->PhoneNumber(), "-");
        }
        break;
      default: {
        // Echo, noise before the reply: the step goes on as if nothing happened.
        EXPECT_LT(took, device::kCardTickMs);
        ASSERT_TRUE(RunUntil(
            [&] {
              return step.port == SimPort::Diag ? dialogue->LedSent() && DiagCycleDone()
                                                : !dialogue->PhoneNumber().empty();
            },
            3000));
        const auto normal = step.port == SimPort::Diag
                                ? std::vector{kInitRaw, kLedOnRaw, kInitRaw, kSignalRaw}
                                : std::vector{kInitRaw, kNumberRaw};
        EXPECT_EQ(RawCommands(card, step.port), normal);
        EXPECT_TRUE(step.port == SimPort::Diag ? CardShown() : dialogue->PhoneNumber() == kNumber);
        break;
      }
    }
  }

  // The card behaves again: both dialogues get their answers, and a change on
  // the card shows on a later cycle.
  ASSERT_TRUE(RunUntil([&] { return Polled(); }, 15000));
  EXPECT_EQ(card.LedState(), 1);
  ASSERT_TRUE(card.SetSignalFamily('B', 4));
  const std::size_t diagBefore = card.Received(SimPort::Diag).size();
  ASSERT_TRUE(RunUntil(
      [&] { return window.images.back() == 138 && window.icons.back() == 144 && DiagCycleDone(); },
      3000));
  EXPECT_EQ(RawCommands(card, SimPort::Diag, diagBefore), (std::vector{kInitRaw, kSignalRaw}));
  EXPECT_EQ(dialogue->PhoneNumber(), kNumber);
  for (unsigned timer :
       {device::kSignalReplyTimer, device::kLedReplyTimer, device::kNumberReplyTimer,
        device::kDiagInitReplyTimer, device::kModemInitReplyTimer}) {
    EXPECT_FALSE(loop.IsTimerRunning(mainWindow, timer)) << timer;
  }
}

}  // namespace
}  // namespace vireo
