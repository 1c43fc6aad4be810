#include "utility/app/window/main_window.h"

#include <utility>

#include "common/language.h"
#include "common/text_table.h"
#include "platform/linux/posix_shell.h"
#include "platform/notices.h"
#include "platform/tray.h"
#include "resources/status_images.h"
#include "utility/app/app_settings.h"
#include "utility/connect/connection_hooks_adapter.h"
#include "utility/connect/window/connect_page.h"
#include "utility/device/signal_image.h"
#include "utility/history/window/history_page.h"
#include "utility/pages/tool_page_model.h"
#include "utility/pages/window/help_page.h"
#include "utility/pages/window/tool_page.h"
#include "utility/profiles/window/setting_page.h"
#include "utility/update/window/update_page.h"
#include "utility/window/tray_menu.h"

namespace vireo::app {
namespace {

constexpr int kTextAppTitle = 0;
// Page titles, in tab order.
using pages::kPageTitleTexts;
// Menu labels: "接続" / "Connection", "切断" / "Disconnection", "表示" / "Disp",
// "終了" / "End".
constexpr int kTextMenuConnect = 1;
constexpr int kTextMenuDisconnect = 2;
constexpr int kTextMenuShow = 3;
constexpr int kTextMenuEnd = 4;

// The pause that lets the session end wait for the connection's end.
constexpr platform::Millis kSessionEndPauseMs = 3000;

}  // namespace

// What applying the Tool page's settings changes in the window.
class CQUILL_PropertySheet::ToolSettingsTarget : public pages::ToolSettingsHost {
 public:
  explicit ToolSettingsTarget(CQUILL_PropertySheet& sheet) : sheet_(sheet) {}

  void ShowStatusInLanguage(int language) override { sheet_.dialogue_->ShowInLanguage(language); }
  void SetTitleAndTip(const std::string& text) override {
    sheet_.SetCaption(text);
    sheet_.SetTrayIcon(sheet_.dialogue_->TrayIcon());  // the tip is the title
  }
  void ClearLedSent() override { sheet_.dialogue_->ClearLedSent(); }
  void SetPageTitle(int tab, const std::string& title) override { sheet_.SetPageTitle(tab, title); }

 private:
  CQUILL_PropertySheet& sheet_;
};

CQUILL_PropertySheet::CQUILL_PropertySheet(platform::MessageLoop& loop, const std::string& caption,
                                           MainWindowServices services)
    : PropertySheet(loop),
      services_(std::move(services)),
      history_(services_.history, handle()),
      tray_(ui::StoredTrayMenu(), [](int id) { return resources::TrayIcon(id); }),
      statusImage_(device::NoCardPicture(Language()).image) {
  SetCaption(caption);
  // The sheet's header icon and the window's icon in one.
  setWindowIcon(resources::ProgramIcon(resources::kUtilityIconId));

  // Dialogue state all 0; the no-card pictures of the current language.
  dialogue_ = std::make_unique<device::CardDialogue>(
      loop, handle(), services_.ports, *this,
      [registry = &services_.registry] { return ReadLedOn(*registry); });

  connectPage_ = new connect::CQUILL_View_Connect(
      loop, connect::ConnectPageServices{services_.dial, services_.phonebook, services_.profiles,
                                         services_.boxes, history_, services_.isUserRecorded,
                                         services_.recordUser,
                                         [this] { return CurrentStatusPicture(); }});
  AddPage(connectPage_, LookupText(kPageTitleTexts[kConnectTab]));
  // The pages in tab order.
  settingPage_ = new profiles::CQUILL_View_Setting(
      loop, {services_.profiles, services_.boxes, [this] { return statusImage_; }, {}});
  AddPage(settingPage_, LookupText(kPageTitleTexts[kSettingTab]));
  historyPage_ = new history::CQUILL_View_History(
      loop, {services_.history, [this] { return CurrentStatusPicture(); }});
  AddPage(historyPage_, LookupText(kPageTitleTexts[kHistoryTab]));
  toolPage_ = new pages::CQUILL_View_Tool(
      loop, pages::ToolPageServices{services_.registry, services_.programPath,
                                    [this] { return dialogue_->PhoneNumber(); },
                                    [this] { return CurrentStatusPicture(); }});
  AddPage(toolPage_, LookupText(kPageTitleTexts[kToolTab]));
  helpPage_ = new pages::CQUILL_View_Help(
      loop,
      pages::HelpPageServices{services_.urlOpener, [this] { return CurrentStatusPicture(); }});
  AddPage(helpPage_, LookupText(kPageTitleTexts[kHelpTab]));
  if (services_.shell == nullptr) ownShell_ = std::make_unique<platform::PosixShell>();
  updatePage_ = new update::CQUILL_View_Update(
      loop,
      update::UpdatePageServices{loop, services_.ports, services_.boxes,
                                 services_.shell ? *services_.shell : *ownShell_, handle(),
                                 [this] {
                                   HideToTray(tray_.Exists());
                                   SetActivePage(kConnectTab);
                                 }},
      [this] { return CurrentStatusPicture(); });
  AddPage(updatePage_, LookupText(kPageTitleTexts[kUpdateTab]));

  // Card notices take the page's default profile as it stands: a selection
  // in the list is not the default, and re-reading CONNECT_ENTRY here would
  // throw away what the page resolved.
  cardWorkConnection_ = std::make_unique<connect::DialEngineHooks>(connectPage_->engine());
  toolSettingsTarget_ = std::make_unique<ToolSettingsTarget>(*this);
  cardWork_ = std::make_unique<device::CardWork>(loop, handle(), services_.ports, *dialogue_,
                                                 *cardWorkConnection_);
  cardWork_->SetPauseBreaker(services_.endRequested);
  watch_ = std::make_unique<connect::ConnectionWatch>(connectPage_->engine());

  SetMinimumTrackSize(kMinTrackWidth, kMinTrackHeight);
  resize(kMinTrackWidth, kMinTrackHeight);
}

CQUILL_PropertySheet::~CQUILL_PropertySheet() {
  Destroy();
  // Power notices end here; the pages go with the sheet after this.
  sessionNotices_.reset();
}

connect::DialEngine& CQUILL_PropertySheet::Engine() { return connectPage_->engine(); }

QPixmap CQUILL_PropertySheet::StatusPixmap() const {
  return QPixmap::fromImage(resources::StatusBitmap(statusImage_));
}

ui::StatusPicture CQUILL_PropertySheet::CurrentStatusPicture() const {
  return {StatusPixmap(),
          resources::DescribeStatusBitmap(statusImage_, Language() == kLanguageJapanese)};
}

// ---- Window initialisation ----

void CQUILL_PropertySheet::OnInitDialog() {
  // The window can be minimised, maximised and resized as every top-level
  // window of the toolkit can.
  //
  // The window's system menu: on these desktops the window manager draws the
  // title bar and owns its window menu (move, size, minimise, maximise,
  // close), in the desktop's language; the toolkit gives a program no way to
  // rebuild it. Nothing stands in for it: its entries are the window
  // manager's own, and its close entry reaches OnClose as the close box does.

  // The sheet's own buttons in the current language (the toolkit would label
  // them in its own language, whatever the user chose).
  SetControlText(ui::kSheetOk, LookupText(30));
  SetControlText(ui::kSheetCancel, LookupText(31));
  SetControlText(ui::kSheetApply, LookupText(32));

  // The notification-area entry: the no-card icon with the application title
  // as tip. Adding fails only when the entry is already there; then it is
  // brought up to date instead.
  const std::string tip = LookupText(kTextAppTitle);
  if (!tray_.Add(dialogue_->TrayIcon(), tip)) tray_.Modify(dialogue_->TrayIcon(), tip);
  tray_.SetHandlers({
      .menuOpening = [this] { OnMenuOpening(); },
      .command = [this](unsigned command) { OnMenuCommand(command); },
      .doubleClick = [this] { OnTrayDoubleClick(); },
  });

  if (services_.registerSessionNotices)
    sessionNotices_ = services_.registerSessionNotices(handle());
}

// ---- Showing, hiding, closing ----

// Each time the window is shown or hidden. The minimise asked for here is
// overruled by a restore that caused the show, and a hidden window stays
// hidden (it appears minimised at its next plain show).
void CQUILL_PropertySheet::OnShowWindow(bool /*shown*/) {
  if (ReadMinStart(services_.registry) == 1) {
    Minimize();
    update();
  }
  StartCardTimers();
}

// The close box (and the window manager's close entry, which looks the same
// to a program here): the window goes to the notification area and the
// program keeps running.
void CQUILL_PropertySheet::OnClose() {
  HideToTray(tray_.Exists());
  SetActivePage(kConnectTab);
}

void CQUILL_PropertySheet::OnOutsideClose() {
  cancelMinimises_ = false;
  Command(ui::kSheetCancel);
}

void CQUILL_PropertySheet::OnSize(int /*width*/, int /*height*/) { update(); }

// ---- Buttons ----

bool CQUILL_PropertySheet::OnOk() {
  Minimize();
  ApplyToolSettings();
  return true;
}

bool CQUILL_PropertySheet::OnCancel() {
  if (!cancelMinimises_) return false;  // the run ends
  Minimize();
  if (ActiveIndex() == kToolTab) RevertToolSettings();
  return true;
}

bool CQUILL_PropertySheet::OnApply() {
  ApplyToolSettings();
  FocusControl(ui::kSheetOk);
  return true;
}

void CQUILL_PropertySheet::ApplyToolSettings() {
  if (ActiveIndex() != kToolTab) return;
  toolPage_->ApplyToolSettings(*toolSettingsTarget_);
}

void CQUILL_PropertySheet::RevertToolSettings() {
  if (ActiveIndex() != kToolTab) return;
  toolPage_->RevertToolSettings();
}

// ---- Notification area ----

void CQUILL_PropertySheet::OnMenuOpening() {
  connect::CQUILL_View_Connect& page = *connectPage_;
  page.ReadDefault();
  const std::string profile = page.DefaultProfileCopy();
  page.SetComboText(profile);  // the menu's "Connection" dials the default profile

  bool connectEnabled = false;
  bool disconnectEnabled = false;
  if (Engine().HasConnection()) {
    disconnectEnabled = true;
  } else {
    connectEnabled = !profile.empty() && Engine().IsCardPresent();
  }
  tray_.SetMenuItem(kMenuConnect, LookupText(kTextMenuConnect), connectEnabled);
  tray_.SetMenuItem(kMenuDisconnect, LookupText(kTextMenuDisconnect), disconnectEnabled);
  tray_.SetMenuItem(kMenuShow, LookupText(kTextMenuShow), true);
  tray_.SetMenuItem(kMenuEnd, LookupText(kTextMenuEnd), true);
}

void CQUILL_PropertySheet::OnMenuCommand(unsigned command) {
  switch (command) {
    case kMenuConnect:
      tray_.SetMenuItem(kMenuConnect, LookupText(kTextMenuConnect), false);
      tray_.SetMenuItem(kMenuDisconnect, LookupText(kTextMenuDisconnect), true);
      repaint();
      Engine().Connect();
      break;
    case kMenuDisconnect:
      tray_.SetMenuItem(kMenuConnect, LookupText(kTextMenuConnect), true);
      tray_.SetMenuItem(kMenuDisconnect, LookupText(kTextMenuDisconnect), false);
      Engine().EndConnection();
      break;
    case kMenuShow:
      ShowNormal();
      break;
    case kMenuEnd:
      EndProgram();
      break;
    default:
      break;
  }
}

void CQUILL_PropertySheet::OnTrayDoubleClick() { ShowNormal(); }

// ---- The end ----

void CQUILL_PropertySheet::UnregisterSessionNotices() {
  if (sessionNotices_) sessionNotices_->UnregisterSessionNotices();
}

void CQUILL_PropertySheet::EndProgram() {
  Engine().EndConnection();
  UnregisterSessionNotices();
  EndDialog(kEndProgramCode);
}

std::intptr_t CQUILL_PropertySheet::OnQueryEndSession() {
  // The end may come while a box waits for an answer (it arrives through
  // the box's own loop): the box goes, so the run can end behind it.
  services_.boxes.EndAllBoxes();
  EndProgram();
  loop().Sleep(kSessionEndPauseMs);
  return 1;  // the session may end
}

void CQUILL_PropertySheet::OnDestroy() { Destroy(); }

void CQUILL_PropertySheet::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  // A connection that no ending path has closed (the run ended by an outside
  // close request, say) is ended and recorded now: the dial-up service hangs
  // up a line when the program that holds it exits, and the connection would
  // otherwise go unrecorded.
  if (Engine().HasConnection()) Engine().EndConnection();
  device::CloseCardPorts(services_.ports);
  tray_.Delete();
  cardWork_->OnDestroy();  // timers 0, 1, 2 stopped, pending replies cancelled
}

// ---- What the card dialogues change ----

void CQUILL_PropertySheet::SetStatusImage(int id) {
  statusImage_ = id;
  // Whichever page is shown draws the new image; the Setting page shows it
  // as a control that also says what it shows.
  ui::PropertyPage* page = ActivePage();
  if (page == settingPage_) {
    if (settingPage_->IsCreated()) settingPage_->ReloadStatusImage();
  } else if (page && page->IsCreated()) {
    page->SetStatusImage(CurrentStatusPicture());
  }
}

void CQUILL_PropertySheet::SetTrayIcon(int id) {
  const std::string tip = LookupText(kTextAppTitle);
  if (!tray_.Modify(id, tip)) tray_.Add(id, tip);
}

void CQUILL_PropertySheet::RedrawToolPageIfActive() {
  if (ActiveIndex() == kToolTab && toolPage_->IsCreated()) toolPage_->SetCaptions();
}

void CQUILL_PropertySheet::SetConnectButtonsForDefaultProfile() {
  Engine().SetConnectButtons(!connectPage_->DefaultProfileCopy().empty());
}

// ---- Messages ----

std::intptr_t CQUILL_PropertySheet::OnMessage(platform::Message& message) {
  switch (message.id) {
    case platform::WM_TIMER:
      if (message.wParam == device::kConnectionWatchTimer) {
        watch_->OnTick(ConsoleAttached());
        return 0;
      }
      if (dialogue_->HandleMessage(message)) return 0;
      return PropertySheet::OnMessage(message);  // any other timer: the default handling
    case WM_CARD_LINE:
    case device::WM_CANCEL_CARD_REPLIES:
      dialogue_->HandleMessage(message);
      return 0;
    case connect::WM_DIAL_FAILED:
    case connect::WM_DIAL_CONNECTED:
    case connect::WM_LINE_DOWN:
      Engine().HandleMainWindowMessage(message);
      return 0;
    case platform::WM_DEVICECHANGE:
      cardWork_->OnDeviceChange(static_cast<unsigned>(message.wParam), [this, &message] {
        return platform::DeviceNoticeSuperseded(handle(), message);
      });
      return 1;  // always handled
    case session::WM_POWERBROADCAST:
      cardWork_->OnPowerBroadcast(static_cast<unsigned>(message.wParam));
      return 1;
    case session::WM_WTSSESSION_CHANGE:
      cardWork_->OnSessionChange(static_cast<unsigned>(message.wParam));
      return 0;
    case session::WM_QUERYENDSESSION:
      return OnQueryEndSession();
    case WM_CLOSE:
      OnOutsideClose();
      return 0;
    default:
      return PropertySheet::OnMessage(message);
  }
}

}  // namespace vireo::app
