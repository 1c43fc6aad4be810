/*
 * Shows the Update page's controls and passes a Start click to an UpdatePageModel, keeping the
 * result for LastOutcome. The model is built on first use, so the main window handle can be taken
 * from the sheet once the page is in one. Captions, the status image and the hidden sheet buttons
 * are renewed each time the page becomes active.
 */
#include "utility/update/window/update_page.h"

#include <QPushButton>
#include <utility>

#include "common/text_table.h"
#include "platform/qt/controls.h"
#include "platform/qt/property_sheet.h"

namespace vireo::update {
namespace {

// Converts the model's Rect to a QRect with the same four fields.
QRect Q(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// The page's size in its dialog template; OnSize moves the controls on.
constexpr int kTemplateWidth = 567;

}  // namespace

CQUILL_View_Update::CQUILL_View_Update(platform::MessageLoop& loop, UpdatePageServices services,
                                       std::function<ui::StatusPicture()> statusImage)
    : ui::PropertyPage(loop), services_(std::move(services)), statusImage_(std::move(statusImage)) {
  setFont(ui::WindowFont());
  // The group box first: the controls it frames lie above it.
  ui::AddGroupBox(this, kGroupBox, "", Q(GroupBoxRect(kTemplateWidth)));
  // The button ("Start") is read with the label that says what it starts.
  ui::AddLabel(this, kStartLabel, "", {30, 35, 400, 20})
      ->setBuddy(ui::AddButton(this, kStartButton, "", Q(StartButtonRect(kTemplateWidth))));
  // The status image is loaded here as well, before the page is first shown.
  ReloadStatusImage();
}

void CQUILL_View_Update::ReloadStatusImage() {
  SetStatusImage(statusImage_ ? statusImage_() : ui::StatusPicture{});
}

UpdatePageModel& CQUILL_View_Update::Model() {
  if (!model_) {
    // Only a 0 handle is replaced, and only when the page is in a sheet. The model receives a copy
    // of services_, so later changes to services_ do not reach it.
    if (services_.mainWindow == 0 && Sheet()) services_.mainWindow = Sheet()->handle();
    model_ = std::make_unique<UpdatePageModel>(services_);
  }
  return *model_;
}

void CQUILL_View_Update::SetCaptions() {
  for (const auto& [id, text] : kCaptions) SetControlText(id, LookupText(text));
  // The Start button's accessible description takes the label's current text, so it is reset with
  // every caption change.
  if (QWidget* button = Control(kStartButton)) {
    button->setAccessibleDescription(ui::Q(ControlText(kStartLabel)));
  }
}

void CQUILL_View_Update::OnInitDialog() { SetCaptions(); }

void CQUILL_View_Update::OnSetActive() {
  for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
    if (QWidget* button = SheetControl(id)) button->hide();
  }
  SetCaptions();
  ReloadStatusImage();
}

void CQUILL_View_Update::OnKillActive() {
  for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
    if (QWidget* button = SheetControl(id)) button->show();
  }
}

void CQUILL_View_Update::OnSize(int width, int /*height*/) {
  MoveControl(kGroupBox, Q(GroupBoxRect(width)));
  MoveControl(kStartButton, Q(StartButtonRect(width)));
  // The label keeps its place from the constructor; only the group box and the button follow the
  // width.
  update();
}

void CQUILL_View_Update::OnNotice(int id, ui::Notice notice, int /*arg*/) {
  // OnStart blocks while VireoKup runs, and its outcome is stored even when it is Declined.
  if (id == kStartButton && notice == ui::Notice::Clicked) lastOutcome_ = Model().OnStart();
}

}  // namespace vireo::update
