#include "utility/pages/window/tool_page.h"

#include <QLabel>
#include <QRadioButton>
#include <utility>

#include "platform/qt/controls.h"
#include "platform/qt/property_sheet.h"
#include "utility/window/page_layouts.h"

namespace vireo::pages {
namespace {

// The page's size in its dialog template; the resize table's controls start
// where it puts them for this size, the others stay where they are made.
constexpr int kTemplateWidth = 567;
constexpr int kTemplateHeight = 485;

}  // namespace

// The page's controls as the model sees them.
class CQUILL_View_Tool::Controls : public ToolControls {
 public:
  explicit Controls(CQUILL_View_Tool& page) : page_(page) {}

  bool IsChecked(int id) const override { return page_.IsChecked(id); }
  void SetChecked(int id, bool checked) override { page_.SetChecked(id, checked); }
  void SetText(int id, const std::string& text) override {
    if (id == kSheetOk || id == kSheetCancel || id == kSheetApply) {
      if (ui::PropertySheet* sheet = page_.Sheet()) sheet->SetControlText(id, text);
    } else {
      page_.SetControlText(id, text);
    }
  }
  void SetModified(bool modified) override { page_.SetModified(modified); }

 private:
  CQUILL_View_Tool& page_;
};

CQUILL_View_Tool::CQUILL_View_Tool(platform::MessageLoop& loop, ToolPageServices services)
    : ui::PropertyPage(loop),
      services_(std::move(services)),
      model_(services_.registry, services_.programPath),
      controls_(std::make_unique<Controls>(*this)) {
  setFont(ui::WindowFont());
  // Group boxes first: the controls they frame lie above them.
  ui::AddGroupBox(this, kLanguageGroup, "", {});
  ui::AddRadioButton(this, kJapaneseRadio, "", {30, 35, 150, 20});
  ui::AddRadioButton(this, kEnglishRadio, "", {200, 35, 150, 20});
  ui::AddGroupBox(this, kInfoGroup, "", {});
  QLabel* numberLabel = ui::AddLabel(this, kNumberLabel, "", {30, 110, 200, 20});
  QLabel* number = ui::AddLabel(this, kNumberText, "", {}, Qt::AlignRight);
  // The number can be reached from the keyboard and is read with its label.
  number->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  number->setFocusPolicy(Qt::StrongFocus);
  numberLabel->setBuddy(number);
  ui::AddGroupBox(this, kAutoRunGroup, "", {});
  ui::AddRadioButton(this, kAutoRunOn, "", {30, 175, 150, 20});
  ui::AddRadioButton(this, kAutoRunOff, "", {200, 175, 150, 20});
  ui::AddGroupBox(this, kMinStartGroup, "", {});
  ui::AddRadioButton(this, kMinStartOn, "", {30, 245, 150, 20});
  ui::AddRadioButton(this, kMinStartOff, "", {200, 245, 150, 20});
  ui::AddGroupBox(this, kLedGroup, "", {});
  ui::AddRadioButton(this, kLedOn, "", {30, 315, 150, 20});
  ui::AddRadioButton(this, kLedOff, "", {200, 315, 150, 20});
  ui::MakeRadioGroup(this, {kJapaneseRadio, kEnglishRadio});
  ui::MakeRadioGroup(this, {kAutoRunOn, kAutoRunOff});
  ui::MakeRadioGroup(this, {kMinStartOn, kMinStartOff});
  ui::MakeRadioGroup(this, {kLedOn, kLedOff});
  PlaceControls(kTemplateWidth, kTemplateHeight);
}

CQUILL_View_Tool::~CQUILL_View_Tool() { DestroyControls(); }

void CQUILL_View_Tool::ApplyToolSettings(ToolSettingsHost& host) {
  model_.ApplyToolSettings(*controls_, host, services_.phoneNumber ? services_.phoneNumber() : "");
  SetAccessibleTexts();
  ReloadStatusImage();
}

void CQUILL_View_Tool::RevertToolSettings() { model_.RevertToolSettings(*controls_); }

void CQUILL_View_Tool::SetCaptions() {
  model_.SetCaptions(*controls_, services_.phoneNumber ? services_.phoneNumber() : "");
  SetAccessibleTexts();
  update();
}

void CQUILL_View_Tool::ReloadStatusImage() {
  SetStatusImage(services_.statusImage ? services_.statusImage() : ui::StatusPicture{});
}

void CQUILL_View_Tool::SetAccessibleTexts() {
  for (const RadioInGroup& pair : kToolRadios) {
    QWidget* radio = Control(pair.radio);
    QWidget* group = Control(pair.group);
    if (!radio || !group) continue;
    radio->setAccessibleName(radio->property("text").toString());
    radio->setAccessibleDescription(group->property("title").toString());
    group->setAccessibleName(group->property("title").toString());
  }
  if (QWidget* group = Control(kInfoGroup)) {
    group->setAccessibleName(group->property("title").toString());
  }
  if (QWidget* number = Control(kNumberText)) {
    number->setAccessibleName(ui::Q(ControlText(kNumberLabel) + " " + ControlText(kNumberText)));
  }
}

// --- Page events

void CQUILL_View_Tool::OnInitDialog() {
  model_.LoadValues();
  model_.SetRadioButtons(*controls_);
  SetCaptions();
}

void CQUILL_View_Tool::OnSetActive() {
  // The page that was shown before may have hidden the main window's
  // buttons; this page is the one they act for.
  for (int id : {kSheetOk, kSheetCancel, kSheetApply}) {
    if (QWidget* button = SheetControl(id)) button->show();
  }
  PlaceControls(width(), height());
  SetCaptions();
  ReloadStatusImage();
  if (activatedBefore_) update();
  activatedBefore_ = true;
}

void CQUILL_View_Tool::OnSize(int width, int height) { PlaceControls(width, height); }

void CQUILL_View_Tool::PlaceControls(int width, int height) {
  // The tab control sizes every page, shown or not; the main window's
  // buttons follow only the page that is shown.
  const ui::PropertySheet* sheet = Sheet();
  const bool shown = sheet && sheet->ActivePage() == this;
  ui::ApplyLayout(ui::kToolPageLayout, width, height, *this, shown ? sheet : nullptr);
}

void CQUILL_View_Tool::OnNotice(int id, ui::Notice notice, int /*arg*/) {
  if (notice == ui::Notice::Clicked) model_.OnClicked(id, *controls_);
}

}  // namespace vireo::pages
