/*
 * Builds the Help page, a group box holding an FAQ button and a selectable version text, each
 * paired with a label. The layout table keeps the box and both right-hand controls sized against
 * the page width on every resize. OnSetActive hides the sheet's OK, Cancel and Apply buttons and
 * refreshes the captions and status image, and OnKillActive shows those buttons again. A click on
 * the FAQ button goes to OpenFaqPage through the URL opener from the services.
 */
#include "utility/pages/window/help_page.h"

#include <QLabel>
#include <QPushButton>
#include <utility>

#include "platform/qt/controls.h"
#include "platform/qt/pixel_layout.h"
#include "platform/qt/property_sheet.h"
#include "utility/pages/help_page_model.h"

namespace vireo::pages {
namespace {

// The table is applied once at this size in the constructor, so FromW(-100) first puts the FAQ
// button at x = 567 - 100 = 467.
constexpr int kTemplateWidth = 567;
constexpr int kTemplateHeight = 485;

// The two labels keep the places they are made at.
constexpr ui::Placement kHelpPageLayout[] = {
    {kAboutGroup, ui::Px(10), ui::Px(10), ui::FromW(-20), ui::Px(90)},
    {kFaqButton, ui::FromW(-100), ui::Px(35), ui::Px(80), ui::Px(20)},
    {kVersionText, ui::FromW(-100), ui::Px(65), ui::Px(80), ui::Px(20)},
};

// The sheet buttons this page hides while shown and restores when left.
constexpr int kSheetButtons[] = {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply};

}  // namespace

CQUILL_View_Help::CQUILL_View_Help(platform::MessageLoop& loop, HelpPageServices services)
    : ui::PropertyPage(loop), services_(std::move(services)) {
  setFont(ui::WindowFont());
  ui::AddGroupBox(this, kAboutGroup, "", {});
  QLabel* faqLabel = ui::AddLabel(this, kFaqLabel, "", {30, 37, 300, 20});
  QPushButton* faqButton = ui::AddButton(this, kFaqButton, "", {});
  QLabel* versionLabel = ui::AddLabel(this, kVersionLabel, "", {30, 65, 300, 20});
  QLabel* version = ui::AddLabel(this, kVersionText, "", {}, Qt::AlignHCenter);
  // With a buddy, the label's text is read for the button.
  faqLabel->setBuddy(faqButton);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Without StrongFocus, a QLabel never takes keyboard focus, even when its text is selectable.
  version->setFocusPolicy(Qt::StrongFocus);  // reached by Tab, read with its label
  versionLabel->setBuddy(version);
  ui::ApplyLayout(kHelpPageLayout, kTemplateWidth, kTemplateHeight, *this);
}

CQUILL_View_Help::~CQUILL_View_Help() { DestroyControls(); }

void CQUILL_View_Help::ReloadStatusImage() {
  // With no status-image callback, an empty picture is shown.
  SetStatusImage(services_.statusImage ? services_.statusImage() : ui::StatusPicture{});
}

void CQUILL_View_Help::SetCaptions() {
  for (const auto& [id, text] : HelpCaptions()) SetControlText(id, text);
  // The button's caption ("Connection") says what it does only with its
  // label; the version is read with its label.
  if (QWidget* button = Control(kFaqButton)) {
    // The description comes from the label text, so it must be set after the captions loop above.
    button->setAccessibleDescription(ui::Q(ControlText(kFaqLabel)));
  }
  if (QWidget* version = Control(kVersionText)) {
    // The label and value are joined with one space, e.g. "Version Information:" and "Ver 1.2.9"
    // give "Version Information: Ver 1.2.9".
    version->setAccessibleName(ui::Q(ControlText(kVersionLabel) + " " + ControlText(kVersionText)));
  }
  if (QWidget* group = Control(kAboutGroup))
    group->setAccessibleName(ui::Q(ControlText(kAboutGroup)));
}

// Captions are filled here, not in the constructor, which creates every control with an empty
// caption.
void CQUILL_View_Help::OnInitDialog() { SetCaptions(); }

void CQUILL_View_Help::OnSetActive() {
  for (int id : kSheetButtons) {
    // A button the sheet lacks is skipped.
    if (QWidget* button = SheetControl(id)) button->hide();
  }
  // Reading the captions on every activation lets a language change made while the page was hidden
  // show up.
  SetCaptions();
  ReloadStatusImage();
  // The first activation is not repainted here; later ones force a repaint of the refreshed
  // captions and image.
  if (activatedBefore_) update();
  activatedBefore_ = true;
}

void CQUILL_View_Help::OnKillActive() {
  for (int id : kSheetButtons) {
    if (QWidget* button = SheetControl(id)) button->show();
  }
}

void CQUILL_View_Help::OnSize(int width, int height) {
  ui::ApplyLayout(kHelpPageLayout, width, height, *this);
}

void CQUILL_View_Help::OnNotice(int id, ui::Notice notice, int /*arg*/) {
  // Without a URL opener, the click does nothing.
  if (id == kFaqButton && notice == ui::Notice::Clicked && services_.urlOpener) {
    OpenFaqPage(*services_.urlOpener);
  }
}

}  // namespace vireo::pages
