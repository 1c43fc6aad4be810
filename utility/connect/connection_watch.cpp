#include "utility/connect/connection_watch.h"

namespace vireo::connect {

using platform::dialup::ConnectionStatus;
using platform::dialup::ERROR_SUCCESS;
using platform::dialup::RASCS_Disconnected;

void ConnectionWatch::OnTick(bool consoleAttached) {
  // A detached session acts on nothing, so it does not take the connection
  // either: taken without being watched, it would never be recorded, and
  // the next attached tick would find the handle unchanged and leave it so.
  if (!consoleAttached) return;

  const ConnHandle old = engine_.connection();
  const bool adopted = engine_.AdoptOutsideConnection();
  const ConnHandle now = engine_.connection();

  if (adopted && now != old) {
    engine_.MarkRecordDue();
    engine_.SetConnectButtons(false);
    engine_.controls().EnableCombo(false);
    engine_.OnStatusTimer();
    // The first look may already have found the line down and ended the
    // connection; an idle engine runs no status timer.
    if (engine_.HasConnection()) engine_.StartStatusTimer();
    return;
  }
  if (!adopted && now != 0 && now != old) {
    ConnectionStatus status;
    if (engine_.dialService().GetConnectStatus(now, status) != ERROR_SUCCESS ||
        status.rasconnstate == RASCS_Disconnected) {
      engine_.loop().SendMessage(engine_.mainWindow(), {WM_LINE_DOWN, 0, 0, {}});
    }
  }
}

}  // namespace vireo::connect
