// The engine's test bench: the engine in virtual time with a scripted dial-up
// service, a real profile store over a phonebook in a scratch directory, the
// Connect page's controls as plain values, and two windows standing in for
// the main window and the Connect page. Everything the windows and the boxes
// see goes into one log, in order.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/language.h"
#include "platform/dialup/devices.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/testing/bounded_wait.h"
#include "platform/testing/device_list.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/connect/connection_watch.h"
#include "utility/connect/dial_engine.h"
#include "utility/connect/fake_connect_controls.h"
#include "utility/connect/fake_dial_service.h"
#include "utility/profiles/profile_store.h"

namespace vireo::connect::test_support {

using namespace platform::dialup;
using platform::Message;

inline constexpr char kCardModem[] = "Lumo Vireo Modem (vireomdm0)";
inline constexpr unsigned kWatchTimer = 2;  // the main window's connection watch

struct Record {
  std::string profile;
  std::uint32_t seconds = 0;
  std::string timeText;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  bool connectionPresent = false;
  friend bool operator==(const Record&, const Record&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{" << r.profile << ", " << r.seconds << ", " << r.timeText << ", " << r.sent
               << ", " << r.received << ", " << r.connectionPresent << "}";
  }
};

class RecordingHistory : public HistoryWriter {
 public:
  explicit RecordingHistory(std::vector<std::string>& log) : log_(log) {}
  std::vector<Record> records;
  void AppendHistoryRecord(const std::string& profile, std::uint32_t seconds,
                           const std::string& timeText, std::uint64_t sent, std::uint64_t received,
                           bool present) override {
    log_.push_back("record");
    records.push_back({profile, seconds, timeText, sent, received, present});
  }

 private:
  std::vector<std::string>& log_;
};

// Boxes are shown on the window thread only; each one is logged.
class LoggingBoxes : public MessageBoxService {
 public:
  explicit LoggingBoxes(std::vector<std::string>& log) : log_(log) {}
  RecordingMessageBox recorded;
  int ShowMessage(WindowId owner, const std::string& text, const std::string& caption,
                  unsigned style) override {
    EXPECT_TRUE(std::this_thread::get_id() == windowThread_) << "box shown off the window thread";
    log_.push_back("box " + text);
    return recorded.ShowMessage(owner, text, caption, style);
  }
  const std::vector<RecordingMessageBox::Call>& calls() const { return recorded.calls; }

 private:
  std::vector<std::string>& log_;
  std::thread::id windowThread_ = std::this_thread::get_id();
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    SetLanguage(kLanguageEnglish);
    registry.CreateKey(kSettingsKey);
    PlugCard(true);
    MakeProfile("Lumo.NET", "lumo", "secret");
    MakeProfile("Office", "me", "pw");
    mainWindow = loop.Register([this](Message& m) -> std::intptr_t {
      if (m.id == platform::WM_TIMER && m.wParam == kWatchTimer) {
        watch.OnTick(consoleAttached);
        return 0;
      }
      log.push_back(MessageName(m.id));
      engine.HandleMainWindowMessage(m);
      return 0;
    });
    pageWindow = loop.Register([this](Message& m) -> std::intptr_t {
      if (m.id == WM_DIAL_ERROR_NOTICE) log.push_back("notice");
      engine.HandlePageMessage(m);
      return 0;
    });
    engine.AttachWindows(mainWindow, pageWindow);
    ShowProfile("Lumo.NET");
  }
  ~EngineTest() override {
    // Notifier threads wait for the window thread; let them finish first.
    EXPECT_TRUE(loop.PumpUntil([&] { return dial.NotifiersIdle(); }));
    dial.JoinNotifiers();
  }

  static std::string MessageName(unsigned id) {
    switch (id) {
      case WM_DIAL_FAILED:
        return "WM_DIAL_FAILED";
      case WM_DIAL_CONNECTED:
        return "WM_DIAL_CONNECTED";
      case WM_LINE_DOWN:
        return "WM_LINE_DOWN";
      default:
        return "message " + std::to_string(id);
    }
  }

  void MakeProfile(const std::string& name, const std::string& user, const std::string& pw) {
    std::optional<RasEntry> entry = store.NewProfileEntry();
    ASSERT_TRUE(entry);
    entry->szDeviceName = "Some Modem";
    ASSERT_EQ(book.SetEntryProperties("", name, *entry, entry->dwSize), ERROR_SUCCESS);
    ASSERT_EQ(book.SetEntryDialParams("", {kRasDialParamsSize, name, user, pw}, false),
              ERROR_SUCCESS);
  }
  RasEntry StoredEntry(const std::string& name) {
    RasEntry entry;
    entry.dwSize = kRasEntrySize;
    uint32_t size = kRasEntrySize;
    EXPECT_EQ(book.GetEntryProperties("", name, &entry, &size), ERROR_SUCCESS);
    return entry;
  }
  // The page as it stands after activation: the profile as the only item.
  void ShowProfile(const std::string& name) {
    controls.items = {name};
    controls.comboText = name;
    controls.selected = 0;
  }
  void PlugCard(bool present) {
    devices.devices.clear();
    if (present) devices.devices.push_back({"modem", kCardModem, "/dev/null"});
  }

  bool StatusTimerRunning() const { return loop.IsTimerRunning(pageWindow, STATUS_TIMER); }
  bool IsIdle() const {
    return engine.connection() == 0 && !StatusTimerRunning() && engine.state().recordDone &&
           engine.lastDialState() == RASCS_Disconnected && !engine.userHangUp();
  }
  // The page after a reset with a profile shown.
  void ExpectIdleControls() {
    EXPECT_TRUE(controls.connectEnabled);
    EXPECT_FALSE(controls.disconnectEnabled);
    EXPECT_EQ(controls.focus, "connect");
    EXPECT_TRUE(controls.comboEnabled);
    EXPECT_EQ(controls.connectTime, "00:00:00");
    EXPECT_EQ(controls.byteTotal, "0 Bytes");
    EXPECT_EQ(controls.selected, controls.FindComboItem(controls.comboText));
  }
  // While dialling or connected.
  void ExpectBusyControls() {
    EXPECT_FALSE(controls.connectEnabled);
    EXPECT_TRUE(controls.disconnectEnabled);
    EXPECT_EQ(controls.focus, "disconnect");
    EXPECT_TRUE(controls.disconnectCurrent);
  }

  // Connect and let the service report the line up from its own thread.
  ConnHandle DialUp() {
    engine.Connect();
    const ConnHandle handle = dial.LastDialHandle();
    EXPECT_NE(handle, 0u);
    dial.NotifyOnThread(handle, {{RASCS_OpenPort, 0},
                                 {RASCS_ConnectDevice, 0},
                                 {RASCS_Authenticate, 0},
                                 {RASCS_Connected, 0}});
    EXPECT_TRUE(loop.PumpUntil([&] { return dial.NotifiersIdle(); }));
    EXPECT_EQ(engine.lastDialState(), RASCS_Connected);
    EXPECT_FALSE(engine.state().recordDone);
    return handle;
  }
  // Waits, without delivering anything, until `count` messages from other
  // threads wait for the window thread.
  bool WaitQueued(std::size_t count) {
    return platform::test_support::Eventually([&] { return loop.QueuedCount() >= count; });
  }

  std::vector<std::string> log;
  platform::VirtualMessageLoop loop;
  platform::test_support::TempDir dir;
  DeviceList devices;
  FilePhonebook book{dir / "vireo", devices};
  platform::MemoryRegistry registry;
  LoggingBoxes boxes{log};
  profiles::ProfileStore store{book, registry, boxes, book.Path()};
  FakeDialService dial;
  FakeConnectControls controls;
  RecordingHistory history{log};
  DialEngine engine{loop, dial, book, store, boxes, history, controls};
  ConnectionWatch watch{engine};
  bool consoleAttached = true;
  platform::WindowHandle mainWindow = 0;
  platform::WindowHandle pageWindow = 0;
};

}  // namespace vireo::connect::test_support
