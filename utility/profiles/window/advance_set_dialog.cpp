/*
 * Builds the advanced settings dialog's controls from two geometry tables and relays between them
 * and AdvanceSetModel. The constructor creates every control. OnInitDialog opens the model and
 * copies its view into the controls: the addresses, the checked radio buttons, the enable states
 * and the captions. The radio click, field change, timer and Apply handlers each read all controls
 * into one AdvanceControls snapshot, hand it to the model, then call Render to push the field and
 * Apply enable states back. OK ends the dialog with IDOK after handing the snapshot over, while
 * Cancel ends it with the code that the model's OnCancel returns.
 */
#include "utility/profiles/window/advance_set_dialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <iterator>

#include "common/text_table.h"
#include "platform/qt/controls.h"

namespace vireo::profiles {
namespace {

using M = AdvanceSetModel;

// The dialog is fixed at this size, and every geometry rectangle below assumes it.
constexpr int kWidth = 400;
constexpr int kHeight = 410;

// Each radio pair, the group it belongs to (read out with it, as the same
// captions appear in three groups) and its geometry row.
struct RadioRow {
  // `group` ties a radio pair to its address rows in the constructor and supplies the accessible
  // description in SetCaptions.
  int group, first, second, y;
};
// The order sets both the creation order and the Tab order, and kAddressRows must follow it.
constexpr RadioRow kRadioRows[] = {
    {M::kIpGroup, M::kIpAuto, M::kIpManual, 30},
    {M::kAuthGroup, M::kChap, M::kPap, 117},
    {M::kDnsGroup, M::kDnsAuto, M::kDnsManual, 170},
    {M::kWinsGroup, M::kWinsAuto, M::kWinsManual, 280},
};

// Each labelled address field.
struct AddressRow {
  // `section` must equal the group of the radio row these fields are created after.
  int section, label, field, y;
};
// The constructor walks this table with one cursor, so each group's rows must be contiguous and in
// the same order as kRadioRows. The authentication group has no rows: after the IP row, the cursor
// points at a DNS row, whose section does not match, so no field is created there.
constexpr AddressRow kAddressRows[] = {
    {M::kIpGroup, M::kIpLabel, M::kIpAddress, 55},
    {M::kDnsGroup, M::kDnsPrimaryLabel, M::kDnsPrimary, 195},
    {M::kDnsGroup, M::kDnsSecondaryLabel, M::kDnsSecondary, 225},
    {M::kWinsGroup, M::kWinsPrimaryLabel, M::kWinsPrimary, 305},
    {M::kWinsGroup, M::kWinsSecondaryLabel, M::kWinsSecondary, 335},
};

}  // namespace

CQUILL_VIEW_AdvanceSet::CQUILL_VIEW_AdvanceSet(platform::MessageLoop& loop, QWidget* owner,
                                               const ProfileRecord& record)
    : Dialog(loop, owner), model_(std::make_unique<AdvanceSetModel>(loop, handle(), record)) {
  setFixedSize(kWidth, kHeight);
  // Group boxes start without captions, which SetCaptions fills in after the model is open.
  ui::AddGroupBox(this, M::kIpGroup, "", {10, 10, 380, 80});
  ui::AddGroupBox(this, M::kAuthGroup, "", {10, 95, 380, 50});
  ui::AddGroupBox(this, M::kDnsGroup, "", {10, 150, 380, 105});
  ui::AddGroupBox(this, M::kWinsGroup, "", {10, 260, 380, 105});
  // Made section by section, so that Tab goes through each group's radio
  // buttons and then its address fields.
  const AddressRow* address = std::begin(kAddressRows);
  for (const RadioRow& row : kRadioRows) {
    ui::AddRadioButton(this, row.first, "", {20, row.y, 125, 20});
    ui::AddRadioButton(this, row.second, "", {150, row.y, 125, 20});
    ui::MakeRadioGroup(this, {row.first, row.second});
    // This consumes the address rows of the current group and stops at the first row of another
    // group or at the end of the table.
    for (; address != std::end(kAddressRows) && address->section == row.group; ++address) {
      QLabel* label = ui::AddLabel(this, address->label, "", {20, address->y + 2, 160, 20});
      // The buddy ties each label to its address field, and the window tests check this link.
      label->setBuddy(ui::AddIpAddress(this, address->field, {185, address->y, 150, 22}));
    }
  }
  // OK is the default button, so Enter activates it.
  ui::AddButton(this, M::kOkButton, "", {164, 375, 70, 24})->setDefault(true);
  ui::AddButton(this, M::kCancelButton, "", {242, 375, 70, 24});
  ui::AddButton(this, M::kApplyButton, "", {320, 375, 70, 24});
}

CQUILL_VIEW_AdvanceSet::~CQUILL_VIEW_AdvanceSet() { DestroyControls(); }

void CQUILL_VIEW_AdvanceSet::OnInitDialog() {
  // The model must be opened before View is read, because the view is built from the opened
  // record.
  model_->Open();
  const AdvanceView& view = model_->View();
  for (int i = 0; i < kAddressFieldCount; ++i) {
    auto* field = ControlAs<ui::IpAddressField>(M::kAddressIds[i]);
    // A field of an automatic setting stays blank.
    if (view.fieldEnabled[static_cast<std::size_t>(i)]) {
      field->SetAddress(view.controls.addresses[static_cast<std::size_t>(i)]);
    } else {
      field->ClearAddress();
    }
  }
  // Exactly one button of each pair is checked from the model's flags.
  SetChecked(view.controls.ipManual ? M::kIpManual : M::kIpAuto, true);
  SetChecked(view.controls.chap ? M::kChap : M::kPap, true);
  SetChecked(view.controls.dnsManual ? M::kDnsManual : M::kDnsAuto, true);
  SetChecked(view.controls.winsManual ? M::kWinsManual : M::kWinsAuto, true);
  Render();
  SetCaptions();
}

// Every address is read, including those in disabled or blank fields, and the model decides which
// ones count.
AdvanceControls CQUILL_VIEW_AdvanceSet::ReadControls() const {
  AdvanceControls c;
  c.ipManual = IsChecked(M::kIpManual);
  c.chap = IsChecked(M::kChap);
  c.dnsManual = IsChecked(M::kDnsManual);
  c.winsManual = IsChecked(M::kWinsManual);
  for (int i = 0; i < kAddressFieldCount; ++i) {
    c.addresses[static_cast<std::size_t>(i)] =
        ControlAs<ui::IpAddressField>(M::kAddressIds[i])->Address();
  }
  return c;
}

// Only the enable states change here: the address fields follow fieldEnabled and Apply follows
// applyEnabled.
void CQUILL_VIEW_AdvanceSet::Render() {
  const AdvanceView& view = model_->View();
  for (int i = 0; i < kAddressFieldCount; ++i) {
    EnableControl(M::kAddressIds[i], view.fieldEnabled[static_cast<std::size_t>(i)]);
  }
  EnableControl(M::kApplyButton, view.applyEnabled);
}

void CQUILL_VIEW_AdvanceSet::SetCaptions() {
  SetCaption(LookupText(M::kTitleText));
  // Captions must be set before the loop below reads the group texts, or the descriptions would be
  // empty.
  for (const auto& [id, key] : M::kCaptions) SetControlText(id, LookupText(key));
  for (const RadioRow& row : kRadioRows) {
    const QString group = ui::Q(ControlText(row.group));
    // Both radios get their group's caption as the accessible description, because the same
    // captions appear in three groups.
    for (int id : {row.first, row.second}) Control(id)->setAccessibleDescription(group);
  }
  for (const AddressRow& row : kAddressRows) {
    // Each address field takes its label's text as its accessible label, and the tests expect "
    // 1/4" after it on the first part.
    ControlAs<ui::IpAddressField>(row.field)->SetAccessibleLabel(ControlText(row.label));
  }
}

void CQUILL_VIEW_AdvanceSet::OnOk() {
  // No check happens here: the snapshot is handed over and the dialog always ends with IDOK.
  model_->OnOk(ReadControls());
  EndDialog(IDOK);
}

void CQUILL_VIEW_AdvanceSet::OnCancel() { EndDialog(model_->OnCancel()); }

void CQUILL_VIEW_AdvanceSet::OnApply() {
  model_->OnApply(ReadControls());
  // Render after Apply lets the model's new applyEnabled turn the button off.
  Render();
}

void CQUILL_VIEW_AdvanceSet::OnTimer(unsigned id) {
  // The timer hands the model a fresh snapshot, so a change that sent no notice still reaches it.
  model_->OnTimer(id, ReadControls());
  Render();
}

void CQUILL_VIEW_AdvanceSet::OnNotice(int id, ui::Notice notice, int /*arg*/) {
  // Every Clicked notice goes to OnRadio with its control id, while notices of other kinds return
  // without rendering.
  if (notice == ui::Notice::Clicked) {
    model_->OnRadio(id, ReadControls());
  } else if (notice == ui::Notice::FieldChanged) {
    model_->OnFieldChanged(ReadControls());
  } else {
    return;
  }
  Render();
}

}  // namespace vireo::profiles
