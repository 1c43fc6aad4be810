/*
 * Builds the profile editor dialog (four labelled edits and the Advance, OK, Cancel and Apply
 * buttons) and wires it to ProfileEditorModel. When none is passed in, the constructor supplies an
 * advanced opener that runs CQUILL_VIEW_AdvanceSet modally over this dialog. OnInitDialog opens
 * the model and fills the edits with filling_ set, so the fill does not count as a user change.
 * Later Changed notices reach the model, and Apply's enable state is refreshed from the model
 * after every handled event. OK and Apply read the four edits into one ProfileFieldTexts, and a
 * refused OK leaves the dialog open.
 */
#include "utility/profiles/window/profile_editor_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "common/text_table.h"
#include "platform/qt/controls.h"
#include "utility/profiles/window/advance_set_dialog.h"

namespace vireo::profiles {
namespace {

using M = ProfileEditorModel;

constexpr int kWidth = 360;
constexpr int kHeight = 230;

// Each labelled field: label, edit, limit, hidden, row.
struct FieldRow {
  // `limit` is the edit's maximum length, counted in UTF-16 units according to the tests, and
  // `hidden` masks the typed text.
  int label, edit, limit;
  bool hidden;
  int y;
};
constexpr FieldRow kFieldRows[] = {
    {M::kNameLabel, M::kNameEdit, M::kNameLimit, false, 30},
    {M::kDialNumberLabel, M::kDialNumberEdit, M::kDialNumberLimit, false, 95},
    {M::kUserNameLabel, M::kUserNameEdit, M::kUserNameLimit, false, 125},
    {M::kPasswordLabel, M::kPasswordEdit, M::kPasswordLimit, true, 155},
};

}  // namespace

CQUILL_View_ProfileSetting::CQUILL_View_ProfileSetting(
    platform::MessageLoop& loop, QWidget* owner, ProfileStore& store, const ProfileRecord& record,
    ProfileEditorModel::OpenAdvanced openAdvanced)
    : Dialog(loop, owner) {
  // Capturing `this` is sound only while the model lives, and the model is owned by this dialog.
  if (!openAdvanced) {
    openAdvanced = [this](const ProfileRecord& r) -> std::optional<ProfileRecord> {
      CQUILL_VIEW_AdvanceSet advanced(this->loop(), this, r);
      // Any close other than IDOK returns nullopt, so only OK or Cancel after Apply hands a record
      // back.
      if (advanced.DoModal() != IDOK) return std::nullopt;
      return advanced.Record();
    };
  }
  // The model exists before any control is created and takes this dialog's handle as the owner of
  // its boxes.
  model_ = std::make_unique<ProfileEditorModel>(store, record, std::move(openAdvanced));
  model_->SetOwner(handle());

  setFixedSize(kWidth, kHeight);
  ui::AddGroupBox(this, M::kNameGroup, "", {10, 10, 340, 55});
  ui::AddGroupBox(this, M::kAuthGroup, "", {10, 75, 340, 110});
  for (const FieldRow& row : kFieldRows) {
    QLabel* label = ui::AddLabel(this, row.label, "", {20, row.y + 2, 115, 20});
    label->setBuddy(ui::AddEdit(this, row.edit, {135, row.y, 205, 22}, row.limit, row.hidden));
  }
  ui::AddButton(this, M::kAdvanceButton, "", {10, 195, 90, 24});
  ui::AddButton(this, M::kOkButton, "", {128, 195, 70, 24})->setDefault(true);
  ui::AddButton(this, M::kCancelButton, "", {204, 195, 70, 24});
  ui::AddButton(this, M::kApplyButton, "", {280, 195, 70, 24});
}

CQUILL_View_ProfileSetting::~CQUILL_View_ProfileSetting() { DestroyControls(); }

void CQUILL_View_ProfileSetting::OnInitDialog() {
  // The model must be opened before Fields is read.
  model_->Open();
  const ProfileFieldTexts fields = model_->Fields();
  // Filling the fields is not the user changing them.
  filling_ = true;
  SetControlText(M::kNameEdit, fields.name);
  SetControlText(M::kDialNumberEdit, fields.dialNumber);
  SetControlText(M::kUserNameEdit, fields.userName);
  SetControlText(M::kPasswordEdit, fields.password);
  // The guard is cleared before the Apply state is read, so the fill has not changed it.
  filling_ = false;
  EnableControl(M::kApplyButton, model_->ApplyEnabled());
  SetCaptions();
  // Focus starts on the name field.
  FocusControl(M::kNameEdit);
}

ProfileFieldTexts CQUILL_View_ProfileSetting::ReadFields() const {
  // The order must match ProfileFieldTexts: name, dial number, user name, password.
  return {ControlText(M::kNameEdit), ControlText(M::kDialNumberEdit), ControlText(M::kUserNameEdit),
          ControlText(M::kPasswordEdit)};
}

void CQUILL_View_ProfileSetting::SetCaptions() {
  SetCaption(LookupText(M::kTitleText));
  for (const auto& [id, key] : M::kCaptions) SetControlText(id, LookupText(key));
}

// This runs after every Apply too, whatever its outcome, to refresh Apply and move focus back to
// the name when the model asks.
void CQUILL_View_ProfileSetting::AfterFailedSave() {
  EnableControl(M::kApplyButton, model_->ApplyEnabled());
  if (model_->FocusNameField()) FocusControl(M::kNameEdit);
}

void CQUILL_View_ProfileSetting::OnOk() {
  if (model_->OnOk(ReadFields())) {
    EndDialog(IDOK);
  } else {
    AfterFailedSave();
  }
}

void CQUILL_View_ProfileSetting::OnApply() {
  // The result of Apply is not checked, because the model's state covers both success and failure.
  model_->OnApply(ReadFields());
  AfterFailedSave();
}

void CQUILL_View_ProfileSetting::OnNotice(int id, ui::Notice notice, int /*arg*/) {
  // A Changed notice from any control counts as an edit. Notices that arrive while filling match
  // neither branch and return.
  if (notice == ui::Notice::Changed && !filling_) {
    model_->OnFieldChanged();
  } else if (id == M::kAdvanceButton && notice == ui::Notice::Clicked) {
    model_->OnAdvance();
  } else {
    return;
  }
  EnableControl(M::kApplyButton, model_->ApplyEnabled());
}

}  // namespace vireo::profiles
