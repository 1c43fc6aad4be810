/*
 * Runs VireoKup's one update: settles the language, shows the update window modally while a device
 * watcher feeds it port changes, then maps the run's outcome to the exit status.
 */
#include "kup/window/kup_app.h"

#include "common/card_device_names.h"
#include "common/language_setting.h"
#include "kup/window/update_view.h"
#include "platform/linux/device_watcher.h"

namespace vireo::kup {

int CQUILL_UP::InitInstance() {
  const int language = SettleLanguage(services_.registry, services_.shell);
  // Called before the window is made, so boxes shown during the run follow the settled language.
  if (services_.languageSettled) services_.languageSettled(language);
  CQUILL_UP_View_Update view(services_.loop, services_.ports, services_.boxes);
  // The card's ports vanish and come back while it rewrites itself.
  platform::DeviceWatcher notices(services_.loop, view.handle(), services_.deviceMap,
                                  IsCardPortEntry);
  view.DoModal();
  return ExitStatus(view.protocol().outcome());
}

}  // namespace vireo::kup
