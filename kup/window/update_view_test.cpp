/*
 * Drives the real update window against a fake diagnostic port. Card lines are queued to the
 * window's message loop, and a hook run while the modal dialog is open checks the controls,
 * accessible names and ignored keys before posting the final line. One test runs in each language
 * and saves a screenshot; the other pulls the card first.
 */
#include "kup/window/update_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <filesystem>

#include "common/language.h"
#include "common/text_table.h"
#include "kup/fake_diag_port.h"
#include "platform/qt/qt_message_loop.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/testing/recording_message_box.h"

namespace vireo::kup {
namespace {

// Registers the environment that provides the Qt application every window here needs; the pointer
// is kept only so the registration runs at start-up.
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new ui::test_support::QtApplicationEnvironment());

using View = CQUILL_UP_View_Update;

// Builds a WM_CARD_LINE message carrying the fake port's diagnostic handle and the line, and
// queues it to the window, whose message handler passes it to the protocol.
void Post(platform::MessageLoop& loop, View& view, testing::FakeDiagPort& port,
          const std::string& line) {
  platform::Message m{
      WM_CARD_LINE, static_cast<std::uintptr_t>(port.Handle(PortKind::Diag)), 0, {}};
  m.payload = CardLine{line};
  loop.PostMessage(view.handle(), std::move(m));
}

// Saves a picture of the window under the screenshot directory, creating that directory first.
void Shoot(QWidget& window, const std::string& name) {
  const std::string dir = ui::test_support::ScreenshotPath("screenshots");
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(window.grab().save(QString::fromStdString(dir + "/" + name)));
}

// A run in the window: the progress shows, Enter, Escape and a close request
// change nothing, the final "OK" ends the run with message 99, and the port
// opened when the window was made is closed when it goes.
TEST(UpdateWindow, RunsToTheEndInEitherLanguageAndIgnoresEnterAndEscape) {
  struct Case {
    int language;
    const char* title;
    const char* status;  // after "FDL40"
    const char* shot;
  };
  const Case cases[] = {
      {kLanguageEnglish, "Software Update", "Download 40%", "kup_update_window_en.png"},
      {kLanguageJapanese, "ケータイアップデート", "ファイルダウンロード４０％",
       "kup_update_window_ja.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SetLanguage(c.language);
    platform::QtMessageLoop loop;
    testing::FakeDiagPort port;
    RecordingMessageBox boxes;
    bool checked = false;
    {
      // Scoped so the view is destroyed before the port checks below, which expect its destructor
      // to have closed the port.
      View view(loop, port, boxes);
      EXPECT_EQ(port.OpenFlags(), kDiagOpenBit);  // opened when the window is made
      ui::test_support::WhenModalOpens<QDialog>([&](QDialog& modal) {
        View& v = static_cast<View&>(modal);
        EXPECT_EQ(v.windowTitle().toStdString(), c.title);
        EXPECT_FALSE(v.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(v.windowFlags() & Qt::WindowSystemMenuHint);
        EXPECT_EQ(v.minimumSize(), v.maximumSize());  // fixed size
        EXPECT_EQ(v.ControlText(View::kPleaseWaitLabel), LookupText(96));
        // Each bar is named by the label above it, from the start on.
        auto spoken = [&](int id) {
          return QAccessible::queryAccessibleInterface(v.Control(id))
              ->text(QAccessible::Name)
              .toStdString();
        };
        EXPECT_EQ(spoken(View::kOverallBar), v.ControlText(View::kPleaseWaitLabel));
        EXPECT_EQ(spoken(View::kPhaseBar), v.ControlText(View::kStatusLabel));
        // Starting the run has written exactly this one line to the port by the time the window
        // shows.
        EXPECT_EQ(port.writes, (std::vector<std::string>{"ATE0V1Q0\r\n"}));
        for (const char* line : {"OK", "VERCFSTR", "VERCFCPL", "FDLSTART", "FDL20", "FDL40"}) {
          Post(loop, v, port, line);
        }
        // Posted messages are handled only as the event loop runs, so the test spins it until
        // these six lines have brought the protocol to step 4.
        ASSERT_TRUE(ui::test_support::SpinUntil([&] { return v.protocol().step() == 4; }));
        EXPECT_EQ(v.BarPosition(View::kOverallBar), 30);
        EXPECT_EQ(v.BarPosition(View::kPhaseBar), 40);
        EXPECT_EQ(v.ControlText(View::kStatusLabel), c.status);
        EXPECT_EQ(spoken(View::kPhaseBar), c.status);
        Shoot(v, c.shot);
        // Neither these keys nor the close request after them may end the dialog or show a box;
        // the window stays visible.
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
          QTest::keyClick(&v, static_cast<Qt::Key>(key));
        }
        v.close();
        QApplication::processEvents();
        EXPECT_TRUE(v.isVisible());
        EXPECT_TRUE(boxes.calls.empty());
        checked = true;
        // This last line ends the run: its box is recorded and DoModal returns IDOK.
        Post(loop, v, port, "OK");
      });
      EXPECT_EQ(view.DoModal(), IDOK);
      EXPECT_TRUE(checked);
      EXPECT_EQ(view.BarPosition(View::kOverallBar), 30);
    }
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, LookupText(99, c.language));
    EXPECT_EQ(boxes.calls[0].caption, LookupText(0, c.language));
    EXPECT_EQ(boxes.calls[0].style, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(port.Handle(PortKind::Diag), kInvalidPort);  // closed with the window
    EXPECT_EQ(port.OpenFlags(), 0u);
    // The fake records any wrong use of its ports here; the list must stay empty.
    EXPECT_TRUE(port.misuse.empty());
  }
}

TEST(UpdateWindow, WithoutACardTheRunEndsBeforeTheWindowShows) {
  SetLanguage(kLanguageEnglish);
  platform::QtMessageLoop loop;
  testing::FakeDiagPort port;
  // With the card pulled, starting fails inside OnInitDialog, so the dialog ends before it is
  // shown, leaving the first step's status text and an empty overall bar.
  port.Pull();
  RecordingMessageBox boxes;
  View view(loop, port, boxes);
  EXPECT_EQ(view.DoModal(), IDOK);
  EXPECT_FALSE(view.isVisible());
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].text, "It failed in the update.");
  EXPECT_EQ(boxes.calls[0].style, MB_OK | MB_ICONERROR);
  EXPECT_EQ(view.ControlText(View::kStatusLabel), "Version confirmation Start");
  EXPECT_EQ(view.BarPosition(View::kOverallBar), 0);
}

}  // namespace
}  // namespace vireo::kup
