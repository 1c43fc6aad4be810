/*
 * Holds the Setting page's state (listed names, selection, the current and default profile names,
 * and the Edit and Delete flags) and changes it in answer to the page's events. ProfileStore
 * supplies the stored default name, the profile list and deletion, and keeps the default name.
 * MessageBoxService shows the confirmation and error boxes, and the openEditor callback runs the
 * editor and returns its record. OnShown and a successful OnDelete rebuild the list to hold only
 * the resolved default, while OnDropDown refills it from the store. Every change of default that
 * goes through MakeDefault also moves the current name and selection to it and writes it to the
 * store.
 */
#include "utility/profiles/setting_page_model.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/ascii_text.h"
#include "common/text_table.h"
#include "utility/profiles/profile_list.h"

namespace vireo::profiles {
namespace {

// Text key of the caption used on every message box this model shows.
constexpr int kTextAppTitle = 0;
constexpr int kTextDeleteQuestion = 84;  // "Do you delete it?"
constexpr int kTextReadFailure = 90;     // "Profile information acquisition failure."
constexpr int kTextDeleteFailure = 91;   // "Profile deletion failure."

}  // namespace

// The store and the box service are held by reference, so both must outlive the model.
SettingPageModel::SettingPageModel(ProfileStore& store, MessageBoxService& boxes,
                                   OpenEditor openEditor)
    : store_(store), boxes_(boxes), openEditor_(std::move(openEditor)) {}

// The bounds check covers both -1 and an index left stale after the list shrank, and both give an
// empty string.
std::string SettingPageModel::ListText() const {
  return selected_ >= 0 && selected_ < static_cast<int>(items_.size())
             ? items_[static_cast<std::size_t>(selected_)]
             : std::string();
}

// The stored name is read, then passed to ResolveDefaultProfile, whose result becomes the default.
// MakeDefault selects against the old list, so the selection is reset just below. If the resolved
// name is empty, the list stays empty and the enable flags keep their previous values.
void SettingPageModel::OnShown() {
  store_.ReadDefaultProfileName(defaultName_);
  defaultName_ = store_.ResolveDefaultProfile(defaultName_);
  MakeDefault();
  items_.clear();
  selected_ = -1;
  if (!defaultName_.empty()) {
    editEnabled_ = deleteEnabled_ = true;
    currentName_ = defaultName_;
    items_.push_back(currentName_);
    selected_ = 0;
  }
}

// The name to keep selected is copied first, because on the not-found path below currentName_ is
// overwritten from the new list.
void SettingPageModel::OnDropDown() {
  const std::string remembered = currentName_;
  items_.clear();
  selected_ = -1;
  const std::optional<std::vector<std::string>> names = store_.EnumProfiles();
  // When enumeration fails, the list is left empty with nothing selected, and the current and
  // default names are left unchanged.
  if (!names) {
    ShowError(kTextReadFailure);
    return;
  }
  items_ = ProfileListOrder(*names);
  // The match is exact, so a profile whose name differs only in letter case counts as gone.
  const auto found = std::find(items_.begin(), items_.end(), remembered);
  if (found != items_.end()) {
    selected_ = static_cast<int>(found - items_.begin());
    return;
  }
  // The shown profile is gone: the top of the list becomes the default.
  selected_ = items_.empty() ? -1 : 0;
  currentName_ = ListText();
  defaultName_ = currentName_;
  MakeDefault();
}

// An index is kept only when it is in range and the list has at least two items. For example,
// count 3 and index 5 gives 0, count 1 and index 0 gives 0, and count 0 gives -1. The Delete flag
// is left as it was.
void SettingPageModel::OnSelChange(int index) {
  const int count = static_cast<int>(items_.size());
  if (index < 0 || count < 2 || index >= count) index = count > 0 ? 0 : -1;
  selected_ = index;
  currentName_ = ListText();
  editEnabled_ = true;
}

// MakeDefault then sets the current name to the same value, selects it and writes it to the store.
void SettingPageModel::OnDefault() {
  defaultName_ = currentName_;
  MakeDefault();
}

void SettingPageModel::OnNew() {
  // The record is reset so the editor opens blank rather than with the last edited profile.
  editRecord_ = ProfileRecord{};
  editRecord_ = openEditor_(editRecord_);
  if (editRecord_.name.empty()) return;  // nothing was saved

  currentName_ = editRecord_.name;
  // With a default already set, the page goes back to showing the default. For example, default
  // "Home" and new "Office" add "Office" to the list and select "Home".
  if (!defaultName_.empty()) {
    currentName_ = defaultName_;
  } else {
    // The first profile becomes the default.
    defaultName_ = currentName_;
    MakeDefault();
  }
  AddItem(currentName_);
  SelectName(defaultName_);
  editEnabled_ = deleteEnabled_ = true;
}

// The guard fails only when the list is empty and no current name is set either.
void SettingPageModel::OnEdit() {
  if (items_.empty() && currentName_.empty()) {
    ShowError(kTextReadFailure);
    return;
  }
  // The current name is re-taken from the selection, and it becomes "" when nothing is selected.
  currentName_ = ListText();
  const std::string opened = currentName_;
  editRecord_.name = currentName_;
  editRecord_.isDefault = currentName_ == defaultName_ ? 1 : 0;
  editRecord_ = openEditor_(editRecord_);
  // A renamed profile is listed under its new name only.
  if (editRecord_.name != opened && !editRecord_.name.empty()) {
    // Every exact occurrence of the old name is replaced, and an empty returned name leaves the
    // list unchanged.
    std::replace(items_.begin(), items_.end(), opened, editRecord_.name);
  }

  if (editRecord_.isDefault == 1) {
    // Renaming the default profile keeps it the default.
    defaultName_ = editRecord_.name;
    MakeDefault();
  }
  // When no default exists, the edited name becomes both current and default. That assignment does
  // not pass through MakeDefault.
  if (!defaultName_.empty()) {
    currentName_ = defaultName_;
  } else {
    currentName_ = defaultName_ = editRecord_.name;
  }
  // This adds the current name when the rename or the empty-list case left it unlisted, then
  // selects the default.
  AddItem(currentName_);
  SelectName(defaultName_);
}

void SettingPageModel::OnDelete() {
  // Delete works only on a selected item, and otherwise the read-failure box is shown.
  if (selected_ < 0 || items_.empty()) {
    ShowError(kTextReadFailure);
    return;
  }
  // Any answer other than IDYES leaves the profile and the page unchanged.
  if (boxes_.ShowMessage(owner_, LookupText(kTextDeleteQuestion), LookupText(kTextAppTitle),
                         MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  // A nonzero result counts as failure, and the list and names are then left as they were.
  if (store_.DeleteProfile(currentName_) != 0) {
    ShowError(kTextDeleteFailure);
    return;
  }
  if (defaultName_ == currentName_) defaultName_.clear();
  currentName_.clear();

  // After a delete, the default is re-read and re-resolved, so another profile may become the
  // default. This rebuild mirrors OnShown.
  store_.ReadDefaultProfileName(defaultName_);
  defaultName_ = store_.ResolveDefaultProfile(defaultName_);
  MakeDefault();

  items_.clear();
  selected_ = -1;
  if (!defaultName_.empty()) {
    items_.push_back(defaultName_);
    selected_ = 0;
  } else {
    // When a default remains, both flags keep their earlier values.
    editEnabled_ = deleteEnabled_ = false;
  }
}

void SettingPageModel::MakeDefault() {
  currentName_ = defaultName_;
  SelectName(defaultName_);
  store_.WriteDefaultProfileName(defaultName_);
}

void SettingPageModel::SelectName(const std::string& name) {
  // Exact first: profiles may differ only in letter case, and the selected
  // one is the one Edit and Delete act on.
  auto found = std::find(items_.begin(), items_.end(), name);
  if (found == items_.end()) {
    found = std::find_if(items_.begin(), items_.end(), [&](const std::string& item) {
      return base::EqualsIgnoringAsciiCase(item, name);
    });
  }
  // When neither search matches, the selection is cleared to -1.
  selected_ = found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void SettingPageModel::AddItem(const std::string& name) {
  // The comparison is exact, so "office" is added even when "Office" is listed.
  if (std::find(items_.begin(), items_.end(), name) == items_.end()) items_.push_back(name);
}

// The box is owned by the window given to SetOwner, which is 0 until that is called.
void SettingPageModel::ShowError(int textKey) {
  boxes_.ShowMessage(owner_, LookupText(textKey), LookupText(kTextAppTitle), MB_OK | MB_ICONERROR);
}

}  // namespace vireo::profiles
