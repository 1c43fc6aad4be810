/*
 * Exercises the Qt controls and Dialog through a bare ControlHost that records every notice. Each
 * test creates controls with the Add helpers, drives them by program calls or simulated keys and
 * clicks, then compares the recorded notices and resulting values. Host::react lets a test act
 * inside a notice, before the control carries on. The dialog tests script the open modal dialog
 * and check what DoModal returns.
 */
#include "platform/qt/controls.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <string>
#include <vector>

#include "platform/qt/dialog.h"
#include "platform/qt/testing/qt_test_support.h"
#include "platform/testing/virtual_message_loop.h"

namespace vireo::ui {

using platform::IDCANCEL;
using platform::IDOK;
namespace {

// One recorded notice; the defaulted equality lets whole notice sequences be compared with
// EXPECT_EQ.
struct Seen {
  int id;
  Notice notice;
  int arg;
  bool operator==(const Seen&) const = default;
};

// A bare window holding controls, recording the notices they send.
class Host : public QWidget, public ControlHost {
 public:
  Host() { resize(600, 400); }
  ~Host() override { DestroyControls(); }
  QWidget* HostWidget() const override { return const_cast<Host*>(this); }

  std::vector<Seen> seen;
  // Called after each notice is recorded, so a test can change a control while its notice is being
  // handled.
  std::function<void(int id, Notice notice)> react;

 protected:
  void OnNotice(int id, Notice notice, int arg) override {
    seen.push_back({id, notice, arg});
    if (react) react(id, notice);
  }
};

TEST(ComboBox, DropDownNoticeComesBeforeThePopupSoTheListCanBeRefilled) {
  Host host;
  ComboBox* combo = AddComboBox(&host, 1000, {30, 65, 300, 24});
  combo->AddString("Lumo.NET");  // between openings only the current item
  combo->SetCurSel(0);
  host.show();

  // Starts true so the check fails if the DropDown notice never arrives.
  bool popupWasOpen = true;
  host.react = [&](int id, Notice notice) {
    if (id != 1000 || notice != Notice::DropDown) return;
    popupWasOpen = combo->view()->isVisible();
    // The refill keeps the selection by remembering its text and finding it again once
    // ResetContent has emptied the list.
    const std::string remembered = combo->Text();
    combo->ResetContent();
    for (const char* name : {"Lumo.NET", "A", "a", "b"}) combo->AddString(name);
    combo->SetCurSel(combo->FindStringExact(-1, remembered));
  };
  combo->showPopup();
  EXPECT_FALSE(popupWasOpen);
  EXPECT_TRUE(combo->view()->isVisible());
  EXPECT_EQ(combo->view()->model()->rowCount(), 4);
  EXPECT_EQ(combo->Text(), "Lumo.NET");
  combo->hidePopup();

  // Choosing an item (here by keyboard) is a selection change; setting the
  // selection from the program is not.
  host.seen.clear();
  combo->SetCurSel(1);
  EXPECT_TRUE(host.seen.empty());
  // From item 1, Down selects item 2, "a", and sends one SelChange carrying the new index.
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(host.seen, (std::vector<Seen>{{1000, Notice::SelChange, 2}}));
  EXPECT_EQ(combo->Text(), "a");
}

TEST(ComboBox, SearchesIgnoreCaseWrapAndKeepTheSelectionWhenNothingMatches) {
  Host host;
  ComboBox* combo = AddComboBox(&host, 1002, {});
  for (const char* name : {"All Profile Name", "beta", "Alpha", "alpha"}) combo->AddString(name);
  // Case is ignored, so "ALPHA" matches "Alpha" at 2; a search after 2 finds "alpha" at 3, and one
  // after 3 wraps back to 2.
  EXPECT_EQ(combo->FindStringExact(-1, "ALPHA"), 2);
  EXPECT_EQ(combo->FindStringExact(2, "alpha"), 3);
  EXPECT_EQ(combo->FindStringExact(3, "alpha"), 2) << "wraps round to the start";
  // An exact search needs the whole text, so the prefix "alp" finds nothing.
  EXPECT_EQ(combo->FindStringExact(-1, "alp"), -1);
  // SelectString matches prefixes: "all" selects item 0, while "zzz" returns -1 and leaves item 0
  // selected.
  EXPECT_EQ(combo->SelectString(-1, "all"), 0);
  EXPECT_EQ(combo->SelectString(-1, "zzz"), -1);
  EXPECT_EQ(combo->CurSel(), 0);
  // Setting a combo's text through the host selects the item beginning with that text.
  host.SetControlText(1002, "BET");
  EXPECT_EQ(host.ControlText(1002), "beta");

  // Inserting at 1 and then deleting item 0 moves the new item to index 0.
  combo->InsertString(1, "inserted");
  combo->DeleteString(0);
  EXPECT_EQ(combo->ItemText(0), "inserted");
  EXPECT_EQ(combo->ItemText(9), "");
  combo->ResetContent();
  EXPECT_EQ(combo->Count(), 0);
  EXPECT_EQ(combo->CurSel(), -1);
  EXPECT_EQ(combo->Text(), "");
}

TEST(ListView, SortsByTheComparatorWhileRowsStayReadableByIndex) {
  Host host;
  ListView* list = AddListView(&host, 1021, {10, 10, 500, 200});
  list->AddColumn("Profile Name", 100);
  list->AddColumn("Sending Data", 100, Qt::AlignRight);
  // No rows means no vertical scroll bar, so the client width is the 500 pixels less the frame on
  // both sides.
  EXPECT_EQ(list->ClientWidth(), 500 - 2 * list->frameWidth()) << "known before it is shown";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a", "9,999"}, {"b", "10,000"}, {"c", "9,999"}, {"d", "1"}};
  for (const auto& [name, bytes] : rows) {
    const int row = list->InsertItem(list->ItemCount(), name);
    list->SetItemText(row, 1, bytes);
  }
  // Each row's value is its insertion index, which the comparator uses to read that row's cells.
  for (int i = 0; i < list->ItemCount(); ++i) list->SetItemData(i, i);
  EXPECT_EQ(list->ItemText(1, 1), "10,000");
  EXPECT_EQ(list->topLevelItem(1)->textAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignRight);

  // Longer numbers first, then by characters, largest first; the comparator
  // reads the cells by the row index carried in the item value.
  bool rowsMoved = false;
  // Descending by length, then by text: "10,000" (6 characters) beats "9,999" (5), so b comes
  // first. a and c are equal and keep their order, and "1" puts d last. Row 0 then carries b's
  // value, 1.
  list->SortItems([&](std::int32_t a, std::int32_t b) {
    for (int i = 0; i < 4; ++i) {
      rowsMoved |= list->ItemText(i, 0) != rows[static_cast<std::size_t>(i)].first;
    }
    const std::string x = list->ItemText(a, 1);
    const std::string y = list->ItemText(b, 1);
    const int order = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
    return -order;
  });
  EXPECT_FALSE(rowsMoved);
  std::vector<std::string> names;
  for (int i = 0; i < list->ItemCount(); ++i) names.push_back(list->ItemText(i, 0));
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c", "d"})) << "equal rows keep order";
  EXPECT_EQ(list->ItemData(0), 1);

  list->DeleteAllItems();
  EXPECT_EQ(list->ItemCount(), 0);
  EXPECT_EQ(list->ColumnCount(), 2) << "columns stay";
  EXPECT_EQ(list->ItemText(0, 0), "");
}

TEST(ListView, HeaderClickIsAColumnNotice) {
  Host host;
  ListView* list = AddListView(&host, 1021, {10, 10, 500, 200});
  for (const char* caption : {"Profile Name", "Start Time", "End Time"})
    list->AddColumn(caption, 150);
  host.show();
  QHeaderView* header = list->header();
  // Clicks 10 pixels inside the third section, halfway down the header.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
  // The argument is the clicked column's index.
  EXPECT_EQ(host.seen, (std::vector<Seen>{{1021, Notice::ColumnClick, 2}}));
  list->SetColumnCaption(2, "終了日時");
  EXPECT_EQ(list->ColumnCaption(2), "終了日時");
}

TEST(Edit, LimitCountsUtf16UnitsAndHiddenTextIsNotShown) {
  Host host;
  QLineEdit* name = AddEdit(&host, 1013, {10, 10, 200, 22}, 5);
  QLineEdit* password = AddEdit(&host, 1014, {10, 40, 200, 22}, 256, true);
  host.show();
  QTest::keyClicks(name, "abcdefgh");
  EXPECT_EQ(host.ControlText(1013), "abcde");
  name->clear();
  // Each character goes as a key event carrying only its text; each is one UTF-16 unit, so the
  // limit keeps five characters.
  for (QChar c : QString::fromUtf8("日本語のプロファイル")) {
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(name, &typed);
  }
  EXPECT_EQ(host.ControlText(1013), "日本語のプ");

  host.seen.clear();
  // Text set by the program also sends Changed, with argument 0.
  host.SetControlText(1014, "pass");
  EXPECT_EQ(host.seen, (std::vector<Seen>{{1014, Notice::Changed, 0}}))
      << "a change notice, whoever changes the text";
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  // Hidden text shows one repeated mask character per character, never the text itself.
  EXPECT_EQ(password->displayText(), QString(4, password->displayText().at(0)));
  EXPECT_NE(password->displayText(), "pass");
}

TEST(IpAddressField, ValueForms) {
  Host host;
  IpAddressField* field = AddIpAddress(&host, 1034, {10, 10, 160, 22});
  EXPECT_TRUE(field->IsBlank());
  EXPECT_EQ(field->Address(), 0u);
  // First octet in the high byte: 0xC0A80001 reads as 192.168.0.1.
  field->SetAddress(0xC0A80001);
  EXPECT_EQ(host.ControlText(1034), "192.168.0.1");
  EXPECT_EQ(field->Octets(), (std::array<std::uint8_t, 4>{192, 168, 0, 1}));
  EXPECT_EQ(field->FilledFields(), 4);
  // Refused: too few or too many octets, a value over 255, letters, an empty octet and a sign; the
  // address stays as it was.
  for (const char* bad : {"1.2.3", "256.1.1.1", "a.b.c.d", "1..2.3", "1.2.3.4.5", "-1.2.3.4"}) {
    EXPECT_FALSE(field->SetText(bad)) << bad;
  }
  EXPECT_EQ(field->Address(), 0xC0A80001u);
  EXPECT_TRUE(field->SetText("10.0.0.255"));
  EXPECT_EQ(field->Address(), 0x0A0000FFu);
  field->ClearAddress();
  EXPECT_TRUE(field->IsBlank());
  // One filled third field and three blank ones reading 0 put 7 in the second-lowest byte.
  field->Field(2)->setText("7");
  EXPECT_EQ(field->FilledFields(), 1);
  EXPECT_EQ(field->Address(), 0x00000700u) << "blank fields read 0";
}

TEST(IpAddressField, TypingMovesAcrossFieldsClampsAndNotifiesEachField) {
  Host host;
  IpAddressField* field = AddIpAddress(&host, 1035, {10, 10, 160, 22});
  host.show();
  host.activateWindow();
  field->Field(0)->setFocus();
  for (QChar c : QStringLiteral("10.0.300.42")) {
    // Keys go to whichever field has focus, because the control moves focus itself.
    QWidget* target = host.focusWidget() ? host.focusWidget() : field->Field(0);
    QTest::keyClick(target, c.toLatin1());
  }
  EXPECT_EQ(field->Text(), "10.0.255.42");
  std::vector<int> fields;
  for (const Seen& s : host.seen) {
    EXPECT_EQ(s.id, 1035);
    EXPECT_EQ(s.notice, Notice::FieldChanged);
    fields.push_back(s.arg);
  }
  // The indices follow the digits typed into each field: two, one, three and two; field 2's 300 is
  // stored as 255.
  EXPECT_EQ(fields, (std::vector<int>{0, 0, 1, 2, 2, 2, 3, 3}));

  // Disabling through the host also disables the inner octet fields.
  host.EnableControl(1035, false);
  EXPECT_FALSE(field->Field(3)->isEnabled());
}

TEST(RadioButtons, GroupsAreExclusiveOnlyWithinThemselves) {
  Host host;
  for (int id : {1022, 1023, 1024, 1026}) AddRadioButton(&host, id, std::to_string(id), {});
  MakeRadioGroup(&host, {1022, 1023});
  MakeRadioGroup(&host, {1024, 1026});
  host.show();
  // Program checks add nothing to seen, so only the click below is recorded.
  host.SetChecked(1022, true);
  host.SetChecked(1026, true);
  QTest::mouseClick(host.Control(1023), Qt::LeftButton);
  EXPECT_TRUE(host.IsChecked(1023));
  EXPECT_FALSE(host.IsChecked(1022));
  EXPECT_TRUE(host.IsChecked(1026)) << "the other group is untouched";
  EXPECT_EQ(host.seen, (std::vector<Seen>{{1023, Notice::Clicked, 0}}));
}

// A dialog with an Apply button that counts, ending as its hooks say.
class EditorDialog : public Dialog {
 public:
  explicit EditorDialog(platform::MessageLoop& loop) : Dialog(loop, nullptr) {
    resize(300, 200);
    AddEdit(this, 1013, {10, 10, 200, 22}, 256);
    // As the default button, OK is pressed by Return in the edit.
    AddButton(this, IDOK, "OK", {10, 160, 80, 24})->setDefault(true);
    AddButton(this, IDCANCEL, "Cancel", {100, 160, 80, 24});
    // 12321 is the id Dialog::Notify routes to OnApply.
    AddButton(this, 12321, "Apply", {190, 160, 80, 24});
  }
  bool endInInit = false;
  int applies = 0;
  std::vector<std::string> seen;

 protected:
  void OnInitDialog() override {
    seen.push_back("init");
    // Ending here makes DoModal return the code without entering exec().
    if (endInInit) EndDialog(7);
  }
  void OnApply() override { ++applies; }
  void OnNotice(int id, Notice notice, int) override {
    if (notice == Notice::Changed) seen.push_back("changed" + std::to_string(id));
  }
};

TEST(Dialog, ButtonsEscapeAndEarlyEndGiveTheEndCode) {
  platform::VirtualMessageLoop loop;
  {
    EditorDialog dialog(loop);
    test_support::WhenModalOpens<QDialog>([](QDialog& d) {
      // Apply only counts and leaves the dialog open; the one typed character gives a single
      // Changed from 1013.
      QTest::mouseClick(d.findChild<QPushButton*>("12321"), Qt::LeftButton);
      auto* edit = d.findChild<QLineEdit*>("1013");
      edit->setFocus();
      QTest::keyClicks(edit, "x");
      QTest::keyClick(edit, Qt::Key_Return);  // Enter in the edit: the default button, OK
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.applies, 1);
    EXPECT_EQ(dialog.seen, (std::vector<std::string>{"init", "changed1013"}));
    EXPECT_EQ(FindWindowWidget(dialog.handle()), &dialog);
  }
  {
    EditorDialog dialog(loop);
    test_support::WhenModalOpens<QDialog>([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The same object runs again; closing it with no end code stored also gives IDCANCEL.
    test_support::WhenModalOpens<QDialog>([](QDialog& d) { d.close(); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << "the close box is Cancel; a dialog runs again";
  }
  {
    EditorDialog dialog(loop);
    dialog.endInInit = true;
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_FALSE(dialog.isVisible());
  }
}

}  // namespace
}  // namespace vireo::ui
