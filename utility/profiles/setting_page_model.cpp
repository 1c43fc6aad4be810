#include "utility/profiles/setting_page_model.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "common/text_table.h"
#include "platform/ascii_text.h"
#include "utility/profiles/carrier_profile.h"

namespace vireo::profiles {
namespace {

constexpr int kTextAppTitle = 0;
constexpr int kTextDeleteQuestion = 84;  // "Do you delete it?"
constexpr int kTextReadFailure = 90;     // "Profile information acquisition failure."
constexpr int kTextDeleteFailure = 91;   // "Profile deletion failure."

// The UTF-16 code units of a UTF-8 text. A byte that does not begin a
// well-formed sequence stands alone for its own value, so texts that differ
// still compare different.
std::u16string Utf16Units(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  auto continuation = [&](std::size_t k) { return i + k < s.size() && (byte(k) & 0xC0) == 0x80; };
  while (i < s.size()) {
    const unsigned char b = byte(0);
    char32_t cp = b;
    std::size_t length = 1;
    if (b >= 0xC2 && b <= 0xDF && continuation(1)) {
      cp = (b & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF && continuation(1) && continuation(2)) {
      cp = (b & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
      length = 3;
    } else if (b >= 0xF0 && b <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
      cp = (b & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
      length = 4;
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

// "Z" before "a"; a character beyond the Basic Multilingual Plane sorts by
// its surrogates, before U+E000-U+FFFF.
bool LessByUtf16(std::string_view a, std::string_view b) { return Utf16Units(a) < Utf16Units(b); }

}  // namespace

std::vector<std::string> ProfileListOrder(std::vector<std::string> items) {
  std::size_t start = 0;
  const auto carrier = std::find(items.begin(), items.end(), kCarrierProfileName);
  if (carrier != items.end()) {
    std::iter_swap(items.begin(), carrier);
    start = 1;
  }
  // Selection sort: the smallest later item (the first of equal ones) is
  // exchanged into each place.
  for (std::size_t i = start; i < items.size(); ++i) {
    std::size_t smallest = i;
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (LessByUtf16(items[j], items[smallest])) smallest = j;
    }
    if (smallest != i) std::swap(items[i], items[smallest]);
  }
  return items;
}

SettingPageModel::SettingPageModel(ProfileStore& store, MessageBoxService& boxes,
                                   OpenEditor openEditor)
    : store_(store), boxes_(boxes), openEditor_(std::move(openEditor)) {}

std::string SettingPageModel::ListText() const {
  return selected_ >= 0 && selected_ < static_cast<int>(items_.size())
             ? items_[static_cast<std::size_t>(selected_)]
             : std::string();
}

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

void SettingPageModel::OnDropDown() {
  const std::string remembered = currentName_;
  items_.clear();
  selected_ = -1;
  const std::optional<std::vector<std::string>> names = store_.EnumProfiles();
  if (!names) {
    ShowError(kTextReadFailure);
    return;
  }
  items_ = ProfileListOrder(*names);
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

void SettingPageModel::OnSelChange(int index) {
  const int count = static_cast<int>(items_.size());
  if (index < 0 || count < 2 || index >= count) index = count > 0 ? 0 : -1;
  selected_ = index;
  currentName_ = ListText();
  editEnabled_ = true;
}

void SettingPageModel::OnDefault() {
  defaultName_ = currentName_;
  MakeDefault();
}

void SettingPageModel::OnNew() {
  editRecord_ = ProfileRecord{};
  editRecord_ = openEditor_(editRecord_);
  if (editRecord_.name.empty()) return;  // nothing was saved

  currentName_ = editRecord_.name;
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

void SettingPageModel::OnEdit() {
  if (items_.empty() && currentName_.empty()) {
    ShowError(kTextReadFailure);
    return;
  }
  currentName_ = ListText();
  const std::string opened = currentName_;
  editRecord_.name = currentName_;
  editRecord_.isDefault = currentName_ == defaultName_ ? 1 : 0;
  editRecord_ = openEditor_(editRecord_);
  // A renamed profile is listed under its new name only.
  if (editRecord_.name != opened && !editRecord_.name.empty()) {
    std::replace(items_.begin(), items_.end(), opened, editRecord_.name);
  }

  if (editRecord_.isDefault == 1) {
    // Renaming the default profile keeps it the default.
    defaultName_ = editRecord_.name;
    MakeDefault();
  }
  if (!defaultName_.empty()) {
    currentName_ = defaultName_;
  } else {
    currentName_ = defaultName_ = editRecord_.name;
  }
  AddItem(currentName_);
  SelectName(defaultName_);
}

void SettingPageModel::OnDelete() {
  if (selected_ < 0 || items_.empty()) {
    ShowError(kTextReadFailure);
    return;
  }
  if (boxes_.ShowMessage(owner_, LookupText(kTextDeleteQuestion), LookupText(kTextAppTitle),
                         MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  if (store_.DeleteProfile(currentName_) != 0) {
    ShowError(kTextDeleteFailure);
    return;
  }
  if (defaultName_ == currentName_) defaultName_.clear();
  currentName_.clear();

  store_.ReadDefaultProfileName(defaultName_);
  defaultName_ = store_.ResolveDefaultProfile(defaultName_);
  MakeDefault();

  items_.clear();
  selected_ = -1;
  if (!defaultName_.empty()) {
    items_.push_back(defaultName_);
    selected_ = 0;
  } else {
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
      return platform::EqualsIgnoringAsciiCase(item, name);
    });
  }
  selected_ = found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

void SettingPageModel::AddItem(const std::string& name) {
  if (std::find(items_.begin(), items_.end(), name) == items_.end()) items_.push_back(name);
}

void SettingPageModel::ShowError(int textKey) {
  boxes_.ShowMessage(owner_, LookupText(textKey), LookupText(kTextAppTitle), MB_OK | MB_ICONERROR);
}

}  // namespace vireo::profiles
