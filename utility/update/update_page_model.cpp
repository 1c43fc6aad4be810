/*
 * Implements the Update page's Start. After a Yes, it cancels the main window's pending card
 * replies and releases the diagnostic and modem ports. It then pauses, hides the main window and
 * runs VireoKup from the utility's directory, reporting a failure by message box. The layout rects
 * come from the page width alone.
 */
#include "utility/update/update_page_model.h"

#include "common/text_table.h"
#include "utility/device/card_dialogue.h"

namespace vireo::update {

// For a 567-wide page the group box is {10, 10, 547, 60} and Start is {467, 30, 80, 20}.
Rect GroupBoxRect(int pageWidth) { return {10, 10, pageWidth - 20, 60}; }
Rect StartButtonRect(int pageWidth) { return {pageWidth - 100, 30, 80, 20}; }

std::string UpdatePageModel::KupPath() {
  const std::string dir = services_.shell.ProgramDir();
  // An unknown directory gives "" and not a bare program name, and OnStart treats "" as a failure
  // to start.
  return dir.empty() ? std::string() : dir + "/" + std::string(kKupProgramName);
}

// A port is released when its open flag says so, and also when its handle
// is open without the flag: VireoKup cannot have a port the utility still
// holds, whatever the bookkeeping says.
void UpdatePageModel::ReleasePort(PortKind kind, unsigned openBit) {
  CardPorts& ports = services_.ports;
  const int handle = ports.Handle(kind);
  // A port is left alone only when its flag is clear and its handle is invalid.
  if (!(ports.OpenFlags() & openBit) && handle == kInvalidPort) return;
  ports.StopReader(handle);
  ports.ClosePort(handle);
  ports.SetOpenFlag(kind, false);
}

void UpdatePageModel::ShowFailure() {
  services_.boxes.ShowMessage(services_.mainWindow, LookupText(kTextFailed),
                              LookupText(kTextAppTitle), MB_OK | MB_ICONERROR);
}

StartOutcome UpdatePageModel::OnStart() {
  const int answer =
      services_.boxes.ShowMessage(services_.mainWindow, LookupText(kTextQuestion),
                                  LookupText(kTextAppTitle), MB_YESNO | MB_ICONQUESTION);
  // Any answer but IDYES, including 0, returns before anything changes.
  if (answer != IDYES) return StartOutcome::Declined;

  // The message is sent, not posted, so the main window has cancelled its replies before either
  // port is closed.
  services_.loop.SendMessage(services_.mainWindow,
                             platform::Message{device::WM_CANCEL_CARD_REPLIES, 0, 0, {}});
  ReleasePort(PortKind::Diag, kDiagOpenBit);
  ReleasePort(PortKind::Modem, kModemOpenBit);
  services_.loop.Sleep(kHandOverPauseMs);
  // The main window is hidden before the run, so it stays hidden even when VireoKup then fails to
  // start.
  if (services_.hideMainWindow) services_.hideMainWindow();

  const std::string program = KupPath();
  if (program.empty() || !services_.shell.SpawnAndWait(program, "")) {
    ShowFailure();
    return StartOutcome::CouldNotStart;
  }
  return StartOutcome::Ran;
}

}  // namespace vireo::update
