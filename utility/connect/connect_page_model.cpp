/*
 * Applies the Connect page's rules through ConnectControls. The default profile name lives in the
 * dial engine's state, and its stored copy is CONNECT_ENTRY in the profile store. ReadDefault
 * loads that name, ResolveDefault checks it against the phonebook's profiles and notes the
 * carrier-profile flags, and StoreDefault writes the result back; OnInitDialog and OnSetActive run
 * them in that order. FillList and OnSelectionChange handle the drop-down and decide whether
 * Connect is enabled. The two flags are only ever set to true, never back to false.
 */
#include "utility/connect/connect_page_model.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "common/text_table.h"
#include "utility/profiles/carrier_profile.h"
#include "utility/profiles/profile_list.h"

namespace vireo::connect {
namespace {

constexpr int kTextAppTitle = 0;                // "Vireo Utility"
constexpr int kTextConnectionInfoFailure = 88;  // "Connection information acquisition failure."

bool Contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

ConnectPageModel::ConnectPageModel(DialEngine& engine, profiles::ProfileStore& profiles,
                                   MessageBoxService& boxes, ConnectControls& controls,
                                   FirstStart firstStart)
    : engine_(engine),
      profiles_(profiles),
      boxes_(boxes),
      controls_(controls),
      firstStart_(std::move(firstStart)) {}

void ConnectPageModel::ReadDefault() {
  std::string profile;
  profiles_.ReadDefaultProfileName(profile);
  engine_.SetDefaultProfile(profile);
  controls_.SetComboText(profile);
}

void ConnectPageModel::OnInitDialog() {
  ReadDefault();
  ResolveDefault();

  // A user's first start: once VireoMng has recorded them, the carrier's
  // profile is made if there is no profile to use or it is not there.
  const bool recorded = !firstStart_.isUserRecorded || firstStart_.isUserRecorded();
  // A missing isUserRecorded counts as recorded. recordUser runs only for an unrecorded user, and
  // the carrier profile is made only if recording succeeds and either no default remains or a
  // resolve found no carrier profile before any resolve found one.
  if (!recorded && firstStart_.recordUser && firstStart_.recordUser() &&
      (DefaultProfile().empty() || carrierProfileMissing_)) {
    if (profiles_.CreateCarrierProfile()) {
      // The activation that follows reads and resolves CONNECT_ENTRY again.
      engine_.SetDefaultProfile(std::string(profiles::kCarrierProfileName));
      carrierProfilePresent_ = true;
    }
  }
  controls_.ShowCounters(std::string(kZeroConnectTime), std::string(kZeroByteTotal));
}

void ConnectPageModel::OnSetActive() {
  ReadDefault();
  ResolveDefault();
  StoreDefault();

  const std::string profile = DefaultProfile();
  controls_.ClearComboItems();
  if (!profile.empty()) {
    controls_.AddComboItem(profile);
    controls_.SelectComboItem(0);
  }
  // An empty default ends any connection. Otherwise the buttons follow the card's presence, but
  // only while no connection exists, so a live connection keeps its buttons as they are.
  if (profile.empty()) {
    engine_.EndConnection();
  } else if (!engine_.HasConnection()) {
    engine_.SetConnectButtons(engine_.IsCardPresent());
  }
}

void ConnectPageModel::ResolveDefault() {
  const std::string remembered = DefaultProfile();
  const std::optional<std::vector<std::string>> names = profiles_.EnumProfiles();
  if (!names) {
    // Silent: no profile is chosen, so Connect stays disabled.
    engine_.SetDefaultProfile("");
    controls_.SetComboText("");
    return;
  }
  // Example: remembered "A" with names {"B","C"} gives "B". If the carrier profile is also listed,
  // "B" differs from "A", so the carrier's name replaces it and is stored at once. An empty
  // remembered name with an empty list stays empty and is not stored.
  std::string chosen = Contains(*names, remembered) ? remembered
                       : names->empty()             ? std::string()
                                                    : names->front();
  if (Contains(*names, profiles::kCarrierProfileName)) {
    carrierProfilePresent_ = true;
    if (chosen != remembered) {
      // The remembered profile is gone: the carrier's takes its place.
      chosen = std::string(profiles::kCarrierProfileName);
      engine_.SetDefaultProfile(chosen);
      StoreDefault();
    }
  } else if (!carrierProfilePresent_) {
    carrierProfileMissing_ = true;
  }
  // Sets the choice on every path, including the one where the carrier branch has already set it.
  engine_.SetDefaultProfile(chosen);
  controls_.SetComboText(chosen);
}

void ConnectPageModel::StoreDefault() {
  controls_.SetComboText(DefaultProfile());
  profiles_.WriteDefaultProfileName(DefaultProfile());
}

void ConnectPageModel::FillList(WindowId owner) {
  const std::string remembered = controls_.ComboText();
  controls_.ClearComboItems();

  const std::optional<std::vector<std::string>> names = profiles_.EnumProfiles();
  if (!names) {
    boxes_.ShowMessage(owner, LookupText(kTextConnectionInfoFailure), LookupText(kTextAppTitle),
                       MB_OK | MB_ICONERROR);
    // Nothing is selected any more, so there is nothing to dial.
    if (!engine_.HasConnection()) engine_.SetConnectButtons(false);
    return;
  }

  const std::vector<std::string> items = profiles::ProfileListOrder(*names);
  for (const std::string& item : items) controls_.AddComboItem(item);

  // The match is exact, so a name that differs only in letter case counts as gone.
  const auto found = std::find(items.begin(), items.end(), remembered);
  if (found != items.end()) {
    controls_.SelectComboItem(static_cast<int>(found - items.begin()));
  } else {
    // The shown profile is gone: the top of the list becomes the default.
    controls_.SelectComboItem(items.empty() ? -1 : 0);
    // With an empty list, the default becomes empty and that empty name is written to
    // CONNECT_ENTRY.
    engine_.SetDefaultProfile(items.empty() ? std::string() : items.front());
    StoreDefault();
  }
  if (items.empty()) engine_.SetConnectButtons(false);
}

void ConnectPageModel::OnSelectionChange(int index, int count) {
  if (engine_.HasConnection()) return;
  if (count == 0) {
    engine_.SetConnectButtons(false);
    return;
  }
  // A missing or out-of-range index falls back to item 0, and so does any pick in a one-item list,
  // which reselects its only item.
  if (index < 0 || count < 2 || index >= count) controls_.SelectComboItem(0);
  engine_.SetConnectButtons(engine_.IsCardPresent());
}

}  // namespace vireo::connect
