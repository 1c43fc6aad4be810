/*
 * Tests the signal pictures against the table in the header. ParseSignalLine is checked over a
 * table of reply lines, each with its language and either the picture expected or nothing. The
 * fixed no-card and out-of-range pictures are checked next. Last come the language twins that
 * StatusImageInLanguage and TrayIconInLanguage return when given either member of each worded
 * pair.
 */
#include "utility/device/signal_image.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/language.h"

namespace vireo::device {
namespace {

constexpr int J = kLanguageJapanese;
constexpr int E = kLanguageEnglish;

struct SignalCase {
  std::string line;
  int language;
  std::optional<SignalPicture> expected;  // nothing: the line is ignored
};

// Ignored lines cover each way of failing. In "5,0,1" the mode (character 4) is '1', so family A
// reads its level '5' at character 0, which is past 4. In "a,0,1" the level is not a digit. "3,0,"
// is four bytes long, so CharAt gives 0 for the mode.
TEST(ParseSignalLine, PicksFamilyAndLevelOrIgnores) {
  const SignalCase cases[] = {
      // Family A (modes 1, 2, 5), level at character 0.
      {"3,0,1", J, SignalPicture{130, 149}},
      {"1,0,2", E, SignalPicture{128, 147}},
      {"2,0,5", J, SignalPicture{129, 148}},
      {"4,9,1", E, SignalPicture{131, 150}},
      {"0,0,1", E, SignalPicture{132, 139}},
      {"0,0,1", J, SignalPicture{126, 146}},
      {"0,0,1", 7, SignalPicture{132, 139}},  // any language but 1 is English
      // Family B (modes 3, 4), level at character 2.
      {"4,2,3", J, SignalPicture{136, 142}},
      {"0,4,4", E, SignalPicture{138, 144}},
      {"9,1,3", J, SignalPicture{135, 141}},
      {"9,3,4", E, SignalPicture{137, 143}},
      {"0,0,3", J, SignalPicture{134, 140}},
      {"0,0,3", E, SignalPicture{133, 145}},
      // Only characters 0, 2 and 4 count.
      {"3x0y1 and more", J, SignalPicture{130, 149}},
      // Ignored: other modes, levels beyond 4, lines too short to have a mode.
      {"2,1,9", J, std::nullopt},
      {"2,1,0", J, std::nullopt},
      {"2,1,6", E, std::nullopt},
      {"5,0,1", J, std::nullopt},
      {"1,5,3", J, std::nullopt},
      {"a,0,1", J, std::nullopt},
      {"3,0,", J, std::nullopt},
      {"3", J, std::nullopt},
      {"", E, std::nullopt},
      {"OK", J, std::nullopt},
  };
  for (const SignalCase& c : cases) {
    EXPECT_EQ(ParseSignalLine(c.line, c.language), c.expected)
        << "line \"" << c.line << "\", language " << c.language;
  }
}

TEST(SignalPictures, WordedPicturesHaveLanguageTwins) {
  EXPECT_EQ(NoCardPicture(J), (SignalPicture{154, 151}));
  EXPECT_EQ(NoCardPicture(E), (SignalPicture{153, 152}));
  EXPECT_EQ(OutOfRangePictureA(J), (SignalPicture{126, 146}));
  EXPECT_EQ(OutOfRangePictureA(E), (SignalPicture{132, 139}));

  struct Twin {
    int japanese, english;
  };
  // Both ids of a worded pair must map to the Japanese id under J and to the English id under E,
  // so the lookup works from either twin. For example, 132 under J gives 126, and 126 under E
  // gives 132.
  for (const Twin t : {Twin{126, 132}, Twin{134, 133}, Twin{154, 153}}) {
    for (const int id : {t.japanese, t.english}) {
      EXPECT_EQ(StatusImageInLanguage(id, J), t.japanese) << id;
      EXPECT_EQ(StatusImageInLanguage(id, E), t.english) << id;
    }
  }
  // Icons are looked up by the icon column, not the image column. For example, 146 under E gives
  // 139.
  for (const Twin t : {Twin{146, 139}, Twin{140, 145}, Twin{151, 152}}) {
    for (const int id : {t.japanese, t.english}) {
      EXPECT_EQ(TrayIconInLanguage(id, J), t.japanese) << id;
      EXPECT_EQ(TrayIconInLanguage(id, E), t.english) << id;
    }
  }
  // Level pictures carry no words.
  EXPECT_EQ(StatusImageInLanguage(130, E), 130);
  // Family A level 3 has no words, so InLanguage returns its id before looking for a twin.
  EXPECT_EQ(TrayIconInLanguage(149, E), 149);
}

}  // namespace
}  // namespace vireo::device
