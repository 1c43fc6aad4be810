// The rules of the profile editor, without the window: a new or an existing
// profile, what Apply, OK, Cancel and Advance do, when Apply is enabled, and
// which texts and limits the dialog shows.
//
// The window fills its four fields from `Fields()` after `Open`, hands in
// their texts with every action and mirrors `ApplyEnabled()`. Field changes
// made while the window fills the fields are not the user's and are not
// reported.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "common/message_box.h"
#include "platform/dialup/phonebook.h"
#include "utility/profiles/profile_store.h"

namespace vireo::profiles {

class ProfileEditorModel {
 public:
  // Control ids of the dialog.
  static constexpr int kNameGroup = 1065;
  static constexpr int kNameLabel = 1067;
  static constexpr int kNameEdit = 1013;
  static constexpr int kAuthGroup = 1066;
  static constexpr int kDialNumberLabel = 1068;
  static constexpr int kDialNumberEdit = 1004;
  static constexpr int kUserNameLabel = 1069;
  static constexpr int kUserNameEdit = 1010;
  static constexpr int kPasswordLabel = 1070;
  static constexpr int kPasswordEdit = 1014;
  static constexpr int kAdvanceButton = 1017;
  static constexpr int kOkButton = 1;
  static constexpr int kCancelButton = 2;
  static constexpr int kApplyButton = 12321;

  // Field limits in UTF-16 code units, as the edit controls count.
  static constexpr int kNameLimit = 256;
  static constexpr int kDialNumberLimit = 128;
  static constexpr int kUserNameLimit = 256;
  static constexpr int kPasswordLimit = 256;

  static constexpr int kTitleText = 23;  // "Profile Setting"
  static constexpr std::pair<int, int> kCaptions[] = {
      {kNameGroup, 11},     {kNameLabel, 22},     {kAuthGroup, 24},     {kDialNumberLabel, 25},
      {kUserNameLabel, 26}, {kPasswordLabel, 27}, {kAdvanceButton, 29}, {kOkButton, 30},
      {kCancelButton, 31},  {kApplyButton, 32},
  };

  // Runs the advanced dialog on a copy of the record: its record when it
  // closed with OK, nullopt when with Cancel.
  using OpenAdvanced = std::function<std::optional<ProfileRecord>(const ProfileRecord&)>;

  ProfileEditorModel(ProfileStore& store, ProfileRecord record, OpenAdvanced openAdvanced);

  void SetOwner(WindowId owner) { owner_ = owner; }

  // Opening: a record without a name is a new profile; an existing one is
  // read from the phonebook.
  void Open();
  // The texts the four fields show at opening.
  ProfileFieldTexts Fields() const;

  void OnFieldChanged();
  void OnAdvance();
  // Apply: saves; true on success.
  bool OnApply(const ProfileFieldTexts& fields);
  // OK: saves unless the last Apply is still current; true when the dialog
  // closes.
  bool OnOk(const ProfileFieldTexts& fields);

  bool ApplyEnabled() const { return applyEnabled_; }
  // After a failed save: whether the name was at fault (the focus goes to it).
  bool FocusNameField() const { return focusName_; }
  bool IsNew() const { return isNew_; }
  bool Applied() const { return applied_; }
  const std::string& OldName() const { return oldName_; }
  // What the Setting page takes back, whichever button closed the dialog.
  const ProfileRecord& Record() const { return record_; }

 private:
  bool Save(const ProfileFieldTexts& fields);

  ProfileStore& store_;
  ProfileRecord record_;
  OpenAdvanced openAdvanced_;
  WindowId owner_ = 0;

  bool isNew_ = true;
  std::string oldName_;
  bool applied_ = false;
  bool applyEnabled_ = false;
  bool focusName_ = false;
  platform::dialup::RasEntry entry_;
};

}  // namespace vireo::profiles
