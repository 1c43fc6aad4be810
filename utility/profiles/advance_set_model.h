// The rules of the advanced settings dialog, without the window: the IP
// address mode, the authentication protocol and the DNS and WINS servers of
// a copy of the editor's record; when Apply is enabled; how the dialog's
// values are saved into its record; timer 5, which notices address changes
// that came without a field-changed notice.
//
// The window shows `State()` after `Open` and after every handler, and hands
// in what its controls hold (`AdvanceControls`) with every event.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "platform/message_loop.h"
#include "utility/profiles/profile_store.h"

namespace vireo::profiles {

// The five address fields, in this order everywhere.
enum AddressField {
  kIpField,
  kDnsPrimaryField,
  kDnsSecondaryField,
  kWinsPrimaryField,
  kWinsSecondaryField,
  kAddressFieldCount
};

// First octet in the high byte.
using Addresses = std::array<std::uint32_t, kAddressFieldCount>;

// What the dialog's controls hold.
struct AdvanceControls {
  bool ipManual = false;
  bool chap = true;
  bool dnsManual = false;
  bool winsManual = false;
  Addresses addresses{};  // a blank field reads 0.0.0.0
};

// What the dialog's controls are to show.
struct AdvanceView {
  AdvanceControls controls;
  std::array<bool, kAddressFieldCount> fieldEnabled{};
  bool applyEnabled = false;
};

class AdvanceSetModel {
 public:
  // Control ids of the dialog.
  static constexpr int kIpGroup = 1071;
  static constexpr int kIpAuto = 1025;
  static constexpr int kIpManual = 1027;
  static constexpr int kIpLabel = 1075;
  static constexpr int kIpAddress = 1034;
  static constexpr int kAuthGroup = 1072;
  static constexpr int kChap = 1029;
  static constexpr int kPap = 1031;
  static constexpr int kDnsGroup = 1073;
  static constexpr int kDnsAuto = 1019;
  static constexpr int kDnsManual = 1020;
  static constexpr int kDnsPrimaryLabel = 1076;
  static constexpr int kDnsPrimary = 1035;
  static constexpr int kDnsSecondaryLabel = 1077;
  static constexpr int kDnsSecondary = 1036;
  static constexpr int kWinsGroup = 1074;
  static constexpr int kWinsAuto = 1032;
  static constexpr int kWinsManual = 1033;
  static constexpr int kWinsPrimaryLabel = 1078;
  static constexpr int kWinsPrimary = 1037;
  static constexpr int kWinsSecondaryLabel = 1079;
  static constexpr int kWinsSecondary = 1038;
  static constexpr int kOkButton = 1;
  static constexpr int kCancelButton = 2;
  static constexpr int kApplyButton = 12321;
  // The address controls, in AddressField order.
  static constexpr int kAddressIds[kAddressFieldCount] = {kIpAddress, kDnsPrimary, kDnsSecondary,
                                                          kWinsPrimary, kWinsSecondary};

  static constexpr unsigned kCheckTimer = 5;
  static constexpr platform::Millis kCheckPeriodMs = 500;

  static constexpr int kTitleText = 23;  // "Profile Setting"
  static constexpr std::pair<int, int> kCaptions[] = {
      {kIpGroup, 33},
      {kIpAuto, 35},
      {kIpManual, 36},
      {kIpLabel, 34},
      {kAuthGroup, 37},
      {kChap, 38},
      {kPap, 39},
      {kDnsGroup, 40},
      {kDnsAuto, 35},
      {kDnsManual, 36},
      {kDnsPrimaryLabel, 41},
      {kDnsSecondaryLabel, 42},
      {kWinsGroup, 43},
      {kWinsAuto, 35},
      {kWinsManual, 36},
      {kWinsPrimaryLabel, 44},
      {kWinsSecondaryLabel, 45},
      {kOkButton, 30},
      {kCancelButton, 31},
      {kApplyButton, 32},
  };

  // The dialog's timers run on `window` of `loop`.
  AdvanceSetModel(platform::MessageLoop& loop, platform::WindowHandle window, ProfileRecord record);
  ~AdvanceSetModel();

  // Opening: the controls as the record says; timer 5 started.
  void Open();
  // A radio button was clicked (its id); the controls as they are now.
  void OnRadio(int id, const AdvanceControls& controls);
  // An address control sent its field-changed notice.
  void OnFieldChanged(const AdvanceControls& controls);
  void OnTimer(unsigned id, const AdvanceControls& controls);
  void OnApply(const AdvanceControls& controls);
  // OK: saved; the dialog closes with OK.
  void OnOk(const AdvanceControls& controls);
  // Cancel: the dialog closes with IDOK when Apply was pressed in this
  // opening (so the editor takes the applied values), else IDCANCEL.
  int OnCancel();

  const AdvanceView& View() const { return view_; }
  const ProfileRecord& Record() const { return record_; }
  bool TimerRunning() const { return timerRunning_; }

 private:
  void Save(const AdvanceControls& controls);
  void StopTimer();

  platform::MessageLoop& loop_;
  platform::WindowHandle window_;
  ProfileRecord record_;
  AdvanceView view_;
  Addresses taken_{};  // the addresses last taken from the controls
  bool appliedHere_ = false;
  bool timerRunning_ = false;
};

// Octets (first first) as an address with the first octet in the high byte,
// and back.
std::uint32_t ToAddress(const Ipv4Octets& octets);
Ipv4Octets ToOctets(std::uint32_t address);

}  // namespace vireo::profiles
