// Where the Connect History page and the totals dialog put their controls.
#pragma once

#include <QRect>
#include <utility>

#include "platform/qt/pixel_layout.h"
#include "utility/history/history_page_model.h"
#include "utility/history/history_totals.h"

namespace vireo::history {

// `LayoutHistoryPage` for a client area of w x h.
inline constexpr ui::Placement kHistoryPageLayout[] = {
    {kHistoryList, ui::Px(10), ui::Px(10), ui::FromW(-20), ui::FromH(-250)},
    {kTotalsFrame, ui::Px(10), ui::FromH(-230), ui::FromW(-20), ui::Px(60)},
    {kProfileCombo, ui::Px(180), ui::FromH(-210), ui::FromW(-200), ui::Px(20)},
    {kProfileLabel, ui::Px(30), ui::FromH(-205), ui::Px(80), ui::Px(20)},
    {kThisMonthButton, ui::FromW(-340), ui::FromH(-160), ui::Px(100), ui::Px(20)},
    {kLastMonthButton, ui::FromW(-230), ui::FromH(-160), ui::Px(100), ui::Px(20)},
    {kMonthBeforeLastButton, ui::FromW(-120), ui::FromH(-160), ui::Px(100), ui::Px(20)},
};

// The page's size in its dialog template, which the controls are made for
// before the page is first sized.
inline constexpr int kHistoryTemplateWidth = 567;
inline constexpr int kHistoryTemplateHeight = 485;

// The totals dialog: a fixed size, wide enough for the longest amount
// ("1,023 GB (1,099,511,627,775 Bytes)") and either language's labels.
inline constexpr QSize kTotalsDialogSize{400, 160};
inline constexpr std::pair<int, QRect> kTotalsDialogLayout[] = {
    {kTotalsGroup, {10, 6, 380, 110}},   {kSentLabel, {22, 30, 120, 20}},
    {kSentText, {142, 30, 236, 20}},     {kReceivedLabel, {22, 58, 120, 20}},
    {kReceivedText, {142, 58, 236, 20}}, {kTimeLabel, {22, 86, 120, 20}},
    {kTimeText, {142, 86, 236, 20}},     {kTotalsOk, {160, 126, 80, 24}},
};

}  // namespace vireo::history
