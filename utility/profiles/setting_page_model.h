// The rules of the Setting page, without the window: which profile the list
// shows and holds, what Default, New, Edit and Delete do, which profile is
// the default (stored in CONNECT_ENTRY), and which texts the page shows.
//
// The page's window mirrors `Items()`, `Selected()` and the two enable flags
// into its controls after every handler, and hands the user's actions in.
// The editor is opened through `openEditor`, which runs it modally and gives
// back its record, whichever button closed it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/message_box.h"
#include "utility/profiles/profile_store.h"

namespace vireo::profiles {

class SettingPageModel {
 public:
  // Control ids of the page.
  static constexpr int kGroup = 1047;
  static constexpr int kPrompt = 1063;
  static constexpr int kProfileList = 1003;
  static constexpr int kDefaultButton = 1007;
  static constexpr int kNewButton = 1009;
  static constexpr int kEditButton = 1011;
  static constexpr int kDeleteButton = 1012;
  // Each captioned control and the text it shows.
  static constexpr std::pair<int, int> kCaptions[] = {
      {kGroup, 1},      {kPrompt, 18},     {kDefaultButton, 28},
      {kNewButton, 19}, {kEditButton, 20}, {kDeleteButton, 21},
  };

  using OpenEditor = std::function<ProfileRecord(const ProfileRecord&)>;

  SettingPageModel(ProfileStore& store, MessageBoxService& boxes, OpenEditor openEditor);

  // The window whose message boxes these are.
  void SetOwner(WindowId owner) { owner_ = owner; }

  // The page is shown: the default resolved and stored, the list holding just it.
  void OnShown();
  // The list is opening: every profile, the carrier's first, the rest sorted.
  void OnDropDown();
  void OnSelChange(int index);
  void OnDefault();
  void OnNew();
  void OnEdit();
  void OnDelete();

  const std::vector<std::string>& Items() const { return items_; }
  int Selected() const { return selected_; }  // -1 = none
  // The list's text: the selected item's ("" when none is selected).
  std::string ListText() const;
  bool EditEnabled() const { return editEnabled_; }
  bool DeleteEnabled() const { return deleteEnabled_; }
  const std::string& CurrentName() const { return currentName_; }
  const std::string& DefaultName() const { return defaultName_; }
  const ProfileRecord& EditRecord() const { return editRecord_; }

 private:
  // `currentName` = `defaultName`, shown and written to CONNECT_ENTRY.
  void MakeDefault();
  // Selects the item equal to `name`: exactly when one is, else the first
  // equal ignoring case; none when neither.
  void SelectName(const std::string& name);
  // Adds `name` unless the list holds it already.
  void AddItem(const std::string& name);
  void ShowError(int textKey);

  ProfileStore& store_;
  MessageBoxService& boxes_;
  OpenEditor openEditor_;
  WindowId owner_ = 0;

  std::vector<std::string> items_;
  int selected_ = -1;
  bool editEnabled_ = false;
  bool deleteEnabled_ = false;
  std::string currentName_;
  std::string defaultName_;
  ProfileRecord editRecord_;
};

}  // namespace vireo::profiles
