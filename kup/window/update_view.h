// `CQUILL_UP_View_Update`: VireoKup's one window. A fixed-size progress
// window without a close button that runs one update of the card: making it
// opens the card's diagnostic port, its initialisation starts the update run,
// and it closes only when the run has ended and its message is dismissed;
// Enter and Escape do nothing. Going, it closes the port if it holds it.
//
// Controls: label 1004 (text 96, two lines), label 1002 (the status text of
// the last step shown, centred), progress bars 1003 (the whole update) and
// 1000 (the current phase).
#pragma once

#include <memory>

#include "common/card_ports.h"
#include "common/message_box.h"
#include "kup/update_protocol.h"
#include "platform/qt/dialog.h"

namespace vireo::kup {

class CQUILL_UP_View_Update : public ui::Dialog, public UpdateWindow {
 public:
  static constexpr int kPleaseWaitLabel = 1004;
  static constexpr int kStatusLabel = 1002;
  static constexpr int kOverallBar = 1003;
  static constexpr int kPhaseBar = 1000;
  static constexpr int kWidth = 330;
  static constexpr int kHeight = 140;

  // Opens the diagnostic port; a failure shows only when the run starts.
  CQUILL_UP_View_Update(platform::MessageLoop& loop, CardPorts& ports, MessageBoxService& boxes);
  ~CQUILL_UP_View_Update() override;

  // UpdateWindow
  void ShowStep(const UpdateStep& row) override;
  void EndRun() override;
  WindowId Owner() const override { return handle(); }

  UpdateProtocol& protocol() { return *protocol_; }
  int BarPosition(int id) const;

 protected:
  void OnInitDialog() override;
  // Neither Enter, Escape nor a close request ends the run.
  void OnOk() override {}
  void OnCancel() override {}
  void keyPressEvent(QKeyEvent* event) override;
  std::intptr_t OnMessage(platform::Message& message) override;

 private:
  CardPorts& ports_;
  std::unique_ptr<UpdateProtocol> protocol_;
};

}  // namespace vireo::kup
