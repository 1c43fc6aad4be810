#include "utility/connect/connection_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/connect/connect_test_support.h"

namespace vireo::connect::test_support {
namespace {

class WatchTest : public EngineTest {
 protected:
  WatchTest() { loop.SetTimer(mainWindow, kWatchTimer, 1000); }

  // Watch ticks one by one, for tests where a fault would make the timer
  // fire without end.
  void Ticks(int count) {
    loop.KillTimer(mainWindow, kWatchTimer);
    for (int i = 0; i < count; ++i) {
      watch.OnTick(consoleAttached);
      loop.RunPending();
    }
  }
};

TEST_F(WatchTest, AdoptsAConnectionOverTheCardAndRecordsItWhenItEnds) {
  // Another program's connections: one over another modem, then one over
  // the card (type and name compared without regard to case).
  dial.AddConnection("Elsewhere", "modem", "Generic Modem");
  const ConnHandle handle = dial.AddConnection("Work", "MODEM", "lumo vireo Modem (vireomdm0)");
  dial.SetStatistics(handle, 1000, 2345, 42000);

  loop.Advance(1000);
  EXPECT_EQ(engine.connection(), handle);
  EXPECT_EQ(engine.state().connectedProfile, "Work");
  EXPECT_EQ(controls.items, std::vector<std::string>{"Work"});
  EXPECT_EQ(controls.comboText, "Work");
  EXPECT_FALSE(engine.state().recordDone);
  EXPECT_TRUE(StatusTimerRunning());
  ExpectBusyControls();
  EXPECT_FALSE(controls.comboEnabled);
  // The counters were read at once, not a second later.
  EXPECT_EQ(controls.connectTime, "00:00:42");
  EXPECT_EQ(controls.byteTotal, "3,345 Bytes");
  EXPECT_TRUE(dial.Dials().empty());

  // Later ticks find the same connection and change nothing.
  dial.SetStatistics(handle, 1500, 2500, 50000);
  loop.Advance(3000);
  EXPECT_EQ(engine.connection(), handle);
  EXPECT_EQ(controls.connectTime, "00:00:50");

  // The other program hangs up; the status timer ends and records it.
  dial.SetState(handle, RASCS_Disconnected);
  loop.Advance(1000);
  EXPECT_EQ(history.records, (std::vector<Record>{{"Work", 50, "00:00:50", 1500, 2500, true}}));
  EXPECT_TRUE(dial.HangUps().empty());
  EXPECT_TRUE(IsIdle());
  loop.Advance(5000);
  EXPECT_EQ(history.records.size(), 1u);
  EXPECT_EQ(engine.connection(), 0u);
}

TEST_F(WatchTest, NeverAdoptsWhatIsNotOverTheCard) {
  struct Case {
    const char* name;
    const char* type;
    const char* device;
    bool attached;
    bool enumerationFails;
  };
  const Case cases[] = {
      {"another modem", "modem", "Generic Modem", true, false},
      {"the card's name on another device type", "isdn", kCardModem, true, false},
      {"a name shorter than the card's prefix", "modem", "Lumo Vire", true, false},
      {"the prefix not at the start", "modem", "My Lumo Vireo Modem", true, false},
      {"the enumeration fails", "modem", kCardModem, true, true},
      {"the session is not attached to the console", "modem", kCardModem, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConnHandle handle = dial.AddConnection("Outside", c.type, c.device);
    dial.FailEnumeration(c.enumerationFails);
    consoleAttached = c.attached;

    loop.Advance(3000);
    EXPECT_EQ(engine.connection(), 0u);
    EXPECT_TRUE(IsIdle());
    EXPECT_EQ(controls.items, std::vector<std::string>{"Lumo.NET"});

    dial.SetState(handle, RASCS_Disconnected);  // gone for the next case
    dial.FailEnumeration(false);
  }
  EXPECT_TRUE(history.records.empty());
}

TEST_F(WatchTest, OwnDialIsNotTakenForAnOutsideConnection) {
  engine.Connect();
  const ConnHandle handle = dial.LastDialHandle();
  loop.Advance(3000);
  EXPECT_EQ(engine.connection(), handle);
  EXPECT_TRUE(engine.state().recordDone);  // still dialling: nothing due
  EXPECT_EQ(dial.Dials().size(), 1u);
  engine.OnDisconnectButton();
  EXPECT_TRUE(history.records.empty());
}

TEST_F(WatchTest, ConnectTakesAnExistingConnectionOverTheCardInsteadOfDialling) {
  loop.KillTimer(mainWindow, kWatchTimer);
  const ConnHandle handle = dial.AddConnection("Work", "modem", kCardModem);
  engine.Connect();
  EXPECT_TRUE(dial.Dials().empty());
  EXPECT_EQ(engine.connection(), handle);
  EXPECT_EQ(controls.comboText, "Work");
  EXPECT_FALSE(engine.state().recordDone);
  EXPECT_TRUE(StatusTimerRunning());
  ExpectBusyControls();
  EXPECT_TRUE(controls.comboEnabled);  // this path leaves the combo box alone

  dial.SetStatistics(handle, 5, 6, 7000);
  engine.OnDisconnectButton();
  EXPECT_EQ(dial.HangUps(), std::vector<ConnHandle>{handle});
  EXPECT_EQ(history.records, (std::vector<Record>{{"Work", 7, "00:00:07", 5, 6, true}}));
}

// A connection the engine has ended is not taken again while the service
// still lists it: that would record it twice.
TEST_F(WatchTest, EndedConnectionIsNotAdoptedAgain) {
  dial.KeepListedAfterHangUp(true);
  const ConnHandle handle = DialUp();
  dial.SetStatistics(handle, 10, 20, 3000);
  loop.Advance(1000);
  engine.OnDisconnectButton();
  ASSERT_EQ(history.records.size(), 1u);

  Ticks(3);
  EXPECT_EQ(engine.connection(), 0u);
  EXPECT_TRUE(IsIdle());
  EXPECT_EQ(history.records.size(), 1u);

  // Another connection over the card is still taken.
  const ConnHandle outside = dial.AddConnection("Work", "modem", kCardModem);
  Ticks(1);
  EXPECT_EQ(engine.connection(), outside);
}

TEST_F(WatchTest, ConnectionFoundDownAtAdoptionIsEndedAtOnce) {
  const ConnHandle handle = dial.AddConnection("Work", "modem", kCardModem);
  dial.FailStatus(handle, true);
  Ticks(1);
  EXPECT_EQ(history.records.size(), 1u);
  // Still listed, but ended: not taken again.
  Ticks(3);
  EXPECT_EQ(history.records.size(), 1u);
  EXPECT_TRUE(IsIdle());  // no status timer left running
  ExpectIdleControls();
}

}  // namespace
}  // namespace vireo::connect::test_support
