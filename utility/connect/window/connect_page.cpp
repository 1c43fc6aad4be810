#include "utility/connect/window/connect_page.h"

#include <QLabel>
#include <QPushButton>
#include <utility>

#include "common/text_table.h"
#include "platform/qt/controls.h"
#include "platform/qt/property_sheet.h"
#include "utility/window/page_layouts.h"

namespace vireo::connect {
namespace {

using Page = CQUILL_View_Connect;

// The page's size in its dialog template. The controls the resize table
// places start where that table puts them for this size; the others stay
// where they are made.
constexpr int kTemplateWidth = 567;
constexpr int kTemplateHeight = 485;

}  // namespace

struct CQUILL_View_Connect::Impl {
  ui::ComboBox* combo = nullptr;
};

CQUILL_View_Connect::CQUILL_View_Connect(platform::MessageLoop& loop, ConnectPageServices services)
    : ui::PropertyPage(loop), services_(std::move(services)), impl_(std::make_unique<Impl>()) {
  setFont(ui::WindowFont());
  // Group boxes first: the controls they frame lie above them.
  ui::AddGroupBox(this, kProfileGroup, "", {});
  QLabel* prompt = ui::AddLabel(this, kPrompt, "", {30, 35, 400, 20});
  impl_->combo = ui::AddComboBox(this, kProfileCombo, {});
  prompt->setBuddy(impl_->combo);
  ui::AddButton(this, kConnectButton, "", {});
  ui::AddButton(this, kDisconnectButton, "", {});
  ui::AddGroupBox(this, kInfoGroup, "", {});
  // The counters are read with their labels.
  ui::AddLabel(this, kConnectTimeLabel, "", {30, 160, 200, 20})
      ->setBuddy(
          ui::AddLabel(this, kConnectTimeText, std::string(kZeroConnectTime), {}, Qt::AlignRight));
  ui::AddLabel(this, kByteLabel, "", {30, 190, 200, 20})
      ->setBuddy(
          ui::AddLabel(this, kByteTotalText, std::string(kZeroByteTotal), {}, Qt::AlignRight));
  ui::AddLabel(this, kFeeNotice, "", {20, 235, 540, 130});
  ui::ApplyLayout(ui::kConnectPageLayout, kTemplateWidth, kTemplateHeight, *this);

  engine_ =
      std::make_unique<DialEngine>(loop, services_.dial, services_.phonebook, services_.profiles,
                                   services_.boxes, services_.history, *this);
  model_ = std::make_unique<ConnectPageModel>(
      *engine_, services_.profiles, services_.boxes, *this,
      ConnectPageModel::FirstStart{services_.isUserRecorded, services_.recordUser});
}

CQUILL_View_Connect::~CQUILL_View_Connect() {
  // The controls go while the engine they report to still exists.
  DestroyControls();
}

// --- Used by the main window

void CQUILL_View_Connect::ReadDefault() { model_->ReadDefault(); }

std::string CQUILL_View_Connect::DefaultProfileCopy() { return model_->DefaultProfile(); }

void CQUILL_View_Connect::ReloadStatusImage() {
  SetStatusImage(services_.statusImage ? services_.statusImage() : ui::StatusPicture{});
}

// --- ConnectControls: the combo box's text is always its selected item's

std::string CQUILL_View_Connect::ComboText() { return impl_->combo->Text(); }

void CQUILL_View_Connect::SetComboText(const std::string& text) {
  ui::ComboBox& combo = *impl_->combo;
  if (text.empty()) {
    combo.SetCurSel(-1);
    return;
  }
  // Exact: profiles may differ only in letter case.
  for (int i = 0; i < combo.Count(); ++i) {
    if (combo.ItemText(i) == text) {
      combo.SetCurSel(i);
      return;
    }
  }
  // A drop-down list can only show one of its items; between openings the
  // list holds just the current profile, so the text becomes that item.
  combo.ResetContent();
  combo.SetCurSel(combo.AddString(text));
}

void CQUILL_View_Connect::ClearComboItems() { impl_->combo->ResetContent(); }

void CQUILL_View_Connect::AddComboItem(const std::string& text) { impl_->combo->AddString(text); }

int CQUILL_View_Connect::FindComboItem(const std::string& text) {
  return impl_->combo->FindStringExact(-1, text);
}

void CQUILL_View_Connect::SelectComboItem(int index) { impl_->combo->SetCurSel(index); }

void CQUILL_View_Connect::EnableCombo(bool enable) { EnableControl(kProfileCombo, enable); }

void CQUILL_View_Connect::EnableConnectButton(bool enable) {
  EnableControl(kConnectButton, enable);
}

void CQUILL_View_Connect::FocusConnectButton() { FocusControl(kConnectButton); }

void CQUILL_View_Connect::EnableDisconnectButton(bool enable) {
  EnableControl(kDisconnectButton, enable);
}

void CQUILL_View_Connect::FocusDisconnectButton() {
  // The sheet's Enter presses the focused button, which makes it the current
  // control as well.
  FocusControl(kDisconnectButton);
}

void CQUILL_View_Connect::ShowCounters(const std::string& connectTime,
                                       const std::string& byteTotal) {
  SetControlText(kConnectTimeText, connectTime);
  SetControlText(kByteTotalText, byteTotal);
}

// --- Page events

void CQUILL_View_Connect::OnInitDialog() {
  model_->OnInitDialog();
  engine_->AttachWindows(Sheet() ? Sheet()->handle() : 0, handle());
  SetCaptions();
}

void CQUILL_View_Connect::OnSetActive() {
  // This page acts through its own buttons.
  for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
    if (QWidget* button = SheetControl(id)) button->hide();
  }
  model_->OnSetActive();
  SetCaptions();
  ReloadStatusImage();
}

void CQUILL_View_Connect::OnKillActive() {
  for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
    if (QWidget* button = SheetControl(id)) button->show();
  }
}

void CQUILL_View_Connect::OnSize(int width, int height) {
  ui::ApplyLayout(ui::kConnectPageLayout, width, height, *this);
}

std::intptr_t CQUILL_View_Connect::OnMessage(platform::Message& message) {
  // STATUS_TIMER and the dial notifier's failure notice belong to the engine.
  if (engine_ && engine_->HandlePageMessage(message)) return 0;
  return PropertyPage::OnMessage(message);
}

void CQUILL_View_Connect::OnNotice(int id, ui::Notice notice, int /*arg*/) {
  if (id == kConnectButton && notice == ui::Notice::Clicked) {
    engine_->Connect();
  } else if (id == kDisconnectButton && notice == ui::Notice::Clicked) {
    engine_->OnDisconnectButton();
  } else if (id == kProfileCombo && notice == ui::Notice::DropDown) {
    model_->FillList(handle());
  } else if (id == kProfileCombo && notice == ui::Notice::SelChange) {
    model_->OnSelectionChange(impl_->combo->CurSel(), impl_->combo->Count());
  }
}

// --- Captions

void CQUILL_View_Connect::SetCaptions() {
  for (const auto& [id, key] : kConnectPageCaptions) SetControlText(id, LookupText(key));
}

}  // namespace vireo::connect
