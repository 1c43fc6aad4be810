#include "utility/device/signal_image.h"

#include <array>

#include "common/language.h"

namespace vireo::device {
namespace {

struct Twin {
  int japanese;
  int english;
};

// Level 0 of each family and the no-card picture, by language.
constexpr Twin kOutOfRangeImageA{126, 132};
constexpr Twin kOutOfRangeIconA{146, 139};
constexpr Twin kOutOfRangeImageB{134, 133};
constexpr Twin kOutOfRangeIconB{140, 145};
constexpr Twin kNoCardImage{154, 153};
constexpr Twin kNoCardIcon{151, 152};

// Levels 1 to 4 (antenna with no bar up to three bars).
constexpr std::array<SignalPicture, 4> kLevelsA{{{128, 147}, {129, 148}, {130, 149}, {131, 150}}};
constexpr std::array<SignalPicture, 4> kLevelsB{{{135, 141}, {136, 142}, {137, 143}, {138, 144}}};

constexpr std::array<Twin, 3> kImageTwins{kOutOfRangeImageA, kOutOfRangeImageB, kNoCardImage};
constexpr std::array<Twin, 3> kIconTwins{kOutOfRangeIconA, kOutOfRangeIconB, kNoCardIcon};

int Pick(Twin twin, int language) { return IsJapanese(language) ? twin.japanese : twin.english; }

// The character at `pos`, or 0 when the line is too short to have one.
char CharAt(std::string_view line, std::size_t pos) { return pos < line.size() ? line[pos] : 0; }

int InLanguage(const std::array<Twin, 3>& twins, int id, int language) {
  for (const Twin& twin : twins) {
    if (id == twin.japanese || id == twin.english) return Pick(twin, language);
  }
  return id;
}

}  // namespace

std::optional<SignalPicture> ParseSignalLine(std::string_view line, int language) {
  const char mode = CharAt(line, 4);
  bool familyA;
  char level;
  if (mode == '1' || mode == '2' || mode == '5') {
    familyA = true;
    level = CharAt(line, 0);
  } else if (mode == '3' || mode == '4') {
    familyA = false;
    level = CharAt(line, 2);
  } else {
    return std::nullopt;
  }
  if (level < '0' || level > '4') return std::nullopt;
  if (level == '0') {
    return familyA
               ? SignalPicture{Pick(kOutOfRangeImageA, language), Pick(kOutOfRangeIconA, language)}
               : SignalPicture{Pick(kOutOfRangeImageB, language), Pick(kOutOfRangeIconB, language)};
  }
  const auto& levels = familyA ? kLevelsA : kLevelsB;
  return levels[level - '1'];
}

SignalPicture NoCardPicture(int language) {
  return {Pick(kNoCardImage, language), Pick(kNoCardIcon, language)};
}

SignalPicture OutOfRangePictureA(int language) {
  return {Pick(kOutOfRangeImageA, language), Pick(kOutOfRangeIconA, language)};
}

int StatusImageInLanguage(int image, int language) {
  return InLanguage(kImageTwins, image, language);
}

int TrayIconInLanguage(int icon, int language) { return InLanguage(kIconTwins, icon, language); }

}  // namespace vireo::device
