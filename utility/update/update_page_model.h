// The Update page's rules, window-free: its captions and layout, and Start,
// which hands the card over to VireoKup. Start asks first; on Yes it has the
// main window cancel its pending AT replies (synchronously), releases both
// card ports with their readers stopped, pauses 500 ms, puts the main window
// away with its first page current, and runs VireoKup from the utility's own
// directory, waiting until it has ended. The window thread is blocked for the
// whole update, so the utility does nothing with the card meanwhile; the
// ports come back afterwards through the main window's own card handling.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/card_ports.h"
#include "common/message_box.h"
#include "platform/message_loop.h"
#include "platform/shell.h"

namespace vireo::update {

inline constexpr int kGroupBox = 1060;
inline constexpr int kStartLabel = 1090;
inline constexpr int kStartButton = 1005;

inline constexpr int kTextAppTitle = 0;
inline constexpr int kTextQuestion = 85;
inline constexpr int kTextFailed = 114;

inline constexpr std::string_view kKupProgramName = "VireoKup";
inline constexpr platform::Millis kHandOverPauseMs = 500;

// Each control and the text it shows.
inline constexpr std::pair<int, int> kCaptions[] = {
    {kGroupBox, 81}, {kStartLabel, 82}, {kStartButton, 83}};

struct Rect {
  int x, y, width, height;
  bool operator==(const Rect&) const = default;
};
// Where the page puts its group box and Start button for a page size.
Rect GroupBoxRect(int pageWidth);
Rect StartButtonRect(int pageWidth);

struct UpdatePageServices {
  platform::MessageLoop& loop;
  CardPorts& ports;
  MessageBoxService& boxes;
  platform::Shell& shell;
  // The main window: it receives WM_CANCEL_CARD_REPLIES and owns the boxes.
  platform::WindowHandle mainWindow;
  // Puts the main window away and makes its first page the current one.
  std::function<void()> hideMainWindow;
};

enum class StartOutcome {
  Declined,      // the user did not answer Yes: nothing changed
  Ran,           // VireoKup ran and has ended
  CouldNotStart  // text 114 was shown
};

class UpdatePageModel {
 public:
  explicit UpdatePageModel(UpdatePageServices services) : services_(std::move(services)) {}

  StartOutcome OnStart();
  // The program VireoKup is run from; "" when the utility's own path is unknown.
  std::string KupPath();

 private:
  void ReleasePort(PortKind kind, unsigned openBit);
  void ShowFailure();

  UpdatePageServices services_;
};

}  // namespace vireo::update
