// The pictures of the utility and the update program, drawn at run time from
// one table instead of being shipped as files:
//  - status images (bitmaps 126, 128-138, 153, 154; 56 x 56, 24-bit) that
//    every page shows at its lower left;
//  - notification-area icons (139-152): the same pictures at tray sizes;
//  - program icons: 125 (the utility's window icon) and 128 (the update
//    program's icon).
//
// A signal picture is a coloured tile: purple for the first network family,
// green for the second, grey while no card is present. Levels 1 to 4 show an
// antenna with no, one, two or three bars; level 0 (out of range) and the
// no-card tile carry the words "圏外" or "OUT OF RANGE", so each of them has a
// Japanese and an English twin with its own id.
//
// Drawing needs a QGuiApplication (fonts). Unknown ids give a null image or
// an empty icon.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "utility/device/signal_image.h"

namespace vireo::resources {

inline constexpr int kStatusImageSize = 56;
inline constexpr int kUtilityIconId = 125;
inline constexpr int kUpdateIconId = 128;

using Family = device::PictureFamily;
using Words = device::PictureWords;

// What one status image or tray icon shows. `level` 0 is out of range (and
// the no-card tile); 1 to 4 are the antenna with 0 to 3 bars.
struct SignalArt {
  int id = 0;
  Family family = Family::A;
  int level = 0;
  Words words = Words::None;
};

// The table behind the status images / the tray icons.
const std::vector<SignalArt>& StatusBitmapTable();
const std::vector<SignalArt>& TrayIconTable();

bool IsStatusBitmapId(int id);
bool IsTrayIconId(int id);
std::optional<SignalArt> StatusBitmapArt(int id);
std::optional<SignalArt> TrayIconArt(int id);

// The status image `id`: 56 x 56, QImage::Format_RGB888.
QImage StatusBitmap(int id);

// The notification-area icon `id` at the tray sizes (16, 22, 24, 32, 48).
QIcon TrayIcon(int id);
// One size of it (ARGB, transparent corners). Below about 32 pixels the
// words give way to an antenna with a cross, so the colour and the bars stay
// readable.
QImage TrayIconImage(int id, int size);
const std::vector<int>& TrayIconSizes();

// Icon 125 (the utility: an antenna sending waves) or 128 (the update
// program: a card with a circular arrow), at 16 to 256 pixels.
QIcon ProgramIcon(int id);
QImage ProgramIconImage(int id, int size);
const std::vector<int>& ProgramIconSizes();

// What status image `id` shows, for a screen reader: "signal: 2 bars",
// "out of range" or "no card" (in Japanese when `japanese`); an unknown id
// reads as no card.
std::string DescribeStatusBitmap(int id, bool japanese);

// The font the words are drawn in: a Japanese Gothic face for Japanese (it
// must hold 圏 and 外), a plain sans face for English.
QFont WordsFont(Words words);

}  // namespace vireo::resources
