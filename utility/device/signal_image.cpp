#include "utility/device/signal_image.h"

#include <array>

#include "common/language.h"

namespace vireo::device {
namespace {

// The picture of a family and level; level 0 carries words in `language`.
SignalPicture Pick(PictureFamily family, int level, int language) {
  const PictureWords words = level > 0              ? PictureWords::None
                             : IsJapanese(language) ? PictureWords::Japanese
                                                    : PictureWords::English;
  for (const StatusPicture& p : kStatusPictures) {
    if (p.family == family && p.level == level && p.words == words) return {p.image, p.icon};
  }
  return {};
}

// The character at `pos`, or 0 when the line is too short to have one.
char CharAt(std::string_view line, std::size_t pos) { return pos < line.size() ? line[pos] : 0; }

// The twin in `language` of the picture whose image (or, for `icon`, whose
// icon) is `id`; ids of pictures without words come back unchanged.
int InLanguage(int id, int language, bool icon) {
  for (const StatusPicture& p : kStatusPictures) {
    if ((icon ? p.icon : p.image) != id) continue;
    if (p.words == PictureWords::None) return id;
    const SignalPicture twin = Pick(p.family, p.level, language);
    return icon ? twin.icon : twin.image;
  }
  return id;
}

}  // namespace

std::optional<SignalPicture> ParseSignalLine(std::string_view line, int language) {
  const char mode = CharAt(line, 4);
  PictureFamily family;
  char level;
  if (mode == '1' || mode == '2' || mode == '5') {
    family = PictureFamily::A;
    level = CharAt(line, 0);
  } else if (mode == '3' || mode == '4') {
    family = PictureFamily::B;
    level = CharAt(line, 2);
  } else {
    return std::nullopt;
  }
  if (level < '0' || level > '4') return std::nullopt;
  return Pick(family, level - '0', language);
}

SignalPicture NoCardPicture(int language) { return Pick(PictureFamily::NoCard, 0, language); }

SignalPicture OutOfRangePictureA(int language) { return Pick(PictureFamily::A, 0, language); }

int StatusImageInLanguage(int image, int language) {
  return InLanguage(image, language, /*icon=*/false);
}

int TrayIconInLanguage(int icon, int language) { return InLanguage(icon, language, /*icon=*/true); }

}  // namespace vireo::device
