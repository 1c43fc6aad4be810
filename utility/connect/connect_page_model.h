// The Connect page's rules, free of any window: which profile is the
// default (the remembered one, else the carrier's, else the first), what the
// drop-down list shows and in which order, what a selection does, and the
// first-start decision to have the carrier profile made. The page's window
// maps its controls to these calls (through ConnectControls) and nothing
// more.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/message_box.h"
#include "utility/connect/connect_controls.h"
#include "utility/connect/dial_engine.h"
#include "utility/profiles/profile_store.h"

namespace vireo::connect {

// Control ids of the Connect page.
inline constexpr int kProfileGroupId = 1046;
inline constexpr int kPromptId = 1045;
inline constexpr int kProfileComboId = 1000;
inline constexpr int kConnectButtonId = 1001;
inline constexpr int kDisconnectButtonId = 1006;
inline constexpr int kInfoGroupId = 1050;
inline constexpr int kConnectTimeLabelId = 1061;
inline constexpr int kConnectTimeTextId = 1048;
inline constexpr int kByteLabelId = 1062;
inline constexpr int kByteTotalTextId = 1049;
inline constexpr int kFeeNoticeId = 1064;

// Each captioned control and the key of the text it shows.
inline constexpr std::pair<int, int> kConnectPageCaptions[] = {
    {kProfileGroupId, 11},    {kPromptId, 12},    {kConnectButtonId, 1},
    {kDisconnectButtonId, 2}, {kInfoGroupId, 13}, {kConnectTimeLabelId, 14},
    {kByteLabelId, 15},       {kFeeNoticeId, 16},
};

class ConnectPageModel {
 public:
  // The first-run work of start-up: whether this user is recorded in
  // vireomng.ini, and running VireoMng to record them.
  struct FirstStart {
    std::function<bool()> isUserRecorded;
    std::function<bool()> recordUser;
  };

  // Every reference outlives the model.
  ConnectPageModel(DialEngine& engine, profiles::ProfileStore& profiles, MessageBoxService& boxes,
                   ConnectControls& controls, FirstStart firstStart);

  // Reads CONNECT_ENTRY into the default profile and the combo text.
  void ReadDefault();
  const std::string& DefaultProfile() const { return engine_.state().defaultProfile; }

  // The page is made: the default resolved, on a user's first start the
  // carrier profile made, the counters at zero.
  void OnInitDialog();
  // The page is shown: the default resolved and stored again, the list
  // holding just it, the buttons set from the connection and the card.
  void OnSetActive();
  // The drop-down list is opening: every profile, the carrier's first.
  // `owner` owns the failure box.
  void FillList(WindowId owner);
  // The user picked item `index` of `count`.
  void OnSelectionChange(int index, int count);

 private:
  // The remembered name checked against the phonebook, the carrier-profile
  // flags noted, the choice shown.
  void ResolveDefault();
  // Shown in the combo box and written to CONNECT_ENTRY.
  void StoreDefault();

  DialEngine& engine_;
  profiles::ProfileStore& profiles_;
  MessageBoxService& boxes_;
  ConnectControls& controls_;
  FirstStart firstStart_;
  // Set as the default is resolved; never cleared. Together they decide
  // whether the carrier profile is made at a user's first start.
  bool carrierProfilePresent_ = false;
  bool carrierProfileMissing_ = false;
};

}  // namespace vireo::connect
