// `CQUILL_View_Update`: the main window's Update page. A group box with a
// line of text and a Start button that hands the card over to VireoKup
// (UpdatePageModel). Like the Connect page it acts through its own button,
// so the sheet's OK, Cancel and Apply are hidden while it is shown, and it
// shows the main window's status image at its lower left.
#pragma once

#include <QPixmap>
#include <functional>
#include <memory>

#include "platform/qt/property_page.h"
#include "utility/update/update_page_model.h"

namespace vireo::update {

class CQUILL_View_Update : public ui::PropertyPage {
 public:
  // `services.mainWindow` may be 0 here and is taken from the sheet the page
  // is added to; `statusImage` gives the main window's current status image.
  CQUILL_View_Update(platform::MessageLoop& loop, UpdatePageServices services,
                     std::function<ui::StatusPicture()> statusImage);

  void ReloadStatusImage();
  // What the last Start came to (Declined before any).
  StartOutcome LastOutcome() const { return lastOutcome_; }

 protected:
  void OnInitDialog() override;
  void OnSetActive() override;
  void OnKillActive() override;
  void OnSize(int width, int height) override;
  void OnNotice(int id, ui::Notice notice, int arg) override;

 private:
  void SetCaptions();
  UpdatePageModel& Model();

  UpdatePageServices services_;
  std::function<ui::StatusPicture()> statusImage_;
  std::unique_ptr<UpdatePageModel> model_;
  StartOutcome lastOutcome_ = StartOutcome::Declined;
};

}  // namespace vireo::update
