#include "utility/connect/connect_page.h"

#include <QPushButton>
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text_table.h"
#include "platform/qt/controls.h"
#include "platform/qt/page_layouts.h"
#include "platform/qt/property_sheet.h"
#include "utility/profiles/carrier_profile.h"
#include "utility/profiles/profile_list.h"

namespace vireo::connect {
namespace {

using Page = CQUILL_View_Connect;

constexpr int kTextAppTitle = 0;                // "Vireo Utility"
constexpr int kTextConnectionInfoFailure = 88;  // "Connection information acquisition failure."

// Each captioned control and the text it shows.
constexpr std::pair<int, int> kCaptions[] = {
    {Page::kProfileGroup, 11},    {Page::kPrompt, 12},    {Page::kConnectButton, 1},
    {Page::kDisconnectButton, 2}, {Page::kInfoGroup, 13}, {Page::kConnectTimeLabel, 14},
    {Page::kByteLabel, 15},       {Page::kFeeNotice, 16},
};

// The page's size in its dialog template. The controls the resize table
// places start where that table puts them for this size; the others stay
// where they are made.
constexpr int kTemplateWidth = 567;
constexpr int kTemplateHeight = 485;

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

struct CQUILL_View_Connect::Impl {
  ui::ComboBox* combo = nullptr;
  // Set as the default is resolved; never cleared. Together they decide
  // whether the carrier profile is made at a user's first start.
  bool carrierProfilePresent = false;
  bool carrierProfileMissing = false;
};

CQUILL_View_Connect::CQUILL_View_Connect(platform::MessageLoop& loop, ConnectPageServices services)
    : ui::PropertyPage(loop), services_(std::move(services)), impl_(std::make_unique<Impl>()) {
  setFont(ui::WindowFont());
  // Group boxes first: the controls they frame lie above them.
  ui::AddGroupBox(this, kProfileGroup, "", {});
  ui::AddLabel(this, kPrompt, "", {30, 35, 400, 20});
  impl_->combo = ui::AddComboBox(this, kProfileCombo, {});
  ui::AddButton(this, kConnectButton, "", {});
  ui::AddButton(this, kDisconnectButton, "", {});
  ui::AddGroupBox(this, kInfoGroup, "", {});
  ui::AddLabel(this, kConnectTimeLabel, "", {30, 160, 200, 20});
  ui::AddLabel(this, kConnectTimeText, std::string(kZeroConnectTime), {}, Qt::AlignRight);
  ui::AddLabel(this, kByteLabel, "", {30, 190, 200, 20});
  ui::AddLabel(this, kByteTotalText, std::string(kZeroByteTotal), {}, Qt::AlignRight);
  ui::AddLabel(this, kFeeNotice, "", {20, 235, 540, 130});
  ui::ApplyLayout(ui::kConnectPageLayout, kTemplateWidth, kTemplateHeight, *this);

  engine_ =
      std::make_unique<DialEngine>(loop, services_.dial, services_.phonebook, services_.profiles,
                                   services_.boxes, services_.history, *this);
}

CQUILL_View_Connect::~CQUILL_View_Connect() {
  // The controls go while the engine they report to still exists.
  DestroyControls();
}

// --- Used by the main window

void CQUILL_View_Connect::ReadDefault() {
  std::string& profile = engine_->state().defaultProfile;
  profile.clear();
  services_.profiles.ReadDefaultProfileName(profile);
  SetComboText(profile);
}

std::string CQUILL_View_Connect::DefaultProfileCopy() { return engine_->state().defaultProfile; }

void CQUILL_View_Connect::ReloadStatusImage() {
  SetStatusImage(services_.statusImage ? services_.statusImage() : QPixmap());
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
  ReadDefault();
  ResolveDefault();

  // A user's first start: once VireoMng has recorded them, the carrier's
  // profile is made if there is no profile to use or it is not there.
  const bool recorded = !services_.isUserRecorded || services_.isUserRecorded();
  if (!recorded && services_.recordUser && services_.recordUser() &&
      (engine_->state().defaultProfile.empty() || impl_->carrierProfileMissing)) {
    if (services_.profiles.CreateCarrierProfile()) {
      // The activation that follows reads and resolves CONNECT_ENTRY again.
      engine_->state().defaultProfile = std::string(profiles::kCarrierProfileName);
      impl_->carrierProfilePresent = true;
    }
  }

  ShowCounters(std::string(kZeroConnectTime), std::string(kZeroByteTotal));
  engine_->AttachWindows(Sheet() ? Sheet()->handle() : 0, handle());
  SetCaptions();
}

void CQUILL_View_Connect::OnSetActive() {
  // This page acts through its own buttons.
  for (int id : {ui::kSheetOk, ui::kSheetCancel, ui::kSheetApply}) {
    if (QWidget* button = SheetControl(id)) button->hide();
  }

  ReadDefault();
  ResolveDefault();
  StoreDefault();

  const std::string& profile = engine_->state().defaultProfile;
  ClearComboItems();
  if (!profile.empty()) SelectComboItem(impl_->combo->AddString(profile));

  if (profile.empty()) {
    engine_->EndConnection();
  } else if (!engine_->HasConnection()) {
    engine_->SetConnectButtons(engine_->IsCardPresent());
  }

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
    FillList();
  } else if (id == kProfileCombo && notice == ui::Notice::SelChange) {
    OnSelectionChange();
  }
}

// --- The default profile

void CQUILL_View_Connect::ResolveDefault() {
  std::string& profile = engine_->state().defaultProfile;
  const std::string remembered = profile;
  const std::optional<std::vector<std::string>> names = services_.profiles.EnumProfiles();
  if (!names) {
    // Silent: no profile is chosen, so Connect stays disabled.
    profile.clear();
    SetComboText("");
    return;
  }
  std::string chosen = Contains(*names, remembered) ? remembered
                       : names->empty()             ? std::string()
                                                    : names->front();
  if (Contains(*names, profiles::kCarrierProfileName)) {
    impl_->carrierProfilePresent = true;
    if (chosen != remembered) {
      // The remembered profile is gone: the carrier's takes its place.
      chosen = std::string(profiles::kCarrierProfileName);
      profile = chosen;
      StoreDefault();
    }
  } else if (!impl_->carrierProfilePresent) {
    impl_->carrierProfileMissing = true;
  }
  profile = chosen;
  SetComboText(chosen);
}

void CQUILL_View_Connect::StoreDefault() {
  const std::string& profile = engine_->state().defaultProfile;
  SetComboText(profile);
  services_.profiles.WriteDefaultProfileName(profile);
}

// --- Captions

void CQUILL_View_Connect::SetCaptions() {
  for (const auto& [id, key] : kCaptions) SetControlText(id, LookupText(key));
}

// --- The profile list

void CQUILL_View_Connect::FillList() {
  ui::ComboBox& combo = *impl_->combo;
  const std::string remembered = ComboText();
  combo.ResetContent();

  const std::optional<std::vector<std::string>> names = services_.profiles.EnumProfiles();
  if (!names) {
    services_.boxes.ShowMessage(handle(), LookupText(kTextConnectionInfoFailure),
                                LookupText(kTextAppTitle), MB_OK | MB_ICONERROR);
    // Nothing is selected any more, so there is nothing to dial.
    if (!engine_->HasConnection()) engine_->SetConnectButtons(false);
    return;
  }

  const std::vector<std::string> items = profiles::ProfileListOrder(*names);
  for (const std::string& item : items) combo.AddString(item);

  const auto found = std::find(items.begin(), items.end(), remembered);
  if (found != items.end()) {
    combo.SetCurSel(static_cast<int>(found - items.begin()));
  } else {
    // The shown profile is gone: the top of the list becomes the default.
    combo.SetCurSel(items.empty() ? -1 : 0);
    engine_->state().defaultProfile = ComboText();
    StoreDefault();
  }

  if (items.empty()) engine_->SetConnectButtons(false);
}

void CQUILL_View_Connect::OnSelectionChange() {
  ui::ComboBox& combo = *impl_->combo;
  const int index = combo.CurSel();
  const int count = combo.Count();
  if (engine_->HasConnection()) return;
  if (count == 0) {
    engine_->SetConnectButtons(false);
    return;
  }
  if (index < 0 || count < 2 || index >= count) combo.SetCurSel(0);
  engine_->SetConnectButtons(engine_->IsCardPresent());
}

}  // namespace vireo::connect
