#include "kup/window/update_view.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

#include "common/text_table.h"
#include "platform/qt/controls.h"
#include "resources/status_images.h"

namespace vireo::kup {
namespace {

constexpr int kTextTitle = 81;       // "Software Update"
constexpr int kTextPleaseWait = 96;  // "It is updating it. Please wait for a while."

}  // namespace

CQUILL_UP_View_Update::CQUILL_UP_View_Update(platform::MessageLoop& loop, CardPorts& ports,
                                             MessageBoxService& boxes)
    : ui::Dialog(loop, nullptr), ports_(ports) {
  // A caption but no window menu, so no close button either.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(kWidth, kHeight);
  // Each bar is labelled by the text above it.
  ui::AddLabel(this, kPleaseWaitLabel, "", {15, 12, kWidth - 30, 36})
      ->setBuddy(ui::AddProgressBar(this, kOverallBar, {15, 54, kWidth - 30, 18}));
  ui::AddLabel(this, kStatusLabel, "", {15, 80, kWidth - 30, 18}, Qt::AlignHCenter)
      ->setBuddy(ui::AddProgressBar(this, kPhaseBar, {15, 104, kWidth - 30, 18}));
  protocol_ = std::make_unique<UpdateProtocol>(loop, handle(), ports_, boxes, *this);
  if (ports_.FindAndOpenPort(PortKind::Diag)) ports_.SetOpenFlag(PortKind::Diag, true);
}

CQUILL_UP_View_Update::~CQUILL_UP_View_Update() {
  if (ports_.OpenFlags() & kDiagOpenBit) {
    const int handle = ports_.Handle(PortKind::Diag);
    ports_.StopReader(handle);
    ports_.ClosePort(handle);
    ports_.SetOpenFlag(PortKind::Diag, false);
  }
}

void CQUILL_UP_View_Update::OnInitDialog() {
  const QIcon icon = resources::ProgramIcon(resources::kUpdateIconId);
  setWindowIcon(icon);
  SetCaption(LookupText(kTextTitle));
  for (int id : {kOverallBar, kPhaseBar}) {
    auto* bar = ControlAs<QProgressBar>(id);
    bar->setRange(0, 100);
    bar->setValue(0);
  }
  SetControlText(kPleaseWaitLabel, LookupText(kTextPleaseWait));
  SetControlText(kStatusLabel, LookupText(StepRow(0).text));
  // The bars speak what they measure: the whole update, and the step shown.
  ControlAs<QProgressBar>(kOverallBar)->setAccessibleName(ui::Q(LookupText(kTextPleaseWait)));
  ControlAs<QProgressBar>(kPhaseBar)->setAccessibleName(ui::Q(LookupText(StepRow(0).text)));
  protocol_->Start();  // a failed start has shown text 114 and ended the run
}

void CQUILL_UP_View_Update::ShowStep(const UpdateStep& row) {
  ControlAs<QProgressBar>(kOverallBar)->setValue(row.overall);
  auto* phase = ControlAs<QProgressBar>(kPhaseBar);
  phase->setValue(row.phase);
  const std::string status = LookupText(row.text);
  SetControlText(kStatusLabel, status);
  SetControlText(kPleaseWaitLabel, LookupText(kTextPleaseWait));
  phase->setAccessibleName(ui::Q(status));
  if (isVisible()) repaint();  // the texts go to the screen now, not at the next paint
}

void CQUILL_UP_View_Update::EndRun() { EndDialog(IDOK); }

int CQUILL_UP_View_Update::BarPosition(int id) const {
  const auto* bar = ControlAs<QProgressBar>(id);
  return bar ? bar->value() : -1;
}

void CQUILL_UP_View_Update::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();  // dropped before the dialog sees it
      return;
    default:
      ui::Dialog::keyPressEvent(event);
  }
}

std::intptr_t CQUILL_UP_View_Update::OnMessage(platform::Message& message) {
  if (protocol_ && protocol_->HandleMessage(message)) return 0;
  return ui::Dialog::OnMessage(message);
}

}  // namespace vireo::kup
