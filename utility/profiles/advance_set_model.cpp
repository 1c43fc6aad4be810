/*
 * Converts between four-octet arrays and 32-bit addresses, and runs the advanced-settings dialog's
 * state over a copy of a profile record. Open fills the view from the record and starts timer 5.
 * The radio, field and timer handlers copy the controls into the view, enable Apply and keep
 * taken_ as the last addresses seen, so the timer enables Apply only on an address change no
 * notice reported. Apply and OK both go through Save, which writes the controls back into the
 * record and stops the timer. OnCancel also stops the timer and reports IDOK once Apply has been
 * pressed.
 */
#include "utility/profiles/advance_set_model.h"

#include <utility>

#include "common/message_box.h"

namespace vireo::profiles {

std::uint32_t ToAddress(const Ipv4Octets& o) {
  // Example: {192, 168, 1, 2} gives 0xC0A80102.
  return std::uint32_t{o[0]} << 24 | std::uint32_t{o[1]} << 16 | std::uint32_t{o[2]} << 8 | o[3];
}

Ipv4Octets ToOctets(std::uint32_t a) {
  // Each cast keeps the low byte of the shifted value, undoing ToAddress.
  return {static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
          static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
}

AdvanceSetModel::AdvanceSetModel(platform::MessageLoop& loop, platform::WindowHandle window,
                                 ProfileRecord record)
    : loop_(loop), window_(window), record_(std::move(record)) {}

AdvanceSetModel::~AdvanceSetModel() { StopTimer(); }

void AdvanceSetModel::Open() {
  AdvanceControls& c = view_.controls;
  // Only the value 1 reads as manual or CHAP; any other stored value reads as automatic or PAP.
  c.ipManual = record_.ipManual == 1;
  c.chap = record_.authChap == 1;
  c.dnsManual = record_.dnsManual == 1;
  c.winsManual = record_.winsManual == 1;
  // Fields in automatic mode are disabled and show nothing of the record.
  c.addresses = {};
  // Addresses are copied only for fields whose mode is manual; the rest stay 0.
  if (c.ipManual) c.addresses[kIpField] = ToAddress(record_.ipAddress);
  if (c.dnsManual) {
    c.addresses[kDnsPrimaryField] = ToAddress(record_.dnsPrimary);
    c.addresses[kDnsSecondaryField] = ToAddress(record_.dnsSecondary);
  }
  if (c.winsManual) {
    c.addresses[kWinsPrimaryField] = ToAddress(record_.winsPrimary);
    c.addresses[kWinsSecondaryField] = ToAddress(record_.winsSecondary);
  }
  // The order follows AddressField: IP, DNS primary and secondary, WINS primary and secondary.
  view_.fieldEnabled = {c.ipManual, c.dnsManual, c.dnsManual, c.winsManual, c.winsManual};
  view_.applyEnabled = false;
  // Starting taken_ from the shown addresses keeps the first timer tick from enabling Apply.
  taken_ = c.addresses;
  appliedHere_ = false;
  // timerRunning_ records the timer so StopTimer kills it at most once.
  loop_.SetTimer(window_, kCheckTimer, kCheckPeriodMs);
  timerRunning_ = true;
}

void AdvanceSetModel::OnRadio(int id, const AdvanceControls& controls) {
  view_.controls = controls;
  auto& enabled = view_.fieldEnabled;
  switch (id) {
    case kIpAuto:
    case kIpManual:
      enabled[kIpField] = id == kIpManual;
      break;
    case kDnsAuto:
    case kDnsManual:
      enabled[kDnsPrimaryField] = enabled[kDnsSecondaryField] = id == kDnsManual;
      break;
    case kWinsAuto:
    case kWinsManual:
      enabled[kWinsPrimaryField] = enabled[kWinsSecondaryField] = id == kWinsManual;
      break;
    case kChap:
    // CHAP and PAP change no field state but still enable Apply.
    case kPap:
      break;
    default:
      // Other ids update the view's controls only, leaving Apply and taken_ as they were.
      return;
  }
  view_.applyEnabled = true;
  // Taking the addresses here stops the next timer tick from reporting the same change again.
  taken_ = controls.addresses;
}

void AdvanceSetModel::OnFieldChanged(const AdvanceControls& controls) {
  view_.controls = controls;
  view_.applyEnabled = true;
  taken_ = controls.addresses;
}

void AdvanceSetModel::OnTimer(unsigned id, const AdvanceControls& controls) {
  if (id != kCheckTimer) return;
  view_.controls = controls;
  // The timer only ever enables Apply; it never disables it.
  if (controls.addresses != taken_) {
    view_.applyEnabled = true;
    taken_ = controls.addresses;
  }
}

void AdvanceSetModel::OnApply(const AdvanceControls& controls) {
  view_.applyEnabled = false;
  Save(controls);
  appliedHere_ = true;
}

// OK saves but sets neither appliedHere_ nor the Apply state.
void AdvanceSetModel::OnOk(const AdvanceControls& controls) { Save(controls); }

int AdvanceSetModel::OnCancel() {
  StopTimer();
  // After Apply followed by Cancel, the result is IDOK, since the record already holds the applied
  // values.
  return appliedHere_ ? IDOK : IDCANCEL;
}

void AdvanceSetModel::Save(const AdvanceControls& c) {
  view_.controls = c;
  taken_ = c.addresses;
  const Addresses& a = c.addresses;
  record_.ipManual = c.ipManual ? 1 : 0;
  // In automatic mode the stored address is zeroed, whatever the field held.
  record_.ipAddress = c.ipManual ? ToOctets(a[kIpField]) : Ipv4Octets{};
  record_.authChap = c.chap ? 1 : 0;
  // Manual servers without a preferred one (blank reads 0.0.0.0) are none.
  const bool dns = c.dnsManual && a[kDnsPrimaryField] != 0;
  record_.dnsManual = dns ? 1 : 0;
  record_.dnsPrimary = dns ? ToOctets(a[kDnsPrimaryField]) : Ipv4Octets{};
  record_.dnsSecondary = dns ? ToOctets(a[kDnsSecondaryField]) : Ipv4Octets{};
  const bool wins = c.winsManual && a[kWinsPrimaryField] != 0;
  record_.winsManual = wins ? 1 : 0;
  record_.winsPrimary = wins ? ToOctets(a[kWinsPrimaryField]) : Ipv4Octets{};
  record_.winsSecondary = wins ? ToOctets(a[kWinsSecondaryField]) : Ipv4Octets{};
  // After this, changes are noticed through the notices and the radio buttons.
  StopTimer();
}

void AdvanceSetModel::StopTimer() {
  // The guard lets the destructor call this again after Cancel or Save has already stopped the
  // timer.
  if (timerRunning_) loop_.KillTimer(window_, kCheckTimer);
  timerRunning_ = false;
}

}  // namespace vireo::profiles
