/*
 * Builds the Setting page's controls and drives them from SettingPageModel. Each notice from the
 * profile list or a button goes to the model. Render then copies the model's items, selection and
 * button states back into the controls. Captions and the status image are renewed each time the
 * page becomes active, and the sheet's own OK, Cancel and Apply are hidden while it is shown. When
 * no editor hook is given, the model's hook runs a modal CQUILL_View_ProfileSetting over this
 * page.
 */
#include "utility/profiles/window/setting_page.h"

#include <QPushButton>
#include <utility>

#include "common/language.h"
#include "common/text_table.h"
#include "platform/qt/controls.h"
#include "platform/qt/pixel_layout.h"
#include "platform/qt/property_sheet.h"
#include "resources/status_images.h"
#include "utility/profiles/window/profile_editor_dialog.h"

namespace vireo::profiles {
namespace {

using M = SettingPageModel;
using ui::FromW;
using ui::Px;

// Where the page keeps its controls for a client size (w, h).
constexpr ui::Placement kLayout[] = {
    {M::kGroup, Px(10), Px(10), FromW(-20), Px(130)},
    {M::kProfileList, Px(30), Px(65), FromW(-200), Px(400)},
    {M::kDefaultButton, FromW(-100), Px(65), Px(80), Px(20)},
    {M::kNewButton, FromW(-280), Px(100), Px(80), Px(20)},
    {M::kEditButton, FromW(-190), Px(100), Px(80), Px(20)},
    {M::kDeleteButton, FromW(-100), Px(100), Px(80), Px(20)},
};

// The page's size in its dialog template.
constexpr int kTemplateWidth = 567;
// Used for the first layout in the constructor, before any OnSize gives the real client size.
constexpr int kTemplateHeight = 485;

}  // namespace

CQUILL_View_Setting::CQUILL_View_Setting(platform::MessageLoop& loop, SettingPageServices services)
    : ui::PropertyPage(loop), services_(std::move(services)) {
  if (!services_.openEditor) {
    // The default editor runs modally and gives back the record it holds when it closes. It reads
    // services_.store through this when it runs. The model is built only after this default is
    // filled in, so the model receives it.
    services_.openEditor = [this](const ProfileRecord& record) {
      CQUILL_View_ProfileSetting editor(this->loop(), this, services_.store, record);
      editor.DoModal();
      return editor.Record();
    };
  }
  model_ =
      std::make_unique<SettingPageModel>(services_.store, services_.boxes, services_.openEditor);
  model_->SetOwner(handle());

  setFont(ui::WindowFont());
  ui::AddGroupBox(this, M::kGroup, "", {});
  QLabel* prompt = ui::AddLabel(this, M::kPrompt, "", {30, 35, 400, 20});
  // setBuddy lets the prompt's mnemonic move focus to the profile list.
  prompt->setBuddy(ui::AddComboBox(this, M::kProfileList, {}));
  ui::AddButton(this, M::kDefaultButton, "", {});
  ui::AddButton(this, M::kNewButton, "", {});
  ui::AddButton(this, M::kEditButton, "", {});
  ui::AddButton(this, M::kDeleteButton, "", {});
  // Edit and Delete stay disabled until Render applies the model's rules.
  EnableControl(M::kEditButton, false);
  EnableControl(M::kDeleteButton, false);
  // The label has the page as its Qt parent, so it is deleted with the page. ReloadStatusImage
  // gives it its picture and place.
  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("statusImage"));
  ui::ApplyLayout(kLayout, kTemplateWidth, kTemplateHeight, *this);
}

CQUILL_View_Setting::~CQUILL_View_Setting() { DestroyControls(); }

void CQUILL_View_Setting::ReloadStatusImage() {
  // Without a statusImage service the id is 0. The label sits 70 pixels above the bottom: at
  // height 485 its top is 415.
  const int id = services_.statusImage ? services_.statusImage() : 0;
  statusLabel_->setPixmap(QPixmap::fromImage(resources::StatusBitmap(id)));
  statusLabel_->setAccessibleName(
      ui::Q(resources::DescribeStatusBitmap(id, Language() == kLanguageJapanese)));
  statusLabel_->setGeometry(10, height() - 70, resources::kStatusImageSize,
                            resources::kStatusImageSize);
}

void CQUILL_View_Setting::OnInitDialog() {
  ReloadStatusImage();
  SetCaptions();
}

void CQUILL_View_Setting::OnSetActive() {
  // This page acts through its own buttons.
  for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
    // The buttons are hidden, not disabled; OnKillActive shows them again for the page that comes
    // next.
    if (QWidget* button = SheetControl(id)) button->hide();
  }
  // The model is told first, so Render shows the state the model has after OnShown.
  model_->OnShown();
  Render();
  SetCaptions();
  ReloadStatusImage();
}

void CQUILL_View_Setting::OnKillActive() {
  for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
    if (QWidget* button = SheetControl(id)) button->show();
  }
}

void CQUILL_View_Setting::OnSize(int width, int height) {
  ui::ApplyLayout(kLayout, width, height, *this);
  // Only the status label's position changes here; its size stays fixed and it keeps its 70-pixel
  // offset from the bottom.
  statusLabel_->move(10, height - 70);
}

void CQUILL_View_Setting::OnNotice(int id, ui::Notice notice, int arg) {
  // Drop-down and selection notices count only from the list. Any notice other than a click, or a
  // click on an id not handled here, returns without rendering.
  if (id == M::kProfileList && notice == ui::Notice::DropDown) {
    model_->OnDropDown();
  } else if (id == M::kProfileList && notice == ui::Notice::SelChange) {
    model_->OnSelChange(arg);
  } else if (notice != ui::Notice::Clicked) {
    return;
  } else if (id == M::kDefaultButton) {
    model_->OnDefault();
  } else if (id == M::kNewButton) {
    model_->OnNew();
  } else if (id == M::kEditButton) {
    // Focus goes back to the list before the model runs the editor.
    FocusControl(M::kProfileList);
    model_->OnEdit();
  } else if (id == M::kDeleteButton) {
    model_->OnDelete();
  } else {
    return;
  }
  // Every handled notice ends with a full render, since the model may have changed its items,
  // selection or button states.
  Render();
}

void CQUILL_View_Setting::Render() {
  auto* list = ControlAs<ui::ComboBox>(M::kProfileList);
  // The combo box is cleared and refilled each time, and then the model's selected index is set.
  list->ResetContent();
  for (const std::string& item : model_->Items()) list->AddString(item);
  list->SetCurSel(model_->Selected());
  EnableControl(M::kEditButton, model_->EditEnabled());
  EnableControl(M::kDeleteButton, model_->DeleteEnabled());
}

void CQUILL_View_Setting::SetCaptions() {
  // Each kCaptions pair maps a control id to a text key, looked up in the current language.
  for (const auto& [id, key] : M::kCaptions) SetControlText(id, LookupText(key));
}

}  // namespace vireo::profiles
