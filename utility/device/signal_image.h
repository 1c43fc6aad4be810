// The status image and notification-area icon that stand for the card's
// signal: the two image families selected by the mode digit of the signal
// reply, the level pictures, and the no-card picture.
//
// Identifiers are resource ids: bitmaps 126-138 and 153/154, icons 139-152.
// The out-of-range and no-card pictures carry words, so they come in a
// Japanese and an English twin; every other picture is the same in both.
#pragma once

#include <optional>
#include <string_view>

namespace vireo::device {

enum class PictureFamily { A, B, NoCard };
enum class PictureWords { None, Japanese, English };

// One picture as a status image (bitmap id) and a notification-area icon:
// its family, its level (0 is out of range, and the no-card tile; 1 to 4 the
// antenna with 0 to 3 bars) and the language of the words it carries.
struct StatusPicture {
  int image;
  int icon;
  PictureFamily family;
  int level;
  PictureWords words;
};

// Every picture: the one table that the dialogue's choices and the drawings
// both read.
inline constexpr StatusPicture kStatusPictures[] = {
    {126, 146, PictureFamily::A, 0, PictureWords::Japanese},
    {132, 139, PictureFamily::A, 0, PictureWords::English},
    {128, 147, PictureFamily::A, 1, PictureWords::None},
    {129, 148, PictureFamily::A, 2, PictureWords::None},
    {130, 149, PictureFamily::A, 3, PictureWords::None},
    {131, 150, PictureFamily::A, 4, PictureWords::None},
    {134, 140, PictureFamily::B, 0, PictureWords::Japanese},
    {133, 145, PictureFamily::B, 0, PictureWords::English},
    {135, 141, PictureFamily::B, 1, PictureWords::None},
    {136, 142, PictureFamily::B, 2, PictureWords::None},
    {137, 143, PictureFamily::B, 3, PictureWords::None},
    {138, 144, PictureFamily::B, 4, PictureWords::None},
    {154, 151, PictureFamily::NoCard, 0, PictureWords::Japanese},
    {153, 152, PictureFamily::NoCard, 0, PictureWords::English},
};

struct SignalPicture {
  int image = 0;  // status image (bitmap id)
  int icon = 0;   // notification-area icon id
  bool operator==(const SignalPicture&) const = default;
};

// The picture a signal reply line such as "3,0,1" selects, or nothing when
// the line is to be ignored. Character 4 is the mode: "1", "2", "5" select
// family A with the level at character 0; "3", "4" select family B with the
// level at character 2. Levels "0" to "4" are pictures; level "0" is the
// out-of-range picture of `language` (1 = Japanese, else English).
std::optional<SignalPicture> ParseSignalLine(std::string_view line, int language);

// What the user sees while no card is plugged in: 154/151 in Japanese,
// 153/152 in English.
SignalPicture NoCardPicture(int language);
// Family A's out-of-range picture, shown when a card arrives until its first
// signal reply: 126/146 in Japanese, 132/139 in English.
SignalPicture OutOfRangePictureA(int language);

// The twin of a status image or icon in `language`; ids without words in
// them come back unchanged. Used when the language changes.
int StatusImageInLanguage(int image, int language);
int TrayIconInLanguage(int icon, int language);

}  // namespace vireo::device
