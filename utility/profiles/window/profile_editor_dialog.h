// `CQUILL_View_ProfileSetting`: the profile editor (name, dial number, user
// name, password) over ProfileEditorModel. Advance opens the advanced dialog.
#pragma once

#include <memory>

#include "platform/qt/dialog.h"
#include "utility/profiles/profile_editor_model.h"

namespace vireo::profiles {

class CQUILL_View_ProfileSetting : public ui::Dialog {
 public:
  // `openAdvanced` replaces the advanced dialog (tests); by default it is
  // CQUILL_VIEW_AdvanceSet over this dialog.
  CQUILL_View_ProfileSetting(platform::MessageLoop& loop, QWidget* owner, ProfileStore& store,
                             const ProfileRecord& record,
                             ProfileEditorModel::OpenAdvanced openAdvanced = {});
  ~CQUILL_View_ProfileSetting() override;

  // What the Setting page takes back, whichever button closed the dialog.
  const ProfileRecord& Record() const { return model_->Record(); }
  ProfileEditorModel& Model() { return *model_; }

 protected:
  void OnInitDialog() override;
  void OnOk() override;
  void OnApply() override;
  void OnNotice(int id, ui::Notice notice, int arg) override;

 private:
  ProfileFieldTexts ReadFields() const;
  void AfterFailedSave();
  void SetCaptions();

  std::unique_ptr<ProfileEditorModel> model_;
  bool filling_ = false;
};

}  // namespace vireo::profiles
