// The main window as the user and the system drive it: the real
// CQUILL_PropertySheet with its real Connect page, offscreen and in virtual
// time, over a scripted card (FakeCardPorts), a scripted dial-up service, a
// phonebook and history files in a scratch directory. Everything is reached
// by id: the sheet's buttons, the notification-area menu's commands, and the
// notices as the messages the platform layer delivers.
#include "utility/app/window/main_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/text_table.h"
#include "platform/dialup/devices.h"
#include "platform/ini_file.h"
#include "platform/linux/device_watcher.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/posix_shell.h"
#include "platform/qt/controls.h"
#include "platform/qt/dialog.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/session/session_notices.h"
#include "platform/testing/device_list.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/recording_url_opener.h"
#include "platform/testing/test_temp_dir.h"
#include "platform/testing/virtual_message_loop.h"
#include "resources/status_images.h"
#include "utility/app/app_settings.h"
#include "utility/connect/fake_dial_service.h"
#include "utility/connect/window/connect_page.h"
#include "utility/device/fake_card_ports.h"
#include "utility/device/signal_image.h"
#include "utility/history/history_log.h"
#include "utility/history/window/history_page.h"
#include "utility/pages/tool_page_model.h"
#include "utility/pages/window/tool_page.h"
#include "utility/profiles/profile_store.h"
#include "utility/update/window/update_page.h"

namespace vireo::app {
namespace {

using namespace platform::dialup;
using connect::FakeDialService;
using device::testing::FakeCardPorts;
using platform::RegValue;

constexpr char kCardModem[] = "Lumo Vireo Modem (vireomdm0)";
constexpr unsigned kWatchTimer = 2;
constexpr char kProgramPath[] = "/opt/vireo/bin/VireoUtility";

// One QApplication for the test program (widgets need it; the start-up
// tests of this folder do not mind it).
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new ui::test_support::QtApplicationEnvironment(
        [] { qputenv("VIREO_TRAY", ""); },  // each test says whether a notification area exists
        [] { QApplication::setQuitOnLastWindowClosed(false); }));

class CountingSessionNotices : public session::SessionNotices {
 public:
  explicit CountingSessionNotices(int& unregistered) : unregistered_(unregistered) {}
  void UnregisterSessionNotices() override { ++unregistered_; }
  bool HoldsSleepLock() const override { return false; }

 private:
  int& unregistered_;
};

// The world a test starts in; the defaults are an English user with the
// carrier profile as default and the card plugged in.
struct BenchOptions {
  int language = kLanguageEnglish;
  bool card = true;
  std::vector<std::string> profiles = {"Lumo.NET"};
  std::optional<std::string> connectEntry = "Lumo.NET";
  std::optional<uint32_t> minStart;
  bool trayExists = true;

  BenchOptions& Language(int value) {
    language = value;
    return *this;
  }
  BenchOptions& Card(bool value) {
    card = value;
    return *this;
  }
  BenchOptions& Profiles(std::vector<std::string> names, std::optional<std::string> entry) {
    profiles = std::move(names);
    connectEntry = std::move(entry);
    return *this;
  }
  BenchOptions& MinStart(std::optional<uint32_t> value) {
    minStart = value;
    return *this;
  }
  BenchOptions& TrayExists(bool value) {
    trayExists = value;
    return *this;
  }
};

// The main window and everything it works through.
class Bench {
 public:
  explicit Bench(BenchOptions options = {}) : options_(options) {
    SetLanguage(options.language);
    registry.CreateKey(kSettingsKey);
    if (options.connectEntry) {
      registry.WriteValue(kSettingsKey, "CONNECT_ENTRY", RegValue::String(*options.connectEntry));
    }
    if (options.minStart) {
      registry.WriteValue(kSettingsKey, "MIN_START", RegValue::Dword(*options.minStart));
    }
    std::filesystem::create_directories(dir / "log");
    for (const std::string& name : options.profiles) MakeProfile(name);
    ports.AnswerEverything("3,0,1");
    PlugCard(options.card);
  }
  ~Bench() {
    EXPECT_TRUE(loop.PumpUntil([&] { return dial.NotifiersIdle(); }));
    sheet.reset();
    dial.JoinNotifiers();
    SetLanguage(kLanguageJapanese);
  }

  // Builds the window (not shown yet).
  CQUILL_PropertySheet& Make() {
    sheet = std::make_unique<CQUILL_PropertySheet>(
        loop, LookupText(0),
        MainWindowServices{
            .registry = registry,
            .ports = ports,
            .dial = dial,
            .phonebook = book,
            .profiles = store,
            .boxes = boxes,
            .history = history,
            .isUserRecorded = [this] { return isUserRecorded ? isUserRecorded() : true; },
            .recordUser = [this] { return recordUser ? recordUser() : false; },
            .registerSessionNotices =
                [this](platform::WindowHandle window) {
                  EXPECT_EQ(window, sheet->handle());
                  ++sessionRegistrations;
                  return std::make_unique<CountingSessionNotices>(sessionUnregistrations);
                },
            .endRequested = [this] { return endRequested; },
            .programPath = kProgramPath,
            .urlOpener = &urls,
            .shell = shell,
        });
    sheet->Tray().SetExistsOverride(options_.trayExists);
    return *sheet;
  }
  // Builds and shows it, as the start of the modal run does.
  CQUILL_PropertySheet& Show() {
    Make().ShowWindow();
    loop.RunPending();
    return *sheet;
  }

  void MakeProfile(const std::string& name) {
    std::optional<RasEntry> entry = store.NewProfileEntry();
    ASSERT_TRUE(entry);
    entry->szDeviceName = kCardModem;
    ASSERT_EQ(book.SetEntryProperties("", name, *entry, entry->dwSize), ERROR_SUCCESS);
    ASSERT_EQ(book.SetEntryDialParams("", {kRasDialParamsSize, name, "user", "pw"}, false),
              ERROR_SUCCESS);
  }
  // The whole card: its ports and its modem in the dial-up devices.
  void PlugCard(bool present) {
    ports.PlugCard(present);
    devices.devices.clear();
    if (present) devices.devices.push_back({"modem", kCardModem, "/dev/null"});
  }

  // A connection over the card made by another program, taken over by the
  // connection watch.
  ConnHandle AdoptConnection(const std::string& entry = "Lumo.NET") {
    const ConnHandle handle = dial.AddConnection(entry, "modem", kCardModem);
    dial.SetStatistics(handle, 1200, 3400, 65000);
    EXPECT_TRUE(loop.AdvanceUntil([&] { return Engine().connection() == handle; }, 2000));
    EXPECT_FALSE(Engine().state().recordDone);
    return handle;
  }

  connect::DialEngine& Engine() { return sheet->ConnectPage().engine(); }

  std::intptr_t Send(unsigned id, std::uintptr_t wParam = 0) {
    return loop.SendMessage(sheet->handle(), {id, wParam, 0, {}});
  }
  void Post(unsigned id, std::uintptr_t wParam = 0) {
    loop.PostMessage(sheet->handle(), {id, wParam, 0, {}});
    loop.RunPending();
  }

  // The notification-area menu, as the user opens it and picks an item.
  void OpenMenu() { emit sheet->Tray().Menu().aboutToShow(); }
  platform::TrayMenuItem MenuItem(unsigned command) {
    for (const platform::TrayMenuItem& item : sheet->Tray().State().menu) {
      if (item.command == command) return item;
    }
    ADD_FAILURE() << "no menu item " << command;
    return {};
  }
  void Choose(unsigned command) {
    for (QAction* action : sheet->Tray().Menu().actions()) {
      if (action->objectName() == QString::number(command)) action->trigger();
    }
    loop.RunPending();
  }
  void DoubleClickTray() { emit sheet->Tray().Native().activated(QSystemTrayIcon::DoubleClick); }

  // Runs the window modally; `act` runs once its loop is going. Returns the
  // run's end code.
  int RunWith(std::function<void()> act) {
    QTimer::singleShot(0, sheet.get(), [this, act = std::move(act)] {
      act();
      if (sheet->InModalRun()) sheet->EndDialog(42);
    });
    return sheet->RunModal();
  }

  bool CardTimersRunning() {
    const platform::WindowHandle w = sheet->handle();
    return loop.IsTimerRunning(w, 0) && loop.IsTimerRunning(w, 1) &&
           loop.IsTimerRunning(w, kWatchTimer);
  }
  bool NoCardTimerRunning() {
    const platform::WindowHandle w = sheet->handle();
    return !loop.IsTimerRunning(w, 0) && !loop.IsTimerRunning(w, 1) &&
           !loop.IsTimerRunning(w, kWatchTimer);
  }
  bool PortsClosed() {
    return ports.Handle(PortKind::Modem) == kInvalidPort &&
           ports.Handle(PortKind::Diag) == kInvalidPort && ports.OpenFlags() == 0;
  }
  std::vector<HistoryRecord> Records() {
    LoadedHistory loaded = history.LoadHistory(0);
    std::vector<HistoryRecord> records = loaded.records;
    // The views point into `loaded`; keep its texts alive with the test.
    kept_.push_back(std::move(loaded));
    return records;
  }

  platform::VirtualMessageLoop loop;
  platform::test_support::TempDir dir;
  DeviceList devices;
  FilePhonebook book{dir / "vireo", devices};
  platform::MemoryRegistry registry;
  RecordingMessageBox boxes;
  profiles::ProfileStore store{book, registry, boxes, book.Path()};
  FakeDialService dial;
  FakeCardPorts ports{&loop};
  platform::PosixFileSystem files;
  platform::RecordingUrlOpener urls;
  HistoryLog history{files, boxes, [this] { return loop.Now(); }, dir / "log"};
  std::function<bool()> isUserRecorded;
  std::function<bool()> recordUser;
  bool endRequested = false;
  platform::Shell* shell = nullptr;  // the system's own when not set
  int sessionRegistrations = 0;
  int sessionUnregistrations = 0;
  std::unique_ptr<CQUILL_PropertySheet> sheet;

 private:
  BenchOptions options_;
  std::vector<LoadedHistory> kept_;
};

std::string English(int key) { return LookupText(key, kLanguageEnglish); }

TEST(MainWindowTest, FirstStartRecordsTheUserAndCreatesTheCarrierProfile) {
  Bench bench(BenchOptions().Profiles({}, std::nullopt));
  // The program's directory with VireoMng beside it, and the user "alice".
  namespace fs = std::filesystem;
  const fs::path bin = bench.dir / "bin";
  fs::create_directories(bin);
  fs::copy_file(VIREO_MNG_PATH, bin / "VireoMng");
  fs::permissions(bin / "VireoMng", fs::perms::owner_all);
  platform::PosixShellOptions shellOptions;
  shellOptions.programPath = (bin / "VireoUtility").string();
  shellOptions.userName = "alice";
  platform::PosixShell shell(shellOptions);
  AppContext context{bench.registry, shell};
  int recordRuns = 0;
  bench.isUserRecorded = [&] { return IsUserRecorded(context); };
  bench.recordUser = [&] {
    ++recordRuns;
    return RecordUser(context);
  };

  CQUILL_PropertySheet& sheet = bench.Show();
  EXPECT_EQ(recordRuns, 1);
  EXPECT_TRUE(IsUserRecorded(context));
  const platform::IniFile ini(BookkeepingPath(context));
  EXPECT_EQ(ini.GetString("BOOT", "USER0", ""), "alice");
  const auto profiles = bench.store.EnumProfiles();
  ASSERT_TRUE(profiles);
  EXPECT_EQ(*profiles, std::vector<std::string>{"Lumo.NET"});
  EXPECT_EQ(sheet.ConnectPage().ControlText(1000), "Lumo.NET");
  std::string stored;
  bench.store.ReadDefaultProfileName(stored);
  EXPECT_EQ(stored, "Lumo.NET");

  // The window as it is built and first shown.
  EXPECT_EQ(sheet.windowTitle().toStdString(), "Vireo Utility");
  ASSERT_EQ(sheet.PageCount(), 6);
  const std::vector<int> titles = {1, 17, 46, 62, 76, 81};
  for (int tab = 0; tab < 6; ++tab) EXPECT_EQ(sheet.PageTitle(tab), English(titles[tab]));
  EXPECT_EQ(sheet.ActiveIndex(), kConnectTab);
  EXPECT_EQ(sheet.minimumSize(), QSize(587, 546));
  EXPECT_FALSE(sheet.windowIcon().isNull());
  const platform::TrayState tray = sheet.Tray().State();
  EXPECT_TRUE(tray.added);
  EXPECT_EQ(tray.icon, 152);
  EXPECT_EQ(tray.tip, "Vireo Utility");
  EXPECT_EQ(bench.sessionRegistrations, 1);
  EXPECT_TRUE(bench.CardTimersRunning());

  // The next start of the same user runs nothing.
  bench.sheet.reset();
  bench.Show();
  EXPECT_EQ(recordRuns, 1);
  EXPECT_EQ(ini.GetInt("BOOT", "USERNUM", 0), 1);
}

TEST(MainWindowTest, LooksTheSameInBothLanguagesBeforeAndAfterTheCardAnswers) {
  const std::string dir = ui::test_support::ScreenshotPath("screenshots");
  QDir().mkpath(QString::fromStdString(dir));
  struct Case {
    int language;
    const char* name;
    int noCardImage;
    int noCardIcon;
  };
  for (const Case& c :
       {Case{kLanguageJapanese, "ja", 154, 151}, Case{kLanguageEnglish, "en", 153, 152}}) {
    SCOPED_TRACE(c.name);
    Bench bench(BenchOptions().Language(c.language));
    CQUILL_PropertySheet& sheet = bench.Make();
    EXPECT_EQ(sheet.StatusImageId(), c.noCardImage);
    bench.sheet->ShowWindow();
    EXPECT_EQ(sheet.Tray().State().icon, c.noCardIcon);
    EXPECT_EQ(sheet.windowTitle().toStdString(), LookupText(0, c.language));
    EXPECT_EQ(sheet.PageTitle(kUpdateTab), LookupText(81, c.language));
    EXPECT_EQ(sheet.ControlText(ui::kSheetCancel), LookupText(31, c.language));
    EXPECT_EQ(sheet.ControlText(ui::kSheetApply), LookupText(32, c.language));

    // The card's first signal reply: three bars of family A, on the page
    // and in the notification area.
    const device::SignalPicture bars = *device::ParseSignalLine("3,0,1", c.language);
    ASSERT_TRUE(bench.loop.AdvanceUntil([&] { return sheet.StatusImageId() == bars.image; }, 5000));
    EXPECT_EQ(sheet.Tray().State().icon, bars.icon);
    EXPECT_EQ(sheet.ConnectPage().StatusImage().toImage().convertToFormat(QImage::Format_RGB888),
              resources::StatusBitmap(bars.image));
    EXPECT_TRUE(
        sheet.grab().save(QString::fromStdString(dir + "/main_window_connect_" + c.name + ".png")));

    // Another page draws the same picture.
    sheet.SetActivePage(kHistoryTab);
    EXPECT_EQ(sheet.ActivePage()->StatusImage().toImage().convertToFormat(QImage::Format_RGB888),
              resources::StatusBitmap(bars.image));
    EXPECT_TRUE(
        sheet.grab().save(QString::fromStdString(dir + "/main_window_history_" + c.name + ".png")));
  }
}

TEST(MainWindowTest, TrayMenuIsRelabelledAndEnabledByProfileCardAndConnection) {
  struct Case {
    const char* name;
    BenchOptions options;
    bool connected;
    bool connectEnabled;
    bool disconnectEnabled;
  };
  const Case cases[] = {
      {"no default profile, card present", BenchOptions().Profiles({}, std::nullopt), false, false,
       false},
      {"profile, no card", BenchOptions().Card(false), false, false, false},
      {"profile and card", {}, false, true, false},
      {"connected", {}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(c.options);
    bench.Show();
    if (c.connected) bench.AdoptConnection();
    bench.OpenMenu();
    const std::vector<platform::TrayMenuItem> expected = {
        {kMenuConnect, "Connection", c.connectEnabled},
        {0, "", true},
        {kMenuDisconnect, "Disconnection", c.disconnectEnabled},
        {0, "", true},
        {kMenuShow, "Disp", true},
        {0, "", true},
        {kMenuEnd, "End", true},
    };
    EXPECT_EQ(bench.sheet->Tray().State().menu, expected);
  }
}

TEST(MainWindowTest, TrayConnectDialsTheDefaultProfileAndDisconnectRecordsIt) {
  Bench bench(BenchOptions().Profiles({"Office", "Lumo.NET"}, "Lumo.NET"));
  bench.Show();
  bench.OpenMenu();
  bench.Choose(kMenuConnect);
  ASSERT_EQ(bench.dial.Dials().size(), 1u);
  EXPECT_EQ(bench.dial.Dials()[0].params.szEntryName, "Lumo.NET");
  EXPECT_FALSE(bench.MenuItem(kMenuConnect).enabled);
  EXPECT_TRUE(bench.MenuItem(kMenuDisconnect).enabled);

  const ConnHandle handle = bench.dial.LastDialHandle();
  bench.dial.NotifyOnThread(handle, {{RASCS_OpenPort, 0}, {RASCS_Connected, 0}});
  ASSERT_TRUE(bench.loop.PumpUntil([&] { return bench.dial.NotifiersIdle(); }));
  EXPECT_FALSE(bench.Engine().state().recordDone);
  bench.dial.SetStatistics(handle, 10, 20, 3000);
  bench.loop.Advance(1000);

  bench.OpenMenu();
  bench.Choose(kMenuDisconnect);
  EXPECT_EQ(bench.dial.HangUps(), std::vector<ConnHandle>{handle});
  EXPECT_FALSE(bench.Engine().HasConnection());
  const std::vector<HistoryRecord> records = bench.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].profile, "Lumo.NET");
  EXPECT_TRUE(bench.MenuItem(kMenuConnect).enabled);
  EXPECT_FALSE(bench.MenuItem(kMenuDisconnect).enabled);
}

TEST(MainWindowTest, AnEndedConnectionShowsOnTheHistoryPageWhenItIsNextShown) {
  // UTC, so the virtual clock's start is the first second of a January.
  const std::optional<std::string> savedTz =
      getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
  setenv("TZ", "UTC0", 1);
  tzset();
  {
    Bench bench;
    CQUILL_PropertySheet& sheet = bench.Show();
    const ConnHandle handle = bench.AdoptConnection();  // 1200 sent, 3400 received, 65 s
    sheet.SetActivePage(kHistoryTab);
    history::CQUILL_View_History& page = sheet.HistoryPage();
    EXPECT_EQ(page.Model().RowCount(), 0u);

    bench.OpenMenu();
    bench.Choose(kMenuDisconnect);
    EXPECT_EQ(bench.dial.HangUps(), std::vector<ConnHandle>{handle});
    EXPECT_EQ(page.Model().RowCount(), 0u) << "not before the page is shown again";

    sheet.SetActivePage(kConnectTab);
    sheet.SetActivePage(kHistoryTab);
    ASSERT_EQ(page.Model().RowCount(), 1u);
    EXPECT_EQ(page.Model().CellText(0, history::kProfileColumn), "Lumo.NET");
    EXPECT_EQ(page.Model().CellText(0, history::kConnectTimeColumn), "00:01:05");
    EXPECT_EQ(page.Model().CellText(0, history::kSentColumn), "1,200");
    EXPECT_EQ(page.Model().CellText(0, history::kReceivedColumn), "3,400");

    // It started in December, so January has nothing and Last Month has it.
    std::vector<std::string> sent;
    for (int button : {history::kThisMonthButton, history::kLastMonthButton}) {
      ui::test_support::WhenModalOpens<QDialog>([&](QDialog& modal) {
        auto& dialog = dynamic_cast<ui::Dialog&>(modal);
        sent.push_back(dialog.ControlText(history::kSentText) + " / " +
                       dialog.ControlText(history::kTimeText));
        dialog.EndDialog(IDOK);
      });
      QTest::mouseClick(page.ControlAs<QPushButton>(button), Qt::LeftButton);
    }
    EXPECT_EQ(sent,
              (std::vector<std::string>{"0 Bytes / 00:00:00", "1 KB (1,200 Bytes) / 00:01:05"}));
    EXPECT_TRUE(bench.boxes.calls.empty());
  }
  if (savedTz) {
    setenv("TZ", savedTz->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(MainWindowTest, CloseBoxPutsTheWindowAwayAndTheTrayBringsItBack) {
  for (bool trayExists : {true, false}) {
    SCOPED_TRACE(trayExists ? "with a notification area" : "without one");
    Bench bench(BenchOptions().TrayExists(trayExists));
    CQUILL_PropertySheet& sheet = bench.Show();
    sheet.SetActivePage(kToolTab);
    bool stillRunning = false;
    const int code = bench.RunWith([&] {
      sheet.close();  // the close box
      stillRunning = sheet.InModalRun();
      // Hidden to the notification area, or minimised where there is none.
      EXPECT_EQ(sheet.isVisible(), !trayExists);
      EXPECT_EQ(sheet.IsMinimized(), !trayExists);
      EXPECT_EQ(sheet.ActiveIndex(), kConnectTab);
      EXPECT_TRUE(sheet.Tray().State().added);

      bench.DoubleClickTray();
      EXPECT_TRUE(sheet.isVisible());
      EXPECT_FALSE(sheet.IsMinimized());
      EXPECT_EQ(sheet.ActiveIndex(), kConnectTab);

      sheet.close();
      bench.OpenMenu();
      bench.Choose(kMenuShow);
      EXPECT_TRUE(sheet.isVisible());
      EXPECT_FALSE(sheet.IsMinimized());
    });
    EXPECT_TRUE(stillRunning) << "the close box does not end the program";
    EXPECT_EQ(code, 42);
  }
}

TEST(MainWindowTest, CancelMinimisesUntilAnOutsideCloseRequestEndsTheRun) {
  Bench bench;
  CQUILL_PropertySheet& sheet = bench.Show();
  bench.AdoptConnection();
  int code = bench.RunWith([&] {
    for (int tab : {kSettingTab, kToolTab}) {
      sheet.ShowNormal();
      sheet.SetActivePage(tab);  // pages other than Connect show the buttons
      QTest::mouseClick(sheet.Control(ui::kSheetCancel), Qt::LeftButton);
      EXPECT_TRUE(sheet.IsMinimized()) << "tab " << tab;
      EXPECT_TRUE(sheet.InModalRun());
    }
    sheet.ShowNormal();
    QTest::mouseClick(sheet.Control(ui::kSheetOk), Qt::LeftButton);
    EXPECT_TRUE(sheet.IsMinimized());
    EXPECT_TRUE(sheet.InModalRun());

    bench.Post(WM_CLOSE);
    EXPECT_FALSE(sheet.CancelMinimises());
  });
  EXPECT_EQ(code, IDCANCEL);
  // The run's end did not leave the connection to be dropped unrecorded.
  EXPECT_EQ(bench.Records().size(), 1u);
  EXPECT_FALSE(bench.Engine().HasConnection());
  EXPECT_FALSE(sheet.Tray().State().added);
  EXPECT_TRUE(bench.PortsClosed());
}

TEST(MainWindowTest, MinimisedStartFollowsMinStart) {
  struct Case {
    std::optional<uint32_t> minStart;
    bool minimised;
  };
  for (const Case& c : {Case{std::nullopt, false}, Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.minStart ? std::to_string(*c.minStart) : "absent");
    Bench bench(BenchOptions().MinStart(c.minStart));
    CQUILL_PropertySheet& sheet = bench.Show();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.IsMinimized(), c.minimised);
    EXPECT_TRUE(bench.CardTimersRunning());
    // A restore from the notification area ends in the normal state.
    bench.DoubleClickTray();
    EXPECT_FALSE(sheet.IsMinimized());
    sheet.close();
    bench.DoubleClickTray();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(sheet.IsMinimized());
  }
}

TEST(MainWindowTest, CardRemovalWhileConnectedRecordsOnceAndShowsNoCard) {
  Bench bench;
  CQUILL_PropertySheet& sheet = bench.Show();
  const int bars = device::ParseSignalLine("3,0,1", kLanguageEnglish)->image;
  ASSERT_TRUE(bench.loop.AdvanceUntil([&] { return sheet.StatusImageId() == bars; }, 5000));
  const ConnHandle handle = bench.AdoptConnection();
  bench.loop.Advance(1000);  // a status tick reads the counters
  EXPECT_EQ(bench.Engine().state().bytesReceived, 3400u);

  // The card is pulled: both of its ports go, one notice each.
  bench.PlugCard(false);
  bench.dial.SetState(handle, RASCS_Disconnected);
  bench.Post(platform::WM_DEVICECHANGE, platform::DBT_DEVICEREMOVECOMPLETE);
  bench.Post(platform::WM_DEVICECHANGE, platform::DBT_DEVICEREMOVECOMPLETE);

  const std::vector<HistoryRecord> records = bench.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].profile, "Lumo.NET");
  EXPECT_EQ(records[0].sent, "1200");
  EXPECT_EQ(records[0].received, "3400");
  EXPECT_EQ(records[0].connectTime, "00:01:05");
  EXPECT_TRUE(bench.dial.HangUps().empty()) << "a line that is gone is not hung up";
  EXPECT_FALSE(bench.Engine().HasConnection());
  EXPECT_EQ(sheet.StatusImageId(), 153);
  EXPECT_EQ(sheet.Tray().State().icon, 152);
  EXPECT_EQ(sheet.ConnectPage().StatusImage().toImage().convertToFormat(QImage::Format_RGB888),
            resources::StatusBitmap(153));
  EXPECT_FALSE(bench.loop.IsTimerRunning(sheet.handle(), kWatchTimer));
  EXPECT_TRUE(bench.PortsClosed());

  // The card comes back: out of range until its first answer, timers again.
  bench.PlugCard(true);
  bench.Post(platform::WM_DEVICECHANGE, platform::DBT_DEVICEARRIVAL);
  EXPECT_EQ(sheet.StatusImageId(), 132);
  EXPECT_EQ(sheet.Tray().State().icon, 139);
  EXPECT_TRUE(bench.CardTimersRunning());
  EXPECT_EQ(bench.Records().size(), 1u);
}

// Card notices take the page's default profile as it stands; the profile the
// user chose on the Connect page stays chosen and is the one Connect dials.
TEST(MainWindowTest, CardNoticesKeepTheProfileChosenOnTheConnectPage) {
  Bench bench(BenchOptions().Profiles({"Office", "Lumo.NET"}, "Lumo.NET"));
  CQUILL_PropertySheet& sheet = bench.Show();
  connect::CQUILL_View_Connect& page = sheet.ConnectPage();
  auto& combo = *page.ControlAs<ui::ComboBox>(connect::CQUILL_View_Connect::kProfileCombo);
  combo.showPopup();
  combo.hidePopup();
  const int office = combo.findText("Office");
  ASSERT_GE(office, 0);
  combo.setCurrentIndex(office);
  emit combo.activated(office);

  bench.Post(platform::WM_DEVICECHANGE, platform::DBT_DEVICEREMOVECOMPLETE);
  bench.Post(platform::WM_DEVICECHANGE, platform::DBT_DEVICEARRIVAL);
  EXPECT_EQ(page.ControlText(connect::CQUILL_View_Connect::kProfileCombo), "Office");
  QTest::mouseClick(page.ControlAs<QPushButton>(connect::CQUILL_View_Connect::kConnectButton),
                    Qt::LeftButton);
  ASSERT_EQ(bench.dial.Dials().size(), 1u);
  EXPECT_EQ(bench.dial.Dials()[0].params.szEntryName, "Office");
}

// Names are limited in UTF-16 units everywhere: a profile the phonebook takes
// is stored as the default, dialled and recorded, and its record loads back.
TEST(MainWindowTest, ProfileNamesAtTheLimitGoFromThePhonebookToTheHistory) {
  auto repeat = [](std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::string emoji = "\xF0\x9F\x93\xB6";  // U+1F4F6, two UTF-16 units
  const std::string atTheLimit[] = {repeat("a", 256), repeat("続", 256), repeat(emoji, 128),
                                    repeat(emoji, 127) + "ab"};
  const std::string beyond[] = {repeat("a", 257), repeat("続", 257), repeat(emoji, 129),
                                repeat(emoji, 128) + "a"};
  for (const std::string& name : beyond) {
    Bench bench;
    std::optional<RasEntry> entry = bench.store.NewProfileEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(bench.book.SetEntryProperties("", name, *entry, entry->dwSize), ERROR_INVALID_NAME);
  }
  for (const std::string& name : atTheLimit) {
    Bench bench(BenchOptions().Profiles({name}, name));
    bench.Show();
    std::string stored;
    bench.store.ReadDefaultProfileName(stored);
    EXPECT_EQ(stored, name);
    bench.OpenMenu();
    bench.Choose(kMenuConnect);
    ASSERT_EQ(bench.dial.Dials().size(), 1u);
    EXPECT_EQ(bench.dial.Dials()[0].params.szEntryName, name);
    const ConnHandle handle = bench.dial.LastDialHandle();
    bench.dial.NotifyOnThread(handle, {{RASCS_OpenPort, 0}, {RASCS_Connected, 0}});
    ASSERT_TRUE(bench.loop.PumpUntil([&] { return bench.dial.NotifiersIdle(); }));
    bench.dial.SetStatistics(handle, 10, 20, 3000);
    bench.loop.Advance(1000);
    bench.OpenMenu();
    bench.Choose(kMenuDisconnect);
    EXPECT_TRUE(bench.boxes.calls.empty());
    const std::vector<HistoryRecord> records = bench.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].profile, name);
  }
}

// A card that comes and goes queues a notice per port and change; only the
// last one waits, and the end of the session cuts even that short.
TEST(MainWindowTest, AFlappingCardPausesOnceAndTheSessionEndCutsPausesShort) {
  Bench bench;
  CQUILL_PropertySheet& sheet = bench.Show();
  auto queue = [&](unsigned event) {
    for (const char* port : {"vireomdm0", "vireodiag0"}) {
      bench.loop.PostMessage(sheet.handle(),
                             platform::MakeDeviceNotice(sheet.handle(), event, port));
    }
  };
  for (int flap = 0; flap < 20; ++flap) {
    queue(platform::DBT_DEVICEREMOVECOMPLETE);
    queue(platform::DBT_DEVICEARRIVAL);
  }
  platform::Millis before = bench.loop.SleptMs();
  bench.loop.RunPending();
  // One arrival: its 3000 ms and the 1000 ms between the card timers.
  EXPECT_LT(bench.loop.SleptMs() - before, 6000);
  EXPECT_TRUE(bench.CardTimersRunning());

  bench.endRequested = true;
  before = bench.loop.SleptMs();
  queue(platform::DBT_DEVICEARRIVAL);
  bench.loop.RunPending();
  EXPECT_LT(bench.loop.SleptMs() - before, 200);
}

TEST(MainWindowTest, SuspendAndConsoleDisconnectStopTheCardWorkUntilResumeOrConnect) {
  struct Case {
    const char* name;
    unsigned stop;
    std::uintptr_t stopEvent;
    unsigned resume;
    std::uintptr_t resumeEvent;
    bool detaches;
  };
  const Case cases[] = {
      {"query suspend", session::WM_POWERBROADCAST, session::PBT_APMQUERYSUSPEND,
       session::WM_POWERBROADCAST, session::PBT_APMRESUMEAUTOMATIC, false},
      {"suspend", session::WM_POWERBROADCAST, session::PBT_APMSUSPEND, session::WM_POWERBROADCAST,
       session::PBT_APMRESUMEAUTOMATIC, false},
      {"standby", session::WM_POWERBROADCAST, session::PBT_APMSTANDBY, session::WM_POWERBROADCAST,
       session::PBT_APMRESUMEAUTOMATIC, false},
      {"console", session::WM_WTSSESSION_CHANGE, session::WTS_CONSOLE_DISCONNECT,
       session::WM_WTSSESSION_CHANGE, session::WTS_CONSOLE_CONNECT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    CQUILL_PropertySheet& sheet = bench.Show();
    bench.loop.Advance(1500);  // a port exchange under way
    bench.AdoptConnection();

    bench.Send(c.stop, c.stopEvent);
    EXPECT_TRUE(bench.NoCardTimerRunning());
    EXPECT_TRUE(bench.PortsClosed());
    EXPECT_FALSE(bench.Engine().HasConnection());
    EXPECT_EQ(bench.Records().size(), 1u) << "the connection is ended and recorded";
    EXPECT_EQ(sheet.ConsoleAttached(), !c.detaches);

    if (c.detaches) {
      // Detached: card notices and outside connections are left alone.
      bench.Post(platform::WM_DEVICECHANGE, platform::DBT_DEVICEARRIVAL);
      EXPECT_TRUE(bench.NoCardTimerRunning());
    }
    // Only an automatic resume restarts the work; other power events do not.
    bench.Send(session::WM_POWERBROADCAST, 0x7);  // resume suspend: nothing
    EXPECT_TRUE(bench.NoCardTimerRunning());

    const platform::Millis before = bench.loop.SleptMs();
    bench.Send(c.resume, c.resumeEvent);
    EXPECT_GE(bench.loop.SleptMs() - before, 3000 + 1000);  // settle, then the timers' gap
    EXPECT_TRUE(bench.CardTimersRunning());
    EXPECT_TRUE(sheet.ConsoleAttached());
    // The dialogues talk to the card again.
    const int opens = bench.ports.diag().openCount;
    bench.loop.Advance(3000);
    EXPECT_GT(bench.ports.diag().openCount, opens);
  }
}

TEST(MainWindowTest, MenuEndAndSessionEndRecordTheConnectionAndEndTheProgram) {
  struct Case {
    const char* name;
    std::function<void(Bench&)> end;
    int code;
  };
  const Case cases[] = {
      {"menu End",
       [](Bench& b) {
         b.OpenMenu();
         b.Choose(kMenuEnd);
       },
       kEndProgramCode},
      {"session end",
       [](Bench& b) {
         const platform::Millis before = b.loop.SleptMs();
         EXPECT_EQ(b.Send(session::WM_QUERYENDSESSION), 1);
         EXPECT_GE(b.loop.SleptMs() - before, 3000);
       },
       kEndProgramCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    CQUILL_PropertySheet& sheet = bench.Make();
    const int code = bench.RunWith([&] {
      bench.AdoptConnection();
      c.end(bench);
      EXPECT_FALSE(sheet.InModalRun());
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(bench.Records().size(), 1u);
    EXPECT_EQ(bench.sessionUnregistrations, 1);
    // The window's destruction: ports closed, icon gone, timers stopped.
    EXPECT_TRUE(bench.PortsClosed());
    EXPECT_FALSE(sheet.Tray().State().added);
    EXPECT_TRUE(bench.NoCardTimerRunning());
  }
}

// The end of the session arrives through the loop of an open box (say
// "Save history failure."): the box goes, the connection is recorded and the
// run ends behind it.
TEST(MainWindowTest, SessionEndWhileABoxIsOpenClosesItAndEnds) {
  Bench bench;
  CQUILL_PropertySheet& sheet = bench.Make();
  int answer = -1;
  const int code = bench.RunWith([&] {
    bench.AdoptConnection();
    bench.boxes.whileOpen = [&](const RecordingMessageBox::Call&) {
      bench.boxes.whileOpen = nullptr;
      EXPECT_EQ(bench.Send(session::WM_QUERYENDSESSION), 1);
    };
    answer = bench.boxes.ShowMessage(sheet.handle(), "Save history failure.", "", MB_OK);
    EXPECT_FALSE(sheet.InModalRun());
  });
  EXPECT_EQ(code, kEndProgramCode);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(bench.Records().size(), 1u);
}

// ---- The Tool and Help pages in the window ----

// A radio button takes clicks on its mark.
void ClickRadio(QWidget* radio) { QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, 10)); }

bool Saved(QWidget& window, const std::string& name) {
  const std::string dir = ui::test_support::ScreenshotPath("screenshots");
  QDir().mkpath(QString::fromStdString(dir));
  return window.grab().save(QString::fromStdString(dir + "/" + name + ".png"));
}

void StoreToolSettings(platform::Registry& registry, uint32_t language) {
  registry.WriteValue(kSettingsKey, "LANGUAGE", RegValue::Dword(language));
  registry.WriteValue(kSettingsKey, "AUTO_RUN", RegValue::Dword(1));
  registry.WriteValue(kSettingsKey, "MIN_START", RegValue::Dword(0));
  registry.WriteValue(kSettingsKey, "LED_ON", RegValue::Dword(1));
}

TEST(MainWindowTest, ToolApplyRelabelsTheWindowAtOnceAndTheCardsLedFollows) {
  Bench bench(BenchOptions().Language(kLanguageJapanese));
  StoreToolSettings(bench.registry, kLanguageJapanese);
  // Out of range in family A: a picture with words, so it has a twin.
  bench.ports.AnswerEverything("0,0,1");
  CQUILL_PropertySheet& sheet = bench.Show();
  ASSERT_TRUE(bench.loop.AdvanceUntil(
      [&] { return sheet.StatusImageId() == 126 && sheet.Dialogue().LedSent(); }, 5000));
  ASSERT_TRUE(bench.loop.AdvanceUntil(
      [&] { return sheet.Dialogue().PhoneNumber() == "09012345678"; }, 5000));
  EXPECT_EQ(bench.ports.Texts(PortKind::Diag)[1], "AT@LEDSET=1\r\n");

  sheet.SetActivePage(kHelpTab);
  EXPECT_TRUE(Saved(sheet, "help_page_ja"));
  sheet.SetActivePage(kToolTab);
  ui::PropertyPage& tool = sheet.ToolPage();
  EXPECT_EQ(tool.ControlText(pages::kNumberText), "09012345678");
  EXPECT_TRUE(Saved(sheet, "tool_page_ja"));

  ClickRadio(tool.Control(pages::kEnglishRadio));
  ClickRadio(tool.Control(pages::kLedOff));
  ASSERT_TRUE(sheet.IsControlEnabled(ui::kSheetApply));
  bench.ports.diag().writes.clear();
  QTest::mouseClick(sheet.Control(ui::kSheetApply), Qt::LeftButton);

  // Stored, and the whole window in English at once.
  EXPECT_EQ(Language(), kLanguageEnglish);
  EXPECT_EQ(bench.registry.ReadValue(kSettingsKey, "LANGUAGE"), RegValue::Dword(2));
  EXPECT_EQ(bench.registry.ReadValue(kSettingsKey, "LED_ON"), RegValue::Dword(0));
  EXPECT_FALSE(sheet.IsMinimized());
  EXPECT_FALSE(sheet.IsControlEnabled(ui::kSheetApply));
  EXPECT_EQ(sheet.windowTitle().toStdString(), "Vireo Utility");
  const platform::TrayState tray = sheet.Tray().State();
  EXPECT_EQ(tray.tip, "Vireo Utility");
  EXPECT_EQ(tray.icon, 139);
  EXPECT_EQ(sheet.StatusImageId(), 132);
  EXPECT_EQ(tool.StatusImage().toImage().convertToFormat(QImage::Format_RGB888),
            resources::StatusBitmap(132));
  const std::vector<int> titles = {1, 17, 46, 62, 76, 81};
  for (int tab = 0; tab < 6; ++tab) EXPECT_EQ(sheet.PageTitle(tab), English(titles[tab]));
  EXPECT_EQ(tool.ControlText(pages::kLanguageGroup), "Language Setting");
  EXPECT_EQ(tool.ControlText(pages::kNumberLabel), "Dial Number:");
  EXPECT_EQ(sheet.ControlText(ui::kSheetCancel), "Cancel");
  EXPECT_EQ(sheet.ControlText(ui::kSheetApply), "Apply");
  EXPECT_TRUE(Saved(sheet, "tool_page_en"));

  // The card is told at its next diagnostic cycle.
  ASSERT_TRUE(
      bench.loop.AdvanceUntil([&] { return !bench.ports.Texts(PortKind::Diag).empty(); }, 1000));
  ASSERT_TRUE(bench.loop.AdvanceUntil([&] { return sheet.Dialogue().LedSent(); }, 1000));
  const std::vector<std::string> sent = bench.ports.Texts(PortKind::Diag);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], "ATE0V1Q0\r\n");
  EXPECT_EQ(sent[1], "AT@LEDSET=0\r\n");

  // The other pages take English when they are next shown.
  EXPECT_EQ(sheet.ConnectPage().ControlText(connect::CQUILL_View_Connect::kProfileGroup),
            LookupText(11, kLanguageJapanese));
  EXPECT_EQ(sheet.Page(kHelpTab)->ControlText(1057), LookupText(77, kLanguageJapanese));
  sheet.SetActivePage(kHelpTab);
  EXPECT_EQ(sheet.Page(kHelpTab)->ControlText(1057), "About Vireo");
  EXPECT_TRUE(Saved(sheet, "help_page_en"));
  sheet.SetActivePage(kConnectTab);
  EXPECT_EQ(sheet.ConnectPage().ControlText(connect::CQUILL_View_Connect::kProfileGroup),
            "Profile Name");
}

TEST(MainWindowTest, ToolCancelRestoresTheStoredChoicesAndOkStoresThem) {
  Bench bench;
  StoreToolSettings(bench.registry, kLanguageEnglish);
  CQUILL_PropertySheet& sheet = bench.Show();
  sheet.SetActivePage(kToolTab);
  ui::PropertyPage& tool = sheet.ToolPage();

  ClickRadio(tool.Control(pages::kJapaneseRadio));
  ClickRadio(tool.Control(pages::kAutoRunOff));
  QTest::mouseClick(sheet.Control(ui::kSheetCancel), Qt::LeftButton);
  EXPECT_TRUE(sheet.IsMinimized());
  EXPECT_TRUE(tool.IsChecked(pages::kEnglishRadio));
  EXPECT_TRUE(tool.IsChecked(pages::kAutoRunOn));
  EXPECT_FALSE(sheet.IsControlEnabled(ui::kSheetApply));
  EXPECT_EQ(Language(), kLanguageEnglish);
  EXPECT_EQ(bench.registry.ReadValue(kSettingsKey, "AUTO_RUN"), RegValue::Dword(1));

  // OK on another page stores nothing.
  sheet.ShowNormal();
  ClickRadio(tool.Control(pages::kJapaneseRadio));
  sheet.SetActivePage(kSettingTab);
  QTest::mouseClick(sheet.Control(ui::kSheetOk), Qt::LeftButton);
  EXPECT_EQ(bench.registry.ReadValue(kSettingsKey, "LANGUAGE"), RegValue::Dword(2));
  EXPECT_EQ(Language(), kLanguageEnglish);

  // OK on the Tool page: minimised, stored; the Run value follows.
  sheet.ShowNormal();
  sheet.SetActivePage(kToolTab);
  ClickRadio(tool.Control(pages::kEnglishRadio));
  ClickRadio(tool.Control(pages::kAutoRunOff));
  QTest::mouseClick(sheet.Control(ui::kSheetOk), Qt::LeftButton);
  EXPECT_TRUE(sheet.IsMinimized());
  EXPECT_EQ(bench.registry.ReadValue(kSettingsKey, "AUTO_RUN"), RegValue::Dword(0));
  EXPECT_FALSE(bench.registry.ReadValue(platform::kRunKey, kRunValueName));
  sheet.ShowNormal();
  ClickRadio(tool.Control(pages::kAutoRunOn));
  QTest::mouseClick(sheet.Control(ui::kSheetApply), Qt::LeftButton);
  EXPECT_EQ(bench.registry.ReadValue(platform::kRunKey, kRunValueName),
            RegValue::String("\"/opt/vireo/bin/VireoUtility\""));
}

TEST(MainWindowTest, ToolPageNumberFollowsTheCard) {
  Bench bench(BenchOptions().Card(false));
  CQUILL_PropertySheet& sheet = bench.Show();
  sheet.SetActivePage(kToolTab);
  ui::PropertyPage& tool = sheet.ToolPage();
  bench.loop.Advance(3000);
  EXPECT_EQ(tool.ControlText(pages::kNumberText), "-");

  bench.PlugCard(true);
  bench.Post(platform::WM_DEVICECHANGE, platform::DBT_DEVICEARRIVAL);
  ASSERT_TRUE(bench.loop.AdvanceUntil(
      [&] { return tool.ControlText(pages::kNumberText) == "09012345678"; }, 8000));

  bench.PlugCard(false);
  bench.Post(platform::WM_DEVICECHANGE, platform::DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(tool.ControlText(pages::kNumberText), "-");
}

namespace vireo::app {
namespace {

// The Update page hands the card over: Yes to the question, the ports
// closed, the window put away with the Connect page current, VireoKup run
// from the utility's own directory and waited for; afterwards the card
// timers take the card back. Without VireoKup beside the utility the page
// shows text 114 and the ports stay closed.
class UpdatePageTest : public ::testing::TestWithParam<bool> {};

TEST_P(UpdatePageTest, StartHandsTheCardOverToVireoKup) {
  namespace fs = std::filesystem;
  const bool kupPresent = GetParam();
  Bench bench(BenchOptions().Language(kupPresent ? kLanguageEnglish : kLanguageJapanese));
  const fs::path bin = bench.dir / "bin";
  fs::create_directories(bin);
  if (kupPresent) fs::copy_file(VIREO_KUP_PATH, bin / "VireoKup");
  fs::create_directories(bench.dir / "no-card");
  // VireoKup finds no card in an empty device map and reports it through its
  // answered box, so nothing waits for a hand at the screen.
  setenv("VIREO_DEVICE_MAP", (bench.dir / "no-card").c_str(), 1);
  setenv("VIREO_ANSWER_BOXES", "1", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_CONFIG_HOME", (bench.dir / "config").c_str(), 1);
  platform::PosixShellOptions shellOptions;
  shellOptions.programPath = (bin / "VireoUtility").string();
  platform::PosixShell shell(shellOptions);
  bench.shell = &shell;

  CQUILL_PropertySheet& sheet = bench.Show();
  bench.loop.Advance(3000);  // the card dialogues have run
  // Caught in the middle of an exchange: both ports open, their readers on.
  for (PortKind kind : {PortKind::Diag, PortKind::Modem}) {
    if (bench.ports.Handle(kind) == kInvalidPort) {
      ASSERT_TRUE(bench.ports.FindAndOpenPort(kind));
    }
    bench.ports.SetOpenFlag(kind, true);
    if (!bench.ports.port(kind).readerRunning) bench.ports.StartReader(sheet.handle(), kind);
  }
  const int opensBefore = bench.ports.diag().openCount;
  update::CQUILL_View_Update* page = nullptr;
  bench.RunWith([&] {
    sheet.SetActivePage(kUpdateTab);
    page = dynamic_cast<update::CQUILL_View_Update*>(sheet.ActivePage());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(sheet.Control(ui::kSheetOk)->isVisible());
    EXPECT_EQ(page->ControlText(1060), LookupText(81));
    EXPECT_EQ(page->ControlText(1090), LookupText(82));
    EXPECT_EQ(page->ControlText(1005), LookupText(83));
    const std::string dir = ui::test_support::ScreenshotPath("screenshots");
    fs::create_directories(dir);
    EXPECT_TRUE(sheet.grab().save(QString::fromStdString(
        dir + (kupPresent ? "/update_page_en.png" : "/update_page_ja.png"))));
    bench.boxes.answers = {IDNO};
    QTest::mouseClick(page->Control(1005), Qt::LeftButton);
    EXPECT_EQ(page->LastOutcome(), update::StartOutcome::Declined);
    EXPECT_TRUE(sheet.isVisible());
    bench.boxes.answers = {IDYES};
    QTest::mouseClick(page->Control(1005), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.ActiveIndex(), kConnectTab);
    EXPECT_EQ(page->LastOutcome(),
              kupPresent ? update::StartOutcome::Ran : update::StartOutcome::CouldNotStart);
    EXPECT_TRUE(bench.PortsClosed());
    EXPECT_TRUE(bench.ports.misuse.empty()) << bench.ports.misuse.front();
    // The card timers, still set, take the card back once the window thread
    // is free again.
    EXPECT_TRUE(bench.loop.AdvanceUntil([&] { return bench.ports.diag().openCount > opensBefore; },
                                        3000, 10));
  });
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(bench.boxes.calls.size(), kupPresent ? 2u : 3u);
  EXPECT_EQ(bench.boxes.calls[1].style, MB_YESNO | MB_ICONQUESTION);
  if (!kupPresent) {
    EXPECT_EQ(bench.boxes.calls[2].text, "ケータイアップデートに失敗しました。");
    EXPECT_EQ(bench.boxes.calls[2].style, MB_OK | MB_ICONERROR);
  }
  unsetenv("VIREO_DEVICE_MAP");
  unsetenv("VIREO_ANSWER_BOXES");
  unsetenv("XDG_CONFIG_HOME");
}

INSTANTIATE_TEST_SUITE_P(KupPresentOrMissing, UpdatePageTest, ::testing::Bool());

}  // namespace
}  // namespace vireo::app

// What a screen reader and a keyboard user meet on each page, in both
// languages: every control Tab can reach has a name (a drop-down list its
// item or its label), the status picture says what it shows, and Tab walks
// the tabs, the page's controls in reading order (top to bottom, left to
// right) and then the sheet's buttons, and comes back round.
std::string AccessibleName(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  std::string name = face ? face->text(QAccessible::Name).toStdString() : "";
  if (!name.empty() || !face) return name;
  for (const auto& [other, relation] : face->relations(QAccessible::Label)) {
    name = other->text(QAccessible::Name).toStdString();
    if (!name.empty()) return name;
  }
  return name;
}

bool IsFocusable(QWidget* w, QWidget* window) {
  return (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled() &&
         !w->focusProxy();
}

// Tab enters a group of radio buttons once, at its first button; the arrow
// keys move inside the group.
bool IsTabStop(QWidget* w, QWidget* window, std::set<QButtonGroup*>& groupsEntered) {
  const auto* radio = qobject_cast<QRadioButton*>(w);
  return IsFocusable(w, window) &&
         !(radio && radio->group() && !groupsEntered.insert(radio->group()).second);
}

TEST(MainWindowTest, EveryPageCanBeToldApartAndWalkedByKeyboard) {
  const std::string dir = ui::test_support::ScreenshotPath("screenshots");
  QDir().mkpath(QString::fromStdString(dir));
  for (int language : {kLanguageJapanese, kLanguageEnglish}) {
    SCOPED_TRACE(language);
    Bench bench(BenchOptions().Language(language));
    CQUILL_PropertySheet& sheet = bench.Show();
    const device::SignalPicture bars = *device::ParseSignalLine("3,0,1", language);
    ASSERT_TRUE(bench.loop.AdvanceUntil([&] { return sheet.StatusImageId() == bars.image; }, 5000));
    const std::string described =
        resources::DescribeStatusBitmap(bars.image, language == kLanguageJapanese);
    ASSERT_FALSE(described.empty());
    QTabBar* tabBar = sheet.TabControl()->tabBar();
    for (int tab = 0; tab < sheet.PageCount(); ++tab) {
      SCOPED_TRACE(sheet.PageTitle(tab));
      sheet.SetActivePage(tab);
      QApplication::processEvents();
      ui::PropertyPage* page = sheet.ActivePage();

      QWidget* picture = page->findChild<QWidget*>(QStringLiteral("statusImage"));
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(AccessibleName(picture), described);

      // The page's tab stops in reading order, then the sheet's buttons.
      std::vector<QWidget*> focusable;
      for (QWidget* w : page->findChildren<QWidget*>()) {
        if (IsFocusable(w, &sheet)) focusable.push_back(w);
      }
      std::stable_sort(focusable.begin(), focusable.end(), [&](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(page, QPoint()), pb = b->mapTo(page, QPoint());
        return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
      });
      std::vector<QWidget*> stops;
      std::set<QButtonGroup*> groupsEntered;
      for (QWidget* w : focusable) {
        EXPECT_FALSE(AccessibleName(w).empty()) << w->objectName().toStdString();
        if (IsTabStop(w, &sheet, groupsEntered)) stops.push_back(w);
      }
      std::vector<QWidget*> expected = {tabBar};
      expected.insert(expected.end(), stops.begin(), stops.end());
      for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
        if (QWidget* button = sheet.Control(id); IsFocusable(button, &sheet))
          expected.push_back(button);
      }
      for (QWidget* w : expected) {
        EXPECT_FALSE(AccessibleName(w).empty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
      }

      tabBar->setFocus(Qt::TabFocusReason);
      std::vector<QWidget*> visited = {sheet.focusWidget()};
      for (std::size_t i = 0; i < expected.size(); ++i) {
        QTest::keyClick(sheet.focusWidget(), Qt::Key_Tab);
        visited.push_back(sheet.focusWidget());
      }
      expected.push_back(tabBar);  // and round again
      auto names = [](const std::vector<QWidget*>& ws) {
        std::vector<std::string> out;
        for (QWidget* w : ws)
          out.push_back(std::string(w->metaObject()->className()) + ":" +
                        w->objectName().toStdString());
        return out;
      };
      EXPECT_EQ(names(visited), names(expected));
      const std::string shot = dir + "/main_window_tab" + std::to_string(tab) +
                               (language == kLanguageJapanese ? "_ja" : "_en") + ".png";
      EXPECT_TRUE(sheet.grab().save(QString::fromStdString(shot)));
    }

    // The notification-area menu: named by the program, its items by their
    // labels.
    bench.OpenMenu();
    QMenu& menu = sheet.Tray().Menu();
    EXPECT_EQ(AccessibleName(&menu), LookupText(0));
    int items = 0;
    for (QAction* action : menu.actions()) {
      if (action->isSeparator()) continue;
      ++items;
      EXPECT_FALSE(action->text().isEmpty()) << action->objectName().toStdString();
    }
    EXPECT_EQ(items, 4);
  }
}
}  // namespace
}  // namespace vireo::app
