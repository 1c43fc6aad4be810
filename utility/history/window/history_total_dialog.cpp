#include "utility/history/window/history_total_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "platform/qt/controls.h"
#include "utility/history/window/history_layouts.h"

namespace vireo::history {

CQUILL_View_History_Total::CQUILL_View_History_Total(platform::MessageLoop& loop, QWidget* owner,
                                                     const HistoryTotalValues& values)
    : Dialog(loop, owner), texts_(MakeTotalTexts(values)) {
  const HistoryTotalTexts initial = InitialTotalTexts();
  for (const auto& [id, rect] : kTotalsDialogLayout) {
    switch (id) {
      case kTotalsGroup:
        ui::AddGroupBox(this, id, "", rect);
        break;
      case kSentText:
      case kReceivedText:
      case kTimeText: {
        const std::string& text = id == kSentText       ? initial.sent
                                  : id == kReceivedText ? initial.received
                                                        : initial.time;
        QLabel* value = ui::AddLabel(this, id, text, rect, Qt::AlignRight);
        // Reachable by Tab, so each amount can be read with its label.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setFocusPolicy(Qt::StrongFocus);
        break;
      }
      case kTotalsOk: {
        QPushButton* ok = ui::AddButton(this, id, "", rect);
        ok->setDefault(true);
        ok->setAutoDefault(true);
        break;
      }
      default:
        ui::AddLabel(this, id, "", rect);
        break;
    }
  }
  for (const auto& [valueId, labelId] : kTotalValueLabels) {
    ControlAs<QLabel>(labelId)->setBuddy(Control(valueId));
  }
  setFixedSize(kTotalsDialogSize);
}

void CQUILL_View_History_Total::OnInitDialog() {
  SetControlText(kSentText, texts_.sent);
  SetControlText(kReceivedText, texts_.received);
  SetControlText(kTimeText, texts_.time);
  SetCaption(HistoryTotalTitle());
  for (const auto& [id, caption] : HistoryTotalCaptions()) SetControlText(id, caption);
  // A value is read as its label followed by the amount.
  for (const auto& [valueId, labelId] : kTotalValueLabels) {
    Control(valueId)->setAccessibleName(
        QString::fromStdString(ControlText(labelId) + " " + ControlText(valueId)));
  }
  // The window menu's Move and Close entries belong to the window manager
  // here, which labels them in the desktop's language.
  FocusControl(kTotalsOk);
}

}  // namespace vireo::history
