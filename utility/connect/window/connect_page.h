// The Connect page's window: the first page of the main window. The user
// picks a profile, connects and disconnects, and sees the connect time and
// bytes of the running connection. The window owns the dial-up engine and
// the page's rules (ConnectPageModel) and maps its controls to them.
#pragma once

#include <QPixmap>
#include <functional>
#include <memory>
#include <string>

#include "common/message_box.h"
#include "platform/dialup/dial_service.h"
#include "platform/dialup/phonebook.h"
#include "platform/qt/property_page.h"
#include "platform/registry.h"
#include "utility/connect/connect_controls.h"
#include "utility/connect/connect_page_model.h"
#include "utility/connect/dial_engine.h"
#include "utility/profiles/profile_store.h"

namespace vireo::connect {

// What the page works through; every reference outlives the page.
struct ConnectPageServices {
  platform::dialup::DialService& dial;
  platform::dialup::Phonebook& phonebook;
  profiles::ProfileStore& profiles;
  MessageBoxService& boxes;
  HistoryWriter& history;
  // The first-run work of start-up (whether this user is recorded in
  // vireomng.ini; running VireoMng to record them).
  std::function<bool()> isUserRecorded;
  std::function<bool()> recordUser;
  // The main window's current status image, as a picture to draw.
  std::function<ui::StatusPicture()> statusImage;
};

class CQUILL_View_Connect : public ui::PropertyPage, public ConnectControls {
 public:
  CQUILL_View_Connect(platform::MessageLoop& loop, ConnectPageServices services);
  ~CQUILL_View_Connect() override;

  // Control ids of the page.
  static constexpr int kProfileGroup = kProfileGroupId;
  static constexpr int kPrompt = kPromptId;
  static constexpr int kProfileCombo = kProfileComboId;
  static constexpr int kConnectButton = kConnectButtonId;
  static constexpr int kDisconnectButton = kDisconnectButtonId;
  static constexpr int kInfoGroup = kInfoGroupId;
  static constexpr int kConnectTimeLabel = kConnectTimeLabelId;
  static constexpr int kConnectTimeText = kConnectTimeTextId;
  static constexpr int kByteLabel = kByteLabelId;
  static constexpr int kByteTotalText = kByteTotalTextId;
  static constexpr int kFeeNotice = kFeeNoticeId;

  DialEngine& engine() { return *engine_; }
  ConnectPageModel& model() { return *model_; }

  // Used by the main window.
  // Reads CONNECT_ENTRY into the default profile and the combo text.
  void ReadDefault();
  // A copy of the default profile, after reading the controls.
  std::string DefaultProfileCopy();
  // Redraws the status image (the main window changed it while this page is
  // shown).
  void ReloadStatusImage();

  // ConnectControls: what the engine touches on the page. The combo text is
  // always the selected item's text. SetComboText selects the item equal to
  // the text (letter case counting); a text no item holds becomes the list's
  // only item (the list holds just the current profile between openings);
  // "" clears the selection.
  std::string ComboText() override;
  void SetComboText(const std::string& text) override;
  void ClearComboItems() override;
  void AddComboItem(const std::string& text) override;
  int FindComboItem(const std::string& text) override;
  void SelectComboItem(int index) override;
  void EnableCombo(bool enable) override;
  void EnableConnectButton(bool enable) override;
  void FocusConnectButton() override;
  void EnableDisconnectButton(bool enable) override;
  void FocusDisconnectButton() override;
  void ShowCounters(const std::string& connectTime, const std::string& byteTotal) override;

 protected:
  void OnInitDialog() override;
  void OnSetActive() override;
  void OnKillActive() override;
  void OnSize(int width, int height) override;
  std::intptr_t OnMessage(platform::Message& message) override;
  void OnNotice(int id, ui::Notice notice, int arg) override;

 private:
  // The captions of the current language.
  void SetCaptions();

  ConnectPageServices services_;
  std::unique_ptr<DialEngine> engine_;
  std::unique_ptr<ConnectPageModel> model_;
  // Filled in by the implementation (combo text, flags, captions …).
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vireo::connect
