// VireoUtility. Its command line is not read.
//
// With VIREO_REPORT_STARTUP=1 in the environment the program writes two lines
// to standard error for start-up measurements: when its window is first
// shown and when it is first painted, each as milliseconds of the wall clock
// (since 1970), so a caller can subtract its own start time. With
// VIREO_REPORT_STARTUP=hidden it then closes its window into the notification
// area as the close box does, for measuring the program as it mostly runs.
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <cstdio>
#include <memory>

#include "common/card_channel.h"
#include "common/card_device_names.h"
#include "common/card_modem.h"
#include "common/language.h"
#include "common/message_box.h"
#include "common/text_table.h"
#include "platform/dialup/devices.h"
#include "platform/linux/device_watcher.h"
#include "platform/linux/dialup/modem_dial_service.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/file_registry.h"
#include "platform/linux/instance_lock.h"
#include "platform/linux/posix_file_system.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/linux/posix_shell.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_message_loop.h"
#include "platform/qt/qt_url_opener.h"
#include "platform/session/session_notices.h"
#include "platform/session/termination_signals.h"
#include "utility/app/app_settings.h"
#include "utility/app/startup.h"
#include "utility/app/window/main_window.h"
#include "utility/history/history_log.h"
#include "utility/profiles/profile_store.h"

namespace vireo::app {
namespace {

// Every service of the running utility, in one place. Built once start-up
// has settled the language (message boxes follow it); the members are made
// in this order and go in the reverse one, so each outlives its users.
struct UtilityServices {
  UtilityServices(AppContext ctx, platform::MessageLoop& loop)
      : context(ctx),
        phonebook(platform::dialup::DefaultPhonebookDirectory(platform::ProcessEnvironment()),
                  modems),
        dial(phonebook, modems, ctx.shell.RuntimeDir()),
        channel(serial, loop),
        profiles(phonebook, ctx.registry, boxes, phonebook.Path()),
        history(
            files, boxes, [&loop] { return loop.Now(); }, LogFolder(context)) {
    // Qt's own Japanese texts on the standard buttons while the language is
    // Japanese.
    boxes.Translation().Follow(LabelsFor(Language()).toolkitLocale);
  }

  MainWindowServices ForMainWindow(platform::MessageLoop& loop) {
    return MainWindowServices{
        .registry = context.registry,
        .ports = channel,
        .dial = dial,
        .phonebook = phonebook,
        .profiles = profiles,
        .boxes = boxes,
        .history = history,
        .isUserRecorded = [this] { return IsUserRecorded(context); },
        .recordUser = [this] { return RecordUser(context); },
        .registerSessionNotices =
            [&loop](platform::WindowHandle window) {
              return session::StartSessionNotices(
                  loop, window,
                  {std::string(kRunValueName), "Record the running connection before sleep"});
            },
        .endRequested = [] { return session::EndRequested(); },
        .programPath = context.shell.ProgramPath(),
        .urlOpener = &urls,
        .shell = &context.shell,
    };
  }

  AppContext context;
  platform::PosixSerialPorts serial;  // the device map: $VIREO_DEVICE_MAP or /dev/vireo
  CardModemSource modems{serial};
  platform::dialup::FilePhonebook phonebook;
  platform::dialup::ModemDialService dial;
  CardChannel channel;
  ui::QtMessageBox boxes{[] { return LabelsFor(Language()); }};
  profiles::ProfileStore profiles;
  platform::PosixFileSystem files;
  HistoryLog history;
  ui::QtUrlOpener urls;
};

long long WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Writes the start-up report lines (see the top of this file).
class StartupReport : public QObject {
 public:
  StartupReport(QWidget& window, bool thenHide) : window_(window), thenHide_(thenHide) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !shown_) {
      shown_ = true;
      std::fprintf(stderr, "vireo-startup: shown %lld\n", WallClockMs());
    } else if (event->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      std::fprintf(stderr, "vireo-startup: painted %lld\n", WallClockMs());
      std::fflush(stderr);
      if (thenHide_)
        QMetaObject::invokeMethod(
            &window_, [this] { window_.close(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& window_;
  const bool thenHide_;
  bool shown_ = false;
  bool painted_ = false;
};

void RunMainWindow(const std::string& caption, AppContext ctx, platform::MessageLoop& loop) {
  UtilityServices services(ctx, loop);
  CQUILL_PropertySheet sheet(loop, caption, services.ForMainWindow(loop));
  // Notices for the window: the card's ports coming and going in the device
  // map, and the orderly end on SIGTERM, SIGINT, SIGHUP and the desktop's
  // session-end request.
  platform::DeviceWatcher deviceNotices(loop, sheet.handle(), services.serial.mapDir(),
                                        IsCardPortEntry);
  session::TerminationSignals endRequests(loop, sheet.handle());
  std::unique_ptr<StartupReport> report;
  const QString reportStartup = qEnvironmentVariable("VIREO_REPORT_STARTUP");
  if (reportStartup == "1" || reportStartup == "hidden") {
    report = std::make_unique<StartupReport>(sheet, reportStartup == "hidden");
  }
  sheet.RunModal();
}

}  // namespace
}  // namespace vireo::app

int main(int argc, char** argv) {
  using namespace vireo;
  SelectTextProgram(TextProgram::Utility);
  // The toolkit, first of all. It is given the program's name only: the
  // command line is not read, not even the toolkit's own options.
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("VireoUtility"), nullptr};
  QApplication application(qtArgc, qtArgv);
  // The window lives hidden in the notification area for long stretches;
  // only the end of its modal run ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  platform::FileRegistry registry(
      platform::FileRegistry::DefaultPath(kSettingsFolder),
      {platform::FileRegistry::DefaultAutostartDir(), std::string(kRunValueName),
       std::string(kAutostartEntryFileName), std::string(kRunValueName)});
  platform::PosixShell shell;
  platform::QtMessageLoop loop;
  app::AppContext context{registry, shell};
  platform::FileInstanceLocks locks([&shell] { return shell.LockDir(); });
  app::CQUILLApp theApp(context, locks, [&](const std::string& caption) {
    app::RunMainWindow(caption, context, loop);
  });
  // A second copy ends here too, silently.
  theApp.InitInstance();
  return 0;
}
