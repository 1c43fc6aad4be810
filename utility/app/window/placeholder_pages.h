// Pages of the main window whose own controls are still to come (Setting,
// Setting): each holds its tab and shows the main
// window's status image at its lower left, as every page of the window does.
#pragma once

#include <QPixmap>
#include <functional>

#include "platform/qt/property_page.h"

namespace vireo::app {

class PlaceholderPage : public ui::PropertyPage {
 public:
  // `statusImage` gives the main window's current status image.
  PlaceholderPage(platform::MessageLoop& loop, std::function<QPixmap()> statusImage);

  // Takes the current status image again (the main window changed it while
  // this page is shown).
  void ReloadStatusImage();

 protected:
  void OnSetActive() override;

 private:
  std::function<QPixmap()> statusImage_;
};

}  // namespace vireo::app
