// `CQUILL_VIEW_AdvanceSet`: the advanced settings dialog (IP address mode,
// authentication protocol, DNS and WINS servers) over AdvanceSetModel.
#pragma once

#include <memory>

#include "platform/qt/dialog.h"
#include "utility/profiles/advance_set_model.h"

namespace vireo::profiles {

class CQUILL_VIEW_AdvanceSet : public ui::Dialog {
 public:
  CQUILL_VIEW_AdvanceSet(platform::MessageLoop& loop, QWidget* owner, const ProfileRecord& record);
  ~CQUILL_VIEW_AdvanceSet() override;

  // The dialog's record (what OK, or Cancel after Apply, hands back).
  const ProfileRecord& Record() const { return model_->Record(); }
  AdvanceSetModel& Model() { return *model_; }

 protected:
  void OnInitDialog() override;
  void OnOk() override;
  void OnCancel() override;
  void OnApply() override;
  void OnTimer(unsigned id) override;
  void OnNotice(int id, ui::Notice notice, int arg) override;

 private:
  AdvanceControls ReadControls() const;
  // Radio buttons, field states and Apply as the model says.
  void Render();
  void SetCaptions();

  std::unique_ptr<AdvanceSetModel> model_;
};

}  // namespace vireo::profiles
