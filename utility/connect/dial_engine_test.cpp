#include "utility/connect/dial_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "utility/connect/connect_test_support.h"
#include "utility/connect/connection_hooks_adapter.h"

namespace vireo::connect::test_support {
namespace {

using Log = std::vector<std::string>;

TEST_F(EngineTest, DialsTheShownProfileOverTheCardAndRecordsItsFinalCounters) {
  ASSERT_TRUE(IsIdle());
  ShowProfile("Office");

  engine.Connect();
  // Dialling: the entry was pointed at the card and dialled with its stored
  // credentials.
  const std::vector<FakeDialService::DialCall> dials = dial.Dials();
  ASSERT_EQ(dials.size(), 1u);
  EXPECT_EQ(dials[0].params.dwSize, kRasDialParamsSize);
  EXPECT_EQ(dials[0].params.szEntryName, "Office");
  EXPECT_EQ(dials[0].params.szUserName, "me");
  EXPECT_EQ(dials[0].params.szPassword, "pw");
  EXPECT_EQ(StoredEntry("Office").szDeviceName, kCardModem);
  const ConnHandle handle = dials[0].handle;
  EXPECT_EQ(engine.connection(), handle);
  EXPECT_TRUE(StatusTimerRunning());
  EXPECT_TRUE(engine.state().recordDone);
  EXPECT_EQ(engine.state().connectedProfile, "Office");
  ExpectBusyControls();
  EXPECT_FALSE(controls.comboEnabled);

  // The status timer shows zeros while the line is being dialled.
  loop.Advance(1000);
  EXPECT_EQ(controls.connectTime, "00:00:00");
  EXPECT_TRUE(engine.state().recordDone);

  // Connected.
  dial.NotifyOnThread(handle, {{RASCS_OpenPort, 0}, {RASCS_Connected, 0}});
  ASSERT_TRUE(loop.PumpUntil([&] { return dial.NotifiersIdle(); }));
  EXPECT_EQ(log, Log{"WM_DIAL_CONNECTED"});
  EXPECT_FALSE(engine.state().recordDone);
  EXPECT_EQ(engine.lastDialState(), RASCS_Connected);

  dial.SetStatistics(handle, 1234000, 567, 65400);
  loop.Advance(1000);
  EXPECT_EQ(controls.connectTime, "00:01:05");
  EXPECT_EQ(controls.byteTotal, "1,234,567 Bytes");
  EXPECT_EQ(engine.state().historyProfile, "Office");

  // Disconnect: the final reading goes into the record, the line is hung up.
  dial.SetStatistics(handle, 2000000, 1000, 70999);
  const platform::Millis slept = loop.SleptMs();
  engine.OnDisconnectButton();
  EXPECT_EQ(loop.SleptMs() - slept, 2000);  // the two line checks
  EXPECT_EQ(dial.HangUps(), std::vector<ConnHandle>{handle});
  EXPECT_EQ(history.records,
            (std::vector<Record>{{"Office", 70, "00:01:10", 2000000, 1000, true}}));
  EXPECT_TRUE(IsIdle());
  ExpectIdleControls();
  EXPECT_EQ(engine.state().historyProfile, "");
  EXPECT_TRUE(boxes.calls().empty());

  // An idle page ignores other timers and the main window other messages.
  Message other{platform::WM_TIMER, 4, 0, {}};
  EXPECT_FALSE(engine.HandlePageMessage(other));
  Message unknown{0x1407, 0, 0, {}};
  EXPECT_FALSE(engine.HandleMainWindowMessage(unknown));
}

// However a connection that reached the connected state ends, it gives one
// record, and ending it again gives no other.
TEST_F(EngineTest, EveryEndOfAConnectionWritesOneRecord) {
  DialEngineHooks hooks(engine);  // what the card work calls
  struct Case {
    const char* name;
    std::function<void(ConnHandle)> end;
    bool lineUpAtEnd;  // final statistics read and the line hung up
  };
  const std::vector<Case> cases = {
      {"Disconnect button", [&](ConnHandle) { engine.OnDisconnectButton(); }, true},
      {"menu Disconnect, End, session end", [&](ConnHandle) { engine.EndConnection(); }, true},
      {"suspend or console disconnect (card work)",
       [&](ConnHandle) {
         ASSERT_TRUE(hooks.HasConnection());
         hooks.EndConnection();
       },
       true},
      {"line dropped, found by the status timer",
       [&](ConnHandle h) {
         dial.SetState(h, RASCS_Disconnected);
         loop.Advance(1000);
       },
       false},
      {"status unreadable, found by the status timer",
       [&](ConnHandle h) {
         dial.FailStatus(h, true);
         loop.Advance(1000);
       },
       false},
      {"card pulled (card work's removal handling)",
       [&](ConnHandle) {
         PlugCard(false);
         hooks.SetConnectButtons(false);
         ASSERT_TRUE(hooks.HasConnection());
         loop.SendMessage(mainWindow, {WM_LINE_DOWN, 0, 0, {}});
       },
       false},
      {"card pulled, the status timer first",
       [&](ConnHandle h) {
         PlugCard(false);
         dial.SetState(h, RASCS_Disconnected);
         loop.Advance(1000);
         loop.SendMessage(mainWindow, {WM_LINE_DOWN, 0, 0, {}});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history.records.clear();
    PlugCard(true);
    const ConnHandle handle = DialUp();
    dial.SetStatistics(handle, 3000, 4000, 125000);
    loop.Advance(1000);
    ASSERT_EQ(controls.connectTime, "00:02:05");
    dial.SetStatistics(handle, 5000, 6000, 130000);  // read only by a final reading

    c.end(handle);

    const Record expected = c.lineUpAtEnd ? Record{"Lumo.NET", 130, "00:02:10", 5000, 6000, true}
                                          : Record{"Lumo.NET", 125, "00:02:05", 3000, 4000, true};
    EXPECT_EQ(history.records, std::vector<Record>{expected});
    const std::vector<ConnHandle> hangUps = dial.HangUps();
    EXPECT_EQ(std::count(hangUps.begin(), hangUps.end(), handle), c.lineUpAtEnd ? 1 : 0);
    EXPECT_TRUE(IsIdle());
    ExpectIdleControls();

    engine.EndConnection();
    loop.SendMessage(mainWindow, {WM_LINE_DOWN, 0, 0, {}});
    loop.Advance(5000);
    EXPECT_EQ(history.records.size(), 1u);
  }
}

// A dial that fails gives one box (unless the user hung up), no record, and
// an idle engine; the box is closed before the failure is handled.
TEST_F(EngineTest, FailedDialShowsOneBoxAndRecordsNothing) {
  struct Case {
    const char* name;
    std::function<void()> run;
    bool box;
  };
  const std::vector<Case> cases = {
      {"error from the service's thread while dialling",
       [&] {
         engine.Connect();
         dial.NotifyOnThread(
             dial.LastDialHandle(),
             {{RASCS_OpenPort, 0}, {RASCS_ConnectDevice, 0}, {0, ERROR_NO_CARRIER}});
       },
       true},
      {"error reported before Dial returns",
       [&] {
         dial.SetEventsDuringNextDial({{RASCS_OpenPort, 0}, {0, ERROR_PORT_NOT_AVAILABLE}});
         engine.Connect();
       },
       true},
      {"error while the user-hang-up flag is set",
       [&] {
         engine.Connect();
         engine.SetUserHangUp(true);
         dial.NotifyOnThread(dial.LastDialHandle(), {{0, ERROR_USER_DISCONNECTION}});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    boxes.recorded.calls.clear();
    const std::size_t dialsBefore = dial.Dials().size();
    const platform::Millis slept = loop.SleptMs();

    c.run();
    ASSERT_TRUE(loop.PumpUntil([&] { return dial.NotifiersIdle(); }));

    ASSERT_EQ(dial.Dials().size(), dialsBefore + 1);
    const ConnHandle handle = dial.LastDialHandle();
    EXPECT_EQ(dial.HangUps().back(), handle);
    EXPECT_EQ(loop.SleptMs() - slept, 3000);
    if (c.box) {
      EXPECT_EQ(log, (Log{"notice", "box Connected failure.", "WM_DIAL_FAILED"}));
      ASSERT_EQ(boxes.calls().size(), 1u);
      EXPECT_EQ(boxes.calls()[0].owner, mainWindow);
      EXPECT_EQ(boxes.calls()[0].caption, "Vireo Utility");
      EXPECT_EQ(boxes.calls()[0].style, MB_OK | MB_ICONERROR);
    } else {
      EXPECT_EQ(log, (Log{"notice", "WM_DIAL_FAILED"}));
    }
    EXPECT_TRUE(history.records.empty());
    EXPECT_TRUE(IsIdle());
    ExpectIdleControls();

    loop.Advance(3000);
    EXPECT_TRUE(IsIdle());
  }
}

// Hanging up a dial that has not connected records nothing; whatever the
// service still reports about that dial, early or late, changes nothing, and
// the next dial is not disturbed by it.
TEST_F(EngineTest, HangingUpWhileDiallingRecordsNothingAndIgnoresTheDialsLastWords) {
  struct Case {
    const char* name;
    bool button;  // else the menu (the user-hang-up flag untouched)
    FakeDialService::Event lastWords;
    bool alreadyOnItsWay;  // reported before the hang-up, handled after it
  };
  const std::vector<Case> cases = {
      {"button, error after the hang-up", true, {0, ERROR_USER_DISCONNECTION}, false},
      {"button, error on its way", true, {0, ERROR_USER_DISCONNECTION}, true},
      {"menu, error after the hang-up", false, {0, ERROR_USER_DISCONNECTION}, false},
      {"menu, error on its way", false, {0, ERROR_USER_DISCONNECTION}, true},
      {"button, connected after the hang-up", true, {RASCS_Connected, 0}, false},
      {"button, connected on its way", true, {RASCS_Connected, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.Connect();
    const ConnHandle handle = dial.LastDialHandle();
    dial.NotifyOnThread(handle, {{RASCS_OpenPort, 0}, {RASCS_ConnectDevice, 0}});
    ASSERT_TRUE(loop.PumpUntil([&] { return dial.NotifiersIdle(); }));
    log.clear();

    const auto hangUp = [&] { c.button ? engine.OnDisconnectButton() : engine.EndConnection(); };
    if (c.alreadyOnItsWay) {
      dial.NotifyOnThread(handle, {c.lastWords});
      ASSERT_TRUE(WaitQueued(1));
      hangUp();
    } else {
      hangUp();
      dial.NotifyOnThread(handle, {c.lastWords});
    }
    ASSERT_TRUE(loop.PumpUntil([&] { return dial.NotifiersIdle(); }));
    loop.Advance(2000);

    EXPECT_TRUE(history.records.empty());
    EXPECT_TRUE(boxes.calls().empty());
    EXPECT_TRUE(IsIdle());
    ExpectIdleControls();

    // The next dial is followed as usual and still records nothing when it
    // is hung up before it connects.
    engine.Connect();
    ASSERT_NE(dial.LastDialHandle(), handle);
    loop.Advance(2000);
    EXPECT_TRUE(StatusTimerRunning());
    EXPECT_TRUE(engine.state().recordDone);
    ExpectBusyControls();
    engine.OnDisconnectButton();
    EXPECT_TRUE(history.records.empty());
    EXPECT_TRUE(IsIdle());
  }
}

TEST_F(EngineTest, DialThatCannotStartLeavesTheEngineIdle) {
  // No such entry: the profile store reports the binding, the engine the
  // missing dial parameters; nothing is dialled.
  ShowProfile("Gone");
  engine.Connect();
  ASSERT_EQ(boxes.calls().size(), 2u);
  EXPECT_EQ(boxes.calls()[0].caption, "Vireo Utility");
  EXPECT_EQ(boxes.calls()[1].text, "Connection information acquisition failure.");
  EXPECT_EQ(boxes.calls()[1].caption, "Connection");
  EXPECT_EQ(boxes.calls()[1].owner, pageWindow);
  EXPECT_EQ(boxes.calls()[1].style, MB_OK | MB_ICONERROR);
  EXPECT_TRUE(dial.Dials().empty());
  EXPECT_TRUE(IsIdle());

  // A dial that stores no handle.
  ShowProfile("Lumo.NET");
  dial.FailNextDialWithoutHandle(ERROR_PORT_ALREADY_OPEN);
  engine.Connect();
  EXPECT_EQ(dial.Dials().size(), 1u);
  EXPECT_TRUE(IsIdle());
  ExpectIdleControls();

  // A dial whose status cannot be read yet is left alone by the status timer.
  engine.Connect();
  dial.FailStatus(dial.LastDialHandle(), true);
  loop.Advance(3000);
  EXPECT_EQ(engine.connection(), dial.LastDialHandle());
  EXPECT_TRUE(StatusTimerRunning());
  EXPECT_TRUE(std::find(log.begin(), log.end(), "WM_LINE_DOWN") == log.end());
}

TEST_F(EngineTest, CounterTexts) {
  struct Case {
    std::uint32_t sent, received, durationMs;
    const char* time;
    const char* total;
  };
  const Case cases[] = {
      {0, 0, 0, "00:00:00", "0 Bytes"},
      {999, 0, 999, "00:00:00", "999 Bytes"},
      {600, 400, 59999, "00:00:59", "1,000 Bytes"},
      {1000000, 234567, 3600000, "01:00:00", "1,234,567 Bytes"},
      {1, 1, 360000000, "100:00:00", "2 Bytes"},
      // The total is a 32-bit sum and wraps; the counters themselves do not.
      {4294967295u, 2, 1000, "00:00:01", "1 Bytes"},
      {4294967295u, 4294967295u, 4294967295u, "1193:02:47", "4,294,967,294 Bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    history.records.clear();
    const ConnHandle handle = DialUp();
    dial.SetStatistics(handle, c.sent, c.received, c.durationMs);
    loop.Advance(1000);
    EXPECT_EQ(controls.connectTime, c.time);
    EXPECT_EQ(controls.byteTotal, c.total);
    engine.OnDisconnectButton();
    ASSERT_EQ(history.records.size(), 1u);
    if (c.sent != 0 && c.received != 0 && c.durationMs >= 1000) {
      EXPECT_EQ(history.records[0],
                (Record{"Lumo.NET", c.durationMs / 1000, c.time, c.sent, c.received, true}));
    }
  }
}

TEST_F(EngineTest, FillFromSnapshotTakesTheZeroCountersOnly) {
  const StatsSnapshot snapshot{"00:01:40", 100, 11, 22};
  struct Case {
    std::uint32_t seconds;
    std::uint64_t sent, received;
    std::uint32_t wantSeconds;
    const char* wantText;
    std::uint64_t wantSent, wantReceived;
    bool snapshotKept;
  };
  const Case cases[] = {
      {5, 6, 7, 5, "shown", 6, 7, true},         {0, 6, 7, 100, "00:01:40", 6, 7, false},
      {5, 0, 7, 5, "shown", 11, 7, false},       {5, 6, 0, 5, "shown", 6, 22, false},
      {0, 0, 0, 100, "00:01:40", 11, 22, false},
  };
  for (const Case& c : cases) {
    ConnectState& s = engine.StateForTests();
    s.connectSeconds = c.seconds;
    s.connectTimeText = "shown";
    s.bytesSent = c.sent;
    s.bytesReceived = c.received;
    s.snapshot = snapshot;
    engine.FillFromSnapshot();
    EXPECT_EQ(s.connectSeconds, c.wantSeconds);
    EXPECT_EQ(s.connectTimeText, c.wantText);
    EXPECT_EQ(s.bytesSent, c.wantSent);
    EXPECT_EQ(s.bytesReceived, c.wantReceived);
    EXPECT_EQ(s.snapshot, c.snapshotKept ? snapshot : StatsSnapshot{});
  }
}

TEST_F(EngineTest, SnapshotFillsTheZeroCountersOfItsOwnConnectionOnly) {
  // The last reading shows no received bytes; an earlier one did.
  ConnHandle handle = DialUp();
  dial.SetStatistics(handle, 1000, 2000, 60000);
  loop.Advance(1000);
  dial.SetStatistics(handle, 1500, 0, 61000);
  loop.Advance(1000);
  EXPECT_EQ(engine.state().snapshot, (StatsSnapshot{"00:01:00", 60, 1000, 2000}));
  PlugCard(false);
  loop.SendMessage(mainWindow, {WM_LINE_DOWN, 0, 0, {}});
  EXPECT_EQ(history.records.back(), (Record{"Lumo.NET", 61, "00:01:01", 1500, 2000, true}));
  EXPECT_EQ(engine.state().snapshot, StatsSnapshot{});

  // A connection that ends with every counter read leaves its snapshot
  // behind only until the reset: the next connection, which ends before any
  // reading succeeded, is recorded empty rather than with the old values.
  PlugCard(true);
  handle = DialUp();
  dial.SetStatistics(handle, 7000, 8000, 90000);
  loop.Advance(1000);
  engine.OnDisconnectButton();
  EXPECT_EQ(history.records.back(), (Record{"Lumo.NET", 90, "00:01:30", 7000, 8000, true}));

  handle = DialUp();
  dial.FailStatistics(handle, true);
  loop.Advance(1000);
  engine.OnDisconnectButton();
  EXPECT_EQ(history.records.back(), (Record{"", 0, "", 0, 0, true}));
  EXPECT_EQ(history.records.size(), 3u);
}

TEST_F(EngineTest, SetConnectButtons) {
  struct Case {
    bool enable;
    const char* comboText;
    bool connection;
    bool disconnectEnabled;
  };
  const Case cases[] = {
      {true, "Lumo.NET", false, false}, {false, "Lumo.NET", false, false},
      {false, "Lumo.NET", true, true},  {true, "Lumo.NET", true, true},
      {false, "", true, false},
  };
  for (const Case& c : cases) {
    controls = FakeConnectControls();
    controls.comboText = c.comboText;
    engine.StateForTests().connection = c.connection ? 0x77 : 0;
    engine.SetConnectButtons(c.enable);
    EXPECT_EQ(controls.connectEnabled, c.enable);
    EXPECT_EQ(controls.disconnectEnabled, c.disconnectEnabled);
    EXPECT_EQ(controls.focus, c.disconnectEnabled ? "disconnect" : "connect");
    EXPECT_EQ(controls.disconnectCurrent, c.disconnectEnabled);
  }
  engine.StateForTests().connection = 0;

  // The card is present while its modem is listed.
  EXPECT_TRUE(engine.IsCardPresent());
  PlugCard(false);
  EXPECT_FALSE(engine.IsCardPresent());
  devices.devices = {{"modem", "Generic Modem", ""}};
  EXPECT_FALSE(engine.IsCardPresent());
}

}  // namespace
}  // namespace vireo::connect::test_support
