// `CQUILL_View_History_Total`: the modal dialog the Connect History page's
// month buttons open. It shows the month's bytes sent, bytes received and
// connect time, and closes with OK (or Esc, or its close box).
#pragma once

#include "platform/qt/dialog.h"
#include "utility/history/history_totals.h"

namespace vireo::history {

class CQUILL_View_History_Total : public ui::Dialog {
 public:
  // The texts are made here; the dialog keeps nothing else.
  CQUILL_View_History_Total(platform::MessageLoop& loop, QWidget* owner,
                            const HistoryTotalValues& values);

  const HistoryTotalTexts& Texts() const { return texts_; }

 protected:
  void OnInitDialog() override;

 private:
  HistoryTotalTexts texts_;
};

}  // namespace vireo::history
