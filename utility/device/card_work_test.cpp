/*
 * Tests CardWork against the fixture's virtual-time loop, fake card ports and a fake connection,
 * checking its answers to device, power, session and destroy notices. Each test first starts the
 * card timers with a card that answers everything, runs a few cycles, and then leaves a diagnostic
 * exchange waiting for its reply. It then drives one kind of notice and checks ports, open flags,
 * timers, pictures, connect buttons and line-down messages. LoggingLoop stamps every timer change
 * and pause with the virtual time, so the tests also check the order and spacing of the pauses.
 */
#include "utility/device/card_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "utility/device/card_test_support.h"
#include "utility/device/signal_image.h"

namespace vireo::device::testing {
namespace {

using Log = std::vector<std::string>;

// Records what the card work asks: EndConnection counts and drops the connection, each
// SetConnectButtons value is kept in order, and DefaultProfile calls are counted to show which
// notices reach the profile lookup.
class FakeConnection : public ConnectionHooks {
 public:
  bool connected = false;
  std::string defaultProfile = "Lumo.NET";
  int endCount = 0;
  int profileQueries = 0;
  std::vector<bool> buttons;

  bool HasConnection() override { return connected; }
  void EndConnection() override {
    ++endCount;
    connected = false;
  }
  void SetConnectButtons(bool enabled) override { buttons.push_back(enabled); }
  std::string DefaultProfile() override {
    ++profileQueries;
    return defaultProfile;
  }
};

class CardWorkTest : public CardFixture {
 protected:
  // A card that answers everything, with the card work running for a few
  // cycles, then a diagnostic cycle left waiting for its first reply.
  void StartWithCycleInFlight(int language) {
    // CardWork is rebuilt after Reset because it keeps references to the dialogue, and Reset
    // replaces the dialogue.
    Reset(language);
    connection = FakeConnection();
    work = std::make_unique<CardWork>(loop, mainWindow, ports, *dialogue, connection);
    ports.AnswerEverything("4,2,3", "09012345678");
    work->StartCardTimers();
    // Timer 1 is set at 0 and timers 0 and 2 at 1000 after the start pause, so 2500 ms gives
    // enough ticks for the modem to report the number and the diagnostic port to report "4,2,3",
    // which the asserts pin as picture 136.
    loop.Advance(2500);
    ASSERT_EQ(dialogue->PhoneNumber(), "09012345678");
    ASSERT_EQ(dialogue->StatusImage(), 136);
    // With no replies left, the next diagnostic command goes unanswered, so after another tick the
    // port stays open, its init-reply timer runs and the dialogue stays busy.
    ports.diag().replies.clear();
    loop.Advance(1000);
    ASSERT_TRUE(Open(PortKind::Diag));
    ASSERT_TRUE(Running(kDiagInitReplyTimer));
    ASSERT_TRUE(dialogue->DiagBusy());
    loop.log.clear();
  }
  bool CardTimersRunning(bool expected) {
    return Running(kDiagTickTimer) == expected && Running(kModemTickTimer) == expected &&
           Running(kConnectionWatchTimer) == expected;
  }
  // What StartCardTimers leaves in the log, starting at `t`.
  static Log StartLog(platform::Millis t) {
    // For t = 5000 this gives "set 1 @5000", "sleep 1000 @5000", "set 0 @6000", "set 2 @6000",
    // which is StartCardTimers' order with its kStartGapMs pause between.
    return {"set 1 @" + std::to_string(t), "sleep 1000 @" + std::to_string(t),
            "set 0 @" + std::to_string(t + 1000), "set 2 @" + std::to_string(t + 1000)};
  }
  std::size_t LineDownCount() const {
    // The fixture's main window keeps in otherMessages the messages the dialogue does not handle,
    // and this counts WM_LINE_DOWN among them.
    return std::count(otherMessages.begin(), otherMessages.end(), WM_LINE_DOWN);
  }

  FakeConnection connection;
  std::unique_ptr<CardWork> work;
};

TEST_F(CardWorkTest, RemovalWhileConnectedThenArrivalRestartsTheCardWork) {
  for (const int language : {kLanguageJapanese, kLanguageEnglish}) {
    SCOPED_TRACE(language);
    StartWithCycleInFlight(language);
    connection.connected = true;
    // Both ports become unopenable and the diagnostic port unlisted, so after the 500 ms removal
    // pause OnDeviceChange takes the card-removed path.
    ports.PlugCard(false);

    const platform::Millis removedAt = loop.TickCount();
    work->OnDeviceChange(kDeviceRemoveComplete);
    const SignalPicture noCard = NoCardPicture(language);
    // Only the first entry is pinned, because the entries after it depend on which readers the
    // port closing stops.
    EXPECT_EQ(loop.log.front(), "sleep 500 @" + std::to_string(removedAt));
    EXPECT_FALSE(Open(PortKind::Diag));
    EXPECT_FALSE(Open(PortKind::Modem));
    EXPECT_EQ(ports.OpenFlags(), 0u);
    EXPECT_EQ(dialogue->PhoneNumber(), "-");
    EXPECT_GE(window.toolRedraws, 1);
    EXPECT_EQ(dialogue->StatusImage(), noCard.image);
    EXPECT_EQ(window.images.back(), noCard.image);
    EXPECT_EQ(window.icons.back(), noCard.icon);
    EXPECT_FALSE(Running(kConnectionWatchTimer));
    EXPECT_FALSE(Running(kDiagInitReplyTimer));
    EXPECT_FALSE(dialogue->DiagBusy());
    EXPECT_EQ(connection.buttons, std::vector<bool>{false});
    // One line-down message is sent because the connection was marked as up; OnCardRemoved does
    // not end the connection itself.
    EXPECT_EQ(LineDownCount(), 1u);

    // Nothing is sent while the card is away; the no-card picture stays.
    const std::size_t sent = ports.diag().writes.size() + ports.modem().writes.size();
    // Timers 0 and 1 still tick, but no port can be opened, so nothing is written.
    loop.Advance(3000);
    EXPECT_EQ(ports.diag().writes.size() + ports.modem().writes.size(), sent);
    EXPECT_EQ(dialogue->StatusImage(), noCard.image);

    // Back again: the ports are listed 3000 ms after the notice.
    ports.PlugCard(true);
    ports.AnswerEverything("3,0,1");
    connection.connected = false;
    connection.buttons.clear();
    loop.log.clear();
    const platform::Millis t = loop.TickCount();
    work->OnDeviceChange(kDeviceArrival);
    // Timer 2 was killed at the removal, and LoggingLoop logs only kills of running timers, so
    // StopTimers leaves just the kills of 0 and 1. The ports were already closed, so no reader
    // pause is logged either.
    Log expected{"sleep 3000 @" + std::to_string(t), "kill 0 @" + std::to_string(t + 3000),
                 "kill 1 @" + std::to_string(t + 3000)};
    for (const std::string& entry : StartLog(t + 3000)) expected.push_back(entry);
    EXPECT_EQ(loop.log, expected);
    const SignalPicture outOfRange = OutOfRangePictureA(language);
    EXPECT_EQ(dialogue->StatusImage(), outOfRange.image);
    EXPECT_EQ(dialogue->TrayIcon(), outOfRange.icon);
    EXPECT_FALSE(dialogue->LedSent());
    EXPECT_TRUE(connection.buttons.empty());  // a default profile and no connection
    EXPECT_TRUE(CardTimersRunning(true));

    // The next cycle sets the LED again and shows the signal.
    loop.Advance(1000);
    const auto diag = ports.Texts(PortKind::Diag);
    // ClearLedSent on arrival makes the next diagnostic cycle send the LED command again; 130 is
    // the picture the test expects for "3,0,1".
    EXPECT_NE(std::find(diag.end() - 4, diag.end(), "AT@LEDSET=1\r\n"), diag.end());
    EXPECT_EQ(dialogue->StatusImage(), 130);
    EXPECT_TRUE(ports.misuse.empty());
    // Dropped before the next row's Reset replaces the dialogue it refers to.
    work.reset();
  }
}

TEST_F(CardWorkTest, NoticesThatDoNotChangeThePresenceOnlyClosePorts) {
  // A removal notice while the diagnostic port is still listed.
  StartWithCycleInFlight(kLanguageJapanese);
  connection.connected = true;
  // The diagnostic port is still listed, so only the ports are closed and the replies cancelled;
  // the card's presence is unchanged.
  work->OnDeviceChange(kDeviceRemoveComplete);
  EXPECT_FALSE(Open(PortKind::Diag));
  EXPECT_EQ(dialogue->StatusImage(), 136);
  EXPECT_EQ(dialogue->PhoneNumber(), "09012345678");
  EXPECT_TRUE(Running(kConnectionWatchTimer));
  EXPECT_TRUE(connection.buttons.empty());
  EXPECT_EQ(LineDownCount(), 0u);
  // The exchange ended with its port: polling goes on at the next tick.
  EXPECT_FALSE(dialogue->DiagBusy());
  EXPECT_FALSE(Running(kDiagInitReplyTimer));
  ports.diag().replies["ATE0V1Q0\r\n"] = {"OK"};
  const std::size_t sent = ports.diag().writes.size();
  loop.Advance(1000);
  ASSERT_GT(ports.diag().writes.size(), sent);
  // The next tick opens the port afresh and starts again from the init command, rather than
  // continuing the cancelled exchange.
  EXPECT_EQ(ports.Texts(PortKind::Diag)[sent], "ATE0V1Q0\r\n");

  // An arrival notice with no diagnostic port listed 3000 ms later.
  ports.diagListed = false;
  loop.log.clear();
  work->OnDeviceChange(kDeviceArrival);
  // With no diagnostic port listed after the pause, OnCardArrived is not called, so the log has no
  // timer changes; the sleep moved the clock, hence the minus 3000.
  EXPECT_EQ(loop.log, Log{"sleep 3000 @" + std::to_string(loop.TickCount() - 3000)});

  // Other device events: nothing at all.
  loop.log.clear();
  // An event that is neither arrival nor removal falls through both branches without any pause.
  work->OnDeviceChange(0x8003);
  EXPECT_TRUE(loop.log.empty());
}

TEST_F(CardWorkTest, ArrivalDisablesConnectWithoutProfileOrWithConnection) {
  struct Case {
    std::string profile;
    bool connected;
    bool disabled;
  };
  // An empty profile or a live connection disables the buttons once; a profile with no connection
  // leads to no call at all, not a call with true.
  for (const Case& c :
       {Case{"", false, true}, Case{"Lumo.NET", true, true}, Case{"Lumo.NET", false, false}}) {
    SCOPED_TRACE(c.profile + (c.connected ? " connected" : ""));
    StartWithCycleInFlight(kLanguageEnglish);
    connection.defaultProfile = c.profile;
    connection.connected = c.connected;
    work->OnDeviceChange(kDeviceArrival);
    EXPECT_EQ(connection.buttons, c.disabled ? std::vector<bool>{false} : std::vector<bool>{});
    EXPECT_EQ(connection.profileQueries, 1);
    // Arrival keeps picture 136, because only the no-card picture is swapped for the out-of-range
    // one.
    EXPECT_EQ(dialogue->StatusImage(), 136);  // only the no-card picture is replaced
    EXPECT_FALSE(Open(PortKind::Diag));
    EXPECT_FALSE(dialogue->DiagBusy());
    work.reset();
  }
}

TEST_F(CardWorkTest, SuspendStopsAndAutomaticResumeRestartsTheCardWork) {
  struct Case {
    unsigned event;
    bool connected;
  };
  for (const Case c : {Case{kPowerQuerySuspend, true}, Case{kPowerQueryStandby, false},
                       Case{kPowerSuspend, false}, Case{kPowerStandby, true}}) {
    SCOPED_TRACE(c.event);
    StartWithCycleInFlight(kLanguageJapanese);
    // Two modem ticks, with the number forgotten between them, leave a modem exchange in flight
    // too, so StopCardWork has two readers to stop.
    Tick(kModemTickTimer);  // a modem exchange in flight as well
    dialogue->ForgetPhoneNumber();
    Tick(kModemTickTimer);
    ASSERT_TRUE(Open(PortKind::Modem));
    connection.connected = c.connected;
    const platform::Millis slept = loop.SleptMs();

    work->OnPowerBroadcast(c.event);
    EXPECT_TRUE(CardTimersRunning(false));
    EXPECT_FALSE(Running(kModemInitReplyTimer));
    EXPECT_FALSE(Open(PortKind::Diag));
    EXPECT_FALSE(Open(PortKind::Modem));
    EXPECT_EQ(ports.OpenFlags(), 0u);
    EXPECT_FALSE(dialogue->DiagBusy());
    EXPECT_EQ(connection.endCount, c.connected ? 1 : 0);
    // The settling pauses, and one for each port's reader in flight.
    EXPECT_EQ(loop.SleptMs() - slept,
              (c.connected ? 6000 : 3000) + 2 * FakeCardPorts::kStopReaderPauseMs);

    // Only an automatic resume restarts the work.
    work->OnPowerBroadcast(0x7);
    EXPECT_TRUE(CardTimersRunning(false));
    loop.log.clear();
    const platform::Millis t = loop.TickCount();
    work->OnPowerBroadcast(kPowerResumeAutomatic);
    Log expected{"sleep 3000 @" + std::to_string(t)};
    for (const std::string& entry : StartLog(t + 3000)) expected.push_back(entry);
    EXPECT_EQ(loop.log, expected);
    EXPECT_TRUE(CardTimersRunning(true));
    const std::size_t sent = ports.diag().writes.size();
    loop.Advance(1000);
    EXPECT_GT(ports.diag().writes.size(), sent);  // polling again
    EXPECT_TRUE(ports.misuse.empty());
    work.reset();
  }
}

TEST_F(CardWorkTest, ConsoleDisconnectStopsWorkAndIgnoresDeviceNotices) {
  StartWithCycleInFlight(kLanguageJapanese);
  // Clears consoleAttached_ and runs the same stop as a suspend.
  work->OnSessionChange(kConsoleDisconnect);
  EXPECT_FALSE(work->ConsoleAttached());
  EXPECT_TRUE(CardTimersRunning(false));
  EXPECT_FALSE(Open(PortKind::Diag));

  ports.PlugCard(false);
  loop.log.clear();
  work->OnDeviceChange(kDeviceRemoveComplete);
  work->OnDeviceChange(kDeviceArrival);
  // Both notices return at the first check, so there is no pause, no profile query, and the
  // picture is unchanged.
  EXPECT_TRUE(loop.log.empty());
  EXPECT_EQ(connection.profileQueries, 0);
  EXPECT_EQ(dialogue->StatusImage(), 136);

  ports.PlugCard(true);
  work->OnSessionChange(0x5);  // a lock, say: nothing
  EXPECT_TRUE(loop.log.empty());
  const platform::Millis t = loop.TickCount();
  // Attaching again resumes the card work: the 3000 ms pause, then the timers.
  work->OnSessionChange(kConsoleConnect);
  EXPECT_TRUE(work->ConsoleAttached());
  Log expected{"sleep 3000 @" + std::to_string(t)};
  for (const std::string& entry : StartLog(t + 3000)) expected.push_back(entry);
  EXPECT_EQ(loop.log, expected);
  EXPECT_TRUE(CardTimersRunning(true));
}

TEST_F(CardWorkTest, DestructionClosesPortsAndStopsEverything) {
  StartWithCycleInFlight(kLanguageJapanese);
  const platform::Millis slept = loop.SleptMs();
  // OnDestroy closes the ports first, then stops the timers and cancels the replies, with no
  // settling pause.
  work->OnDestroy();
  EXPECT_FALSE(Open(PortKind::Diag));
  EXPECT_EQ(ports.OpenFlags(), 0u);
  EXPECT_TRUE(CardTimersRunning(false));
  EXPECT_FALSE(Running(kDiagInitReplyTimer));
  EXPECT_FALSE(dialogue->DiagBusy());
  // No settling pause; only the one for the reader in flight.
  EXPECT_EQ(loop.SleptMs() - slept, FakeCardPorts::kStopReaderPauseMs);
  EXPECT_TRUE(ports.misuse.empty());
}

}  // namespace
}  // namespace vireo::device::testing
