// VireoKup. Its command line is not read.
//
// Exit status: 0 after "The update was completed.", 2 after "It is not
// necessary to update it.", 1 after any other ending. VireoUtility does not
// look at it.
//
// With VIREO_ANSWER_BOXES=1 in the environment the final message is not
// shown but written to standard output and answered at once (see
// kup/answering_message_box.h).
#include <QApplication>
#include <cstdio>
#include <memory>

#include "common/card_channel.h"
#include "common/language.h"
#include "common/message_box.h"
#include "common/settings.h"
#include "common/text_table.h"
#include "kup/answering_message_box.h"
#include "kup/window/kup_app.h"
#include "platform/linux/file_registry.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/linux/posix_shell.h"
#include "platform/qt/qt_message_box.h"
#include "platform/qt/qt_message_loop.h"

int main(int argc, char** argv) {
  using namespace vireo;
  SelectTextProgram(TextProgram::Kup);
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("VireoKup"), nullptr};
  QApplication application(qtArgc, qtArgv);
  QApplication::setQuitOnLastWindowClosed(false);

  // VireoKup only reads the utility's settings: it mirrors no auto-start.
  platform::FileRegistry registry(platform::FileRegistry::DefaultPath(kSettingsFolder), {});
  platform::PosixShell shell;
  platform::QtMessageLoop loop;
  platform::PosixSerialPorts serial;  // the device map: $VIREO_DEVICE_MAP or /dev/vireo
  CardChannel channel(serial, loop);
  ui::QtMessageBox screenBoxes{[] { return LabelsFor(Language()); }};
  kup::AnsweringMessageBox answeredBoxes(stdout);
  const bool answer = qEnvironmentVariable("VIREO_ANSWER_BOXES") == "1";
  MessageBoxService& boxes = answer ? static_cast<MessageBoxService&>(answeredBoxes)
                                    : static_cast<MessageBoxService&>(screenBoxes);
  kup::CQUILL_UP theApp(
      {registry, shell, loop, channel, boxes, serial.mapDir(), [&screenBoxes](int language) {
         // Qt's own Japanese texts on the box's buttons.
         screenBoxes.Translation().Follow(LabelsFor(language).toolkitLocale);
       }});
  return theApp.InitInstance();
}
