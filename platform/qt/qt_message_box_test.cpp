/*
 * Drives QtMessageBox through real modal boxes. Each test hands WhenModalOpens a callback that
 * receives the open box, inspects it and answers it. The test then calls ShowMessage and checks
 * the returned id against the button clicked. The cases cover the mapping from style to buttons,
 * default button, icon and accessible texts; Esc and closing, with and without a Cancel;
 * EndAllBoxes over nested boxes; the owner found through a page's handle; Qt's Japanese catalogue;
 * and a call from another thread.
 */
#include "platform/qt/qt_message_box.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <future>
#include <string>

#include "platform/qt/property_sheet.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/testing/virtual_message_loop.h"

namespace vireo::ui {
namespace {

using test_support::WhenModalOpens;

using namespace vireo::platform;

// The caller's words: capitals on Yes/No, or the toolkit's Japanese.
const MessageBoxLabels kCapitals{{}, "YES", "NO"};
// Only a toolkit locale: with one set, ShowMessage leaves every button text to Qt's catalogue.
const MessageBoxLabels kToolkitJapanese{"ja", {}, {}};

QString ButtonText(QMessageBox& box, int result) {
  auto* button = box.findChild<QPushButton*>(QString::number(result));
  return button ? button->text() : QStringLiteral("<none>");
}

void Click(QMessageBox& box, int result) {
  auto* button = box.findChild<QPushButton*>(QString::number(result));
  ASSERT_NE(button, nullptr) << "no button " << result;
  QTest::mouseClick(button, Qt::LeftButton);
}

TEST(QtMessageBox, EnglishBoxesTakeTheirFormFromTheStyle) {
  QtMessageBox boxes([] { return kCapitals; });
  struct Case {
    unsigned style;
    int click;
    std::vector<int> buttons;
    int defaultButton;
    QMessageBox::Icon icon;
  };
  const Case cases[] = {
      {MB_YESNO | MB_ICONQUESTION, IDYES, {IDYES, IDNO}, IDYES, QMessageBox::Question},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
       IDNO,
       {IDYES, IDNO},
       IDNO,
       QMessageBox::Question},
      {MB_OK | MB_ICONERROR, IDOK, {IDOK}, IDOK, QMessageBox::Critical},
      {MB_OKCANCEL | MB_ICONWARNING, IDCANCEL, {IDOK, IDCANCEL}, IDOK, QMessageBox::Warning},
      {MB_OK | MB_ICONINFORMATION, IDOK, {IDOK}, IDOK, QMessageBox::Information},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    std::vector<int> shown;
    int defaultShown = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text, yes, no;
    // What a screen reader says: the box by its caption, with its text; each
    // button by its caption.
    QAccessible::Role role = QAccessible::NoRole;
    QString spokenName, spokenText;
    std::vector<QString> captions, spokenCaptions;
    WhenModalOpens<QMessageBox>([&](QMessageBox& box) {
      // The ids are probed in this fixed order, so `shown` follows this order rather than the
      // box's layout, and each case's list is written the same way.
      for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
        auto* button = box.findChild<QPushButton*>(QString::number(id));
        if (!button) continue;
        shown.push_back(id);
        // The '&' mnemonic marker is dropped, since it is not part of the spoken button name.
        captions.push_back(QString(button->text()).remove(QLatin1Char('&')));
        spokenCaptions.push_back(
            QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name));
      }
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&box);
      role = face->role();
      spokenName = face->text(QAccessible::Name);
      spokenText = face->text(QAccessible::Description);
      defaultShown = box.defaultButton() ? box.defaultButton()->objectName().toInt() : 0;
      icon = box.icon();
      title = box.windowTitle();
      text = box.text();
      yes = ButtonText(box, IDYES);
      no = ButtonText(box, IDNO);
      Click(box, c.click);
    });
    // The "<b>" checks that the text reaches the box and its accessible description unchanged.
    EXPECT_EQ(boxes.ShowMessage(0, "Do you delete it? <b>", "Vireo Utility", c.style), c.click);
    EXPECT_EQ(shown, c.buttons);
    EXPECT_EQ(defaultShown, c.defaultButton);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(title, "Vireo Utility");
    EXPECT_EQ(text, "Do you delete it? <b>");
    // Qt may report a message box either as a dialog or as an alert.
    EXPECT_TRUE(role == QAccessible::Dialog || role == QAccessible::AlertMessage) << role;
    EXPECT_EQ(spokenName, "Vireo Utility");
    EXPECT_EQ(spokenText, "Do you delete it? <b>");
    EXPECT_EQ(spokenCaptions, captions);
    // Only Yes/No boxes are checked for the caller's capitals, as ShowMessage relabels Yes and No
    // alone.
    if (c.buttons.size() == 2 && c.buttons[0] == IDYES) {
      EXPECT_EQ(yes, "YES");
      EXPECT_EQ(no, "NO");
    }
  }
}

TEST(QtMessageBox, OkAndCancelKeepTheToolkitsTextsAndEscOnlyWhereTheyAre) {
  QtMessageBox boxes([] { return kCapitals; });
  QString ok, cancel;
  WhenModalOpens<QMessageBox>([&](QMessageBox& box) {
    ok = ButtonText(box, IDOK);
    cancel = ButtonText(box, IDCANCEL);
    QTest::keyClick(&box, Qt::Key_Escape);
  });
  EXPECT_EQ(boxes.ShowMessage(0, "text", "caption", MB_OKCANCEL), IDCANCEL);
  // OK and Cancel keep Qt's own texts even though the labels carry capitals.
  EXPECT_EQ(ok, QCoreApplication::translate("QPlatformTheme", "OK"));
  EXPECT_EQ(cancel, QCoreApplication::translate("QPlatformTheme", "Cancel"));

  WhenModalOpens<QMessageBox>([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
  // A lone OK is its own escape button, so Esc answers IDOK.
  EXPECT_EQ(boxes.ShowMessage(0, "text", "caption", MB_OK | MB_ICONERROR), IDOK);

  // A Yes/No question must be answered: Esc and closing do nothing.
  bool stayedOpen = false;
  WhenModalOpens<QMessageBox>([&](QMessageBox& box) {
    QTest::keyClick(&box, Qt::Key_Escape);
    // Refused by the box's close handling because the form has no escape result; the box is still
    // visible afterwards.
    box.close();
    stayedOpen = box.isVisible();
    Click(box, IDNO);
  });
  EXPECT_EQ(boxes.ShowMessage(0, "Do you delete it?", "caption", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_TRUE(stayedOpen);
}

TEST(QtMessageBox, EndingClosesOpenBoxesAndShowsNoMore) {
  QtMessageBox boxes([] { return kCapitals; });
  int inner = -1;
  // A question that must be answered, with a second box over it when the
  // end comes.
  WhenModalOpens<QMessageBox>([&](QMessageBox&) {
    WhenModalOpens<QMessageBox>([&](QMessageBox& top) {
      // Ends both the outer Yes/No box and this inner box; each ShowMessage then returns 0 because
      // the service is marked as ended.
      boxes.EndAllBoxes();
      // Answered only if the end failed to close it, so the test never hangs.
      QTimer::singleShot(5000, &top, [&top] { Click(top, IDOK); });
    });
    inner = boxes.ShowMessage(0, "Save history failure.", "caption", MB_OK | MB_ICONERROR);
  });
  // Fallback for the outer box, so a failed end cannot hang the test; reaching it would break the
  // time check below.
  QTimer::singleShot(10000, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      Click(*box, IDNO);
  });
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(boxes.ShowMessage(0, "Do you delete it?", "caption", MB_YESNO | MB_ICONQUESTION), 0);
  EXPECT_EQ(inner, 0);
  // Well under both fallback timers, so the boxes were closed by EndAllBoxes and not by the timed
  // clicks.
  EXPECT_LT(elapsed.elapsed(), 4000);
  // The ended mark stays, so later calls show nothing and return 0.
  EXPECT_EQ(boxes.ShowMessage(0, "later", "caption", MB_OK), 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QtMessageBox, OwnedByTheWindowOfTheOwnerHandle) {
  platform::VirtualMessageLoop loop;
  PropertySheet sheet(loop);
  auto* page = new PropertyPage(loop);
  sheet.AddPage(page, "Connection");
  sheet.ShowWindow();
  QtMessageBox boxes([] { return kCapitals; });
  QWidget* parent = nullptr;
  WhenModalOpens<QMessageBox>([&](QMessageBox& box) {
    parent = box.parentWidget();
    Click(box, IDOK);
  });
  EXPECT_EQ(
      boxes.ShowMessage(page->handle(), "Connected failure.", "Connection", MB_OK | MB_ICONERROR),
      IDOK);
  // The lookup finds the page by its handle, and the box takes that widget's top-level window,
  // which is the sheet.
  EXPECT_EQ(parent, &sheet);
}

TEST(QtMessageBox, JapaneseUsesQtsOwnTranslatedLabels) {
  const QString catalogue =
      QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm");
  // Captured by reference, so reassigning `labels` changes what the next box is asked for.
  MessageBoxLabels labels = kToolkitJapanese;
  QtMessageBox boxes([&] { return labels; });
  QString yes, no;
  {
    WhenModalOpens<QMessageBox>([&](QMessageBox& box) {
      yes = ButtonText(box, IDYES);
      no = ButtonText(box, IDNO);
      Click(box, IDYES);
    });
    EXPECT_EQ(boxes.ShowMessage(0, "削除してもよろしいですか。", "Vireo ユーティリティ",
                                MB_YESNO | MB_ICONQUESTION),
              IDYES);
  }
  EXPECT_NE(yes, "YES");
  EXPECT_NE(no, "NO");
  // Whether Qt's Japanese catalogue is installed varies, so both outcomes are checked.
  if (QFileInfo::exists(catalogue)) {
    EXPECT_TRUE(boxes.Translation().Installed());
    EXPECT_NE(yes, "&Yes") << "Qt's Japanese label";
    EXPECT_NE(no, "&No");
  } else {
    EXPECT_EQ(yes, "&Yes") << "without the catalogue, Qt's untranslated label";
  }

  // Back in English the translation goes again.
  labels = kCapitals;
  WhenModalOpens<QMessageBox>([&](QMessageBox& box) { Click(box, IDNO); });
  EXPECT_EQ(boxes.ShowMessage(0, "Do you delete it?", "Vireo Utility", MB_YESNO), IDNO);
  EXPECT_FALSE(boxes.Translation().Installed());
  // Once the catalogue is removed, Qt's lookup of "&Yes" gives the untranslated text again.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
}

TEST(QtMessageBox, OffTheGuiThreadNothingIsShown) {
  QtMessageBox boxes;
  // ShowMessage on a worker thread returns 0 without making a box, so no WhenModalOpens callback
  // is needed.
  auto result = std::async(std::launch::async,
                           [&] { return boxes.ShowMessage(0, "text", "caption", MB_OK); });
  EXPECT_EQ(result.get(), 0);
}

}  // namespace
}  // namespace vireo::ui
