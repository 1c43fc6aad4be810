/*
 * Checks the Help page's captions in English and Japanese, pair by pair in table order, and that
 * the FAQ button opens one address.
 */
#include "utility/pages/help_page_model.h"

#include <gtest/gtest.h>

#include "common/language.h"
#include "common/text_table.h"
#include "platform/testing/recording_url_opener.h"

namespace vireo::pages {
namespace {

TEST(HelpPageModelTest, CaptionsInEitherLanguageWithTheProgramsVersion) {
  using Captions = std::vector<std::pair<int, std::string>>;
  // The language is global state, so each expected list is checked right after switching it; the
  // version text is the same in both.
  SetLanguage(kLanguageEnglish);
  EXPECT_EQ(HelpCaptions(), (Captions{{kAboutGroup, "About Vireo"},
                                      {kFaqLabel, "Link To Vireo FAQ:"},
                                      {kFaqButton, "Connection"},
                                      {kVersionLabel, "Version Information:"},
                                      {kVersionText, "Ver 1.2.9"}}));
  SetLanguage(kLanguageJapanese);
  EXPECT_EQ(HelpCaptions(), (Captions{{kAboutGroup, "本製品の情報"},
                                      {kFaqLabel, "VireoのFAQサイトへ接続："},
                                      {kFaqButton, "接続"},
                                      {kVersionLabel, "バージョン情報："},
                                      {kVersionText, "Ver 1.2.9"}}));
  // The version shown is the one the program is built as.
  EXPECT_EQ(HelpCaptions().back().second, std::string("Ver ") + VIREO_VERSION);
}

TEST(HelpPageModelTest, FaqPageOpensTheOneAddress) {
  platform::RecordingUrlOpener opener;
  OpenFaqPage(opener);
  // The recording opener keeps every address it is asked to open; exactly one call with
  // kFaqAddress is expected.
  EXPECT_EQ(opener.opened, std::vector<std::string>{std::string(kFaqAddress)});
  EXPECT_TRUE(kFaqAddress.starts_with("https://"));
}

}  // namespace
}  // namespace vireo::pages
