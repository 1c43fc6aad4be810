#include "utility/profiles/profile_editor_model.h"

#include <utility>

namespace vireo::profiles {

ProfileEditorModel::ProfileEditorModel(ProfileStore& store, ProfileRecord record,
                                       OpenAdvanced openAdvanced)
    : store_(store), record_(std::move(record)), openAdvanced_(std::move(openAdvanced)) {}

void ProfileEditorModel::Open() {
  isNew_ = record_.name.empty();
  oldName_ = record_.name;
  applied_ = false;
  applyEnabled_ = false;
  if (isNew_) {
    entry_ = store_.NewProfileEntry().value_or(platform::dialup::RasEntry{});
    return;
  }
  // The record's other strings are whatever the page's last editor left;
  // they must not show (or be saved) as this profile's when it cannot be
  // read.
  ProfileRecord loaded = record_;
  loaded.dialNumber.clear();
  loaded.userName.clear();
  loaded.password.clear();
  if (store_.LoadProfile(owner_, oldName_, entry_, loaded)) {
    record_ = std::move(loaded);
  } else {
    record_.dialNumber.clear();
    record_.userName.clear();
    record_.password.clear();
  }
}

ProfileFieldTexts ProfileEditorModel::Fields() const {
  return {record_.name, record_.dialNumber, record_.userName, record_.password};
}

void ProfileEditorModel::OnFieldChanged() {
  applied_ = false;
  applyEnabled_ = true;
}

void ProfileEditorModel::OnAdvance() {
  if (!openAdvanced_) return;
  std::optional<ProfileRecord> changed = openAdvanced_(record_);
  if (!changed) return;
  record_ = std::move(*changed);
  applied_ = false;
  applyEnabled_ = true;
}

bool ProfileEditorModel::OnApply(const ProfileFieldTexts& fields) {
  applied_ = Save(fields);
  if (applied_) {
    // From now on this is the saved profile, under the name it was saved as.
    isNew_ = false;
    applyEnabled_ = false;
  }
  return applied_;
}

bool ProfileEditorModel::OnOk(const ProfileFieldTexts& fields) {
  if (applied_) return true;
  return Save(fields);
}

bool ProfileEditorModel::Save(const ProfileFieldTexts& fields) {
  return store_.SaveProfile(owner_, record_, entry_, isNew_, oldName_, fields, &focusName_) == 1;
}

}  // namespace vireo::profiles
