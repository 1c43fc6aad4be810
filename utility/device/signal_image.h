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
