// `CQUILL_View_Help`: the Help page of the main window. The program's version
// and a button that opens the product's FAQ page in the user's browser. The
// main window's OK, Cancel and Apply buttons are hidden while it is shown.
#pragma once

#include <QPixmap>
#include <functional>

#include "platform/qt/property_page.h"
#include "platform/url_opener.h"

namespace vireo::pages {

struct HelpPageServices {
  // Where the FAQ page is opened; without one the button does nothing.
  platform::UrlOpener* urlOpener = nullptr;
  // The main window's current status image.
  std::function<ui::StatusPicture()> statusImage;
};

class CQUILL_View_Help : public ui::PropertyPage {
 public:
  CQUILL_View_Help(platform::MessageLoop& loop, HelpPageServices services);
  ~CQUILL_View_Help() override;

  void ReloadStatusImage();

 protected:
  void OnInitDialog() override;
  void OnSetActive() override;
  void OnKillActive() override;
  void OnSize(int width, int height) override;
  void OnNotice(int id, ui::Notice notice, int arg) override;

 private:
  void SetCaptions();

  HelpPageServices services_;
  bool activatedBefore_ = false;
};

}  // namespace vireo::pages
