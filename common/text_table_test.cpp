/*
 * Tests the text table's shape and content, and lookups by key and language, including the English
 * fallback for unknown keys. It also covers the single row in which the Kup table differs, and
 * lookups racing a language change on another thread. A fixture saves and restores the
 * process-wide language and program, so each test can change them freely.
 */
#include "common/text_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "common/language.h"

namespace vireo {
namespace {

// The language and program are process-wide; every test leaves them as found.
class TextTableTest : public ::testing::Test {
 protected:
  // Saved before each test body runs, so a test that switches language or table cannot change the
  // outcome of later tests.
  void SetUp() override {
    savedLanguage_ = Language();
    savedProgram_ = SelectedTextProgram();
  }
  void TearDown() override {
    SetLanguage(savedLanguage_);
    SelectTextProgram(savedProgram_);
  }

 private:
  int savedLanguage_ = 0;
  TextProgram savedProgram_ = TextProgram::Utility;
};

TEST_F(TextTableTest, BothTablesHoldKeys0To128InOrder) {
  for (TextProgram program : {TextProgram::Utility, TextProgram::Kup}) {
    const auto rows = TextTable(program);
    // Expects 129 rows, one per key from 0 to 128, with no null text in either column.
    ASSERT_EQ(rows.size(), 129u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].key, static_cast<int>(i));
      EXPECT_NE(rows[i].japanese, nullptr);
      EXPECT_NE(rows[i].english, nullptr);
    }
  }
}

TEST_F(TextTableTest, LookupByKeyAndLanguage) {
  struct Case {
    int key;
    int language;
    const char* expected;
  };
  const Case cases[] = {
      {46, 1, "通信履歴"},
      {46, 2, "Connect History"},
      {46, 3, "Connect History"},  // any language but 1 is English
      {46, 0, "Connect History"},
      {0, 1, "Vireo ユーティリティ"},
      {0, 2, "Vireo Utility"},
      {64, 2, "日本語"},  // the Japanese language's name stays Japanese in English
      {86, 1, "エラーが発生しました。"},
      {86, 2, "Error occured."},
      {85, 2,
       "Please connect the AC power supply of PC.\n"
       "Please do not detach the terminal while updating it. \n"
       "After it begins, it is not possible to discontinue it until completing it. "},
      {95, 2, "The setting information was not able to be set. "},
      {101, 1, "ファイルダウンロード２０％"},
      // Keys outside the table fall back to row 86's English text in both languages.
      {129, 1, "Error occured."},
      {129, 2, "Error occured."},
      {-1, 1, "Error occured."},
      {1000, 2, "Error occured."},
      {INT_MIN, 1, "Error occured."},
  };
  // Each failure names the key and language, since many rows share one expected string.
  for (const Case& c : cases) {
    EXPECT_EQ(LookupText(c.key, c.language), c.expected)
        << "key " << c.key << " language " << c.language;
  }
}

// Compares whole multi-line texts, so a lost line feed or a trimmed leading blank makes the test
// fail.
TEST_F(TextTableTest, Row16KeepsLineFeedsAndIndentation) {
  EXPECT_EQ(LookupText(16, 2),
            "Attention\n"
            "  When Lumo.NET is used, it separately takes 945 yen(Including tax) a month.\n"
            "  (It will claim it in month used.)\n"
            "  Please refer to latest General Catalogue for the charge.\n"
            "  Please set the connection destination after seeing the manual\n"
            "  when connecting it with the providers other than Lumo.NET.");
  EXPECT_EQ(LookupText(16, 1),
            "ご注意\n"
            "  Lumo.NETをご利用の場合は月額945円（税込）が別途かかります\n"
            "  （ご利用があった月のみのご請求となります）。\n"
            "  料金については最新の総合カタログをご参照ください。\n"
            "  Lumo.NET以外の対応プロバイダへ接続を行う場合は、取扱説明書をご覧の上、\n"
            "  接続先の設定を行ってください。");
}

TEST_F(TextTableTest, LookupFollowsCurrentLanguage) {
  SetLanguage(1);
  EXPECT_EQ(Language(), 1);
  EXPECT_EQ(LookupText(4), "終了");
  // An unknown key gives the English fallback even while Japanese is the current language.
  EXPECT_EQ(LookupText(500), "Error occured.");
  SetLanguage(2);
  EXPECT_EQ(LookupText(4), "End");
  SetLanguage(7);
  EXPECT_EQ(LookupText(4), "End");
}

TEST_F(TextTableTest, KupDiffersFromUtilityOnlyInVersionRow) {
  const auto utility = TextTable(TextProgram::Utility);
  const auto kup = TextTable(TextProgram::Kup);
  // Compares the two tables row by row by index, which equals the key, skipping only the version
  // row.
  for (int key = 0; key < 129; ++key) {
    if (key == 80) continue;
    EXPECT_STREQ(kup[key].japanese, utility[key].japanese) << key;
    EXPECT_STREQ(kup[key].english, utility[key].english) << key;
  }

  SelectTextProgram(TextProgram::Utility);
  EXPECT_EQ(LookupText(80, 1), "Ver 1.2.9");
  EXPECT_EQ(LookupText(80, 2), "Ver 1.2.9");
  SelectTextProgram(TextProgram::Kup);
  // Equal data pointers show that TextTable() returns the Kup array itself once Kup is selected,
  // not a copy.
  EXPECT_EQ(TextTable().data(), kup.data());
  EXPECT_EQ(LookupText(80, 1), "Ver 1.1.1");
  EXPECT_EQ(LookupText(80, 2), "Ver 1.1.1");
  EXPECT_EQ(LookupText(79, 2), "Version Information:");
}

// Lookups run on reader threads while the window thread switches language;
// run under the sanitizer build this shows the shared value is safe to read.
TEST_F(TextTableTest, LookupFromAnotherThreadWhileLanguageChanges) {
  std::thread reader([] {
    for (int i = 0; i < 2000; ++i) {
      const std::string text = LookupText(46);
      // Each result must be exactly one of the two forms of key 46, whichever language was current
      // at that moment.
      ASSERT_TRUE(text == "通信履歴" || text == "Connect History") << text;
    }
  });
  // Alternates languages 1 and 2 while the reader runs, so reads overlap writes.
  for (int i = 0; i < 2000; ++i) SetLanguage(i % 2 + 1);
  reader.join();
}

}  // namespace
}  // namespace vireo
