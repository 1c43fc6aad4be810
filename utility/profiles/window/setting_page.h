// `CQUILL_View_Setting`: the Setting page of the main window over
// SettingPageModel. New and Edit open the profile editor.
#pragma once

#include <QLabel>
#include <functional>
#include <memory>
#include <string>

#include "common/message_box.h"
#include "platform/qt/property_page.h"
#include "utility/profiles/profile_editor_model.h"
#include "utility/profiles/setting_page_model.h"

namespace vireo::profiles {

struct SettingPageServices {
  ProfileStore& store;
  MessageBoxService& boxes;
  // The main window's current status image (its resource id).
  std::function<int()> statusImage;
  // Runs the profile editor on a record and gives back its record; by
  // default CQUILL_View_ProfileSetting over the page.
  SettingPageModel::OpenEditor openEditor;
};

class CQUILL_View_Setting : public ui::PropertyPage {
 public:
  CQUILL_View_Setting(platform::MessageLoop& loop, SettingPageServices services);
  ~CQUILL_View_Setting() override;

  // Takes the main window's current status image again.
  void ReloadStatusImage();
  SettingPageModel& Model() { return *model_; }
  QLabel* StatusImageLabel() const { return statusLabel_; }

 protected:
  void OnInitDialog() override;
  void OnSetActive() override;
  void OnKillActive() override;
  void OnSize(int width, int height) override;
  void OnNotice(int id, ui::Notice notice, int arg) override;

 private:
  // The list and the buttons as the model says.
  void Render();
  void SetCaptions();

  SettingPageServices services_;
  std::unique_ptr<SettingPageModel> model_;
  // The status image as a control of its own, so that it can describe itself.
  QLabel* statusLabel_ = nullptr;
};

}  // namespace vireo::profiles
