/*
 * Tests the message-box layer in three parts. The first is how DescribeStyle splits a style word
 * into buttons, default answer, escape answer and icon. The second is which labels LabelsFor gives
 * each language. The third is how the recording test double answers and logs calls made through
 * the MessageBoxService interface.
 */
#include "common/message_box.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/recording_message_box.h"

namespace vireo {
namespace {

TEST(DescribeStyleTest, ButtonsDefaultEscapeAndIcon) {
  // One expected reading per style. escapeResult is 0 where the box has no Cancel button and is
  // not a lone OK, as with Yes/No and Abort/Retry/Ignore.
  struct Case {
    unsigned style;
    std::vector<int> buttons;
    int defaultResult;
    int escapeResult;
    MessageBoxIcon icon;
  };
  const Case cases[] = {
      {MB_OK | MB_ICONERROR, {IDOK}, IDOK, IDOK, MessageBoxIcon::Error},
      {MB_OKCANCEL | MB_ICONWARNING, {IDOK, IDCANCEL}, IDOK, IDCANCEL, MessageBoxIcon::Warning},
      {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES, 0, MessageBoxIcon::Question},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, 0, MessageBoxIcon::None},
      {MB_YESNOCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON3,
       {IDYES, IDNO, IDCANCEL},
       IDCANCEL,
       IDCANCEL,
       MessageBoxIcon::Information},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, 0, MessageBoxIcon::None},
      {MB_RETRYCANCEL | MB_ICONHAND, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL, MessageBoxIcon::Error},
      // Out-of-range parts degrade rather than index past the buttons.
      {MB_OK | MB_DEFBUTTON2, {IDOK}, IDOK, IDOK, MessageBoxIcon::None},
      {MB_YESNO | MB_DEFMASK, {IDYES, IDNO}, IDYES, 0, MessageBoxIcon::None},
      {0xF | 0xF0, {IDOK}, IDOK, IDOK, MessageBoxIcon::None},
  };
  // Each failure message carries the style in hex, so the failing row can be identified.
  for (const Case& c : cases) {
    const MessageBoxForm form = DescribeStyle(c.style);
    EXPECT_EQ(form.buttons, c.buttons) << std::hex << c.style;
    EXPECT_EQ(form.defaultResult, c.defaultResult) << std::hex << c.style;
    EXPECT_EQ(form.escapeResult, c.escapeResult) << std::hex << c.style;
    EXPECT_EQ(form.icon, c.icon) << std::hex << c.style;
  }
}

TEST(LabelsForTest, EnglishRelabelsYesNoJapaneseKeepsToolkit) {
  const MessageBoxLabels japanese = LabelsFor(1);
  EXPECT_EQ(japanese.toolkitLocale, "ja");
  EXPECT_EQ(japanese.yes, "");
  EXPECT_EQ(japanese.no, "");

  // Languages 2, 3 and 0 all read as English; only 1 selects the toolkit's Japanese labels.
  for (int language : {2, 3, 0}) {
    const MessageBoxLabels english = LabelsFor(language);
    EXPECT_EQ(english.toolkitLocale, "") << language;
    EXPECT_EQ(english.yes, "YES");
    EXPECT_EQ(english.no, "NO");
  }
}

TEST(RecordingMessageBoxTest, RecordsCallsAndAnswersScriptThenDefaultButton) {
  RecordingMessageBox box;
  // The first two calls use up the two scripted answers. After that the double returns the style's
  // default button, so the third call gives IDYES and the DEFBUTTON2 call gives IDNO.
  box.answers = {IDNO, IDCANCEL};
  // Calls go through the base-class reference, so the test exercises the service interface that
  // windows use.
  MessageBoxService& service = box;

  EXPECT_EQ(service.ShowMessage(7, "Do you delete it?", "Setting", MB_YESNO), IDNO);
  EXPECT_EQ(service.ShowMessage(7, "b", "c", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(service.ShowMessage(0, "d", "e", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(service.ShowMessage(0, "f", "g", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(service.ShowMessage(0, "h", "i", MB_OK | MB_ICONERROR), IDOK);

  ASSERT_EQ(box.calls.size(), 5u);
  EXPECT_EQ(box.calls[0].owner, 7u);
  EXPECT_EQ(box.calls[0].text, "Do you delete it?");
  EXPECT_EQ(box.calls[0].caption, "Setting");
  EXPECT_EQ(box.calls[0].style, MB_YESNO);
  EXPECT_EQ(box.calls[4].style, MB_OK | MB_ICONERROR);
}

}  // namespace
}  // namespace vireo
