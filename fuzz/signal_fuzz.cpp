// The signal reply's reading over arbitrary lines. A picture is chosen only
// by a mode digit at character 4 and a level digit 0-4 at character 0
// (modes 1, 2, 5: family A) or 2 (modes 3, 4: family B); the picture is the
// table's row of that family and level, in the language asked for when it
// carries words; its twins in the other language lead back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "utility/device/signal_image.h"

namespace {

using namespace vireo::device;

void Check(bool ok) {
  if (!ok) std::abort();
}

const StatusPicture* RowOf(const SignalPicture& picture) {
  for (const StatusPicture& row : kStatusPictures) {
    if (row.image == picture.image && row.icon == picture.icon) return &row;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int language = data[0] % 2 == 0 ? 1 : 0;  // 1 = Japanese
  const int other = 1 - language;
  const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::optional<SignalPicture> picture = ParseSignalLine(line, language);

  const char mode = line.size() > 4 ? line[4] : 0;
  const bool familyA = mode == '1' || mode == '2' || mode == '5';
  const bool familyB = mode == '3' || mode == '4';
  const char level = familyA && !line.empty() ? line[0] : familyB && line.size() > 2 ? line[2] : 0;
  const bool shown = (familyA || familyB) && level >= '0' && level <= '4';
  Check(picture.has_value() == shown);
  if (!picture) return 0;

  const StatusPicture* row = RowOf(*picture);
  Check(row != nullptr);
  Check(row->family == (familyA ? PictureFamily::A : PictureFamily::B));
  Check(row->level == level - '0');
  Check(row->words == (row->level > 0  ? PictureWords::None
                       : language == 1 ? PictureWords::Japanese
                                       : PictureWords::English));

  // The language changes and changes back.
  const int image = StatusImageInLanguage(picture->image, other);
  const int icon = TrayIconInLanguage(picture->icon, other);
  Check(RowOf({image, icon}) != nullptr);
  Check(StatusImageInLanguage(image, language) == picture->image);
  Check(TrayIconInLanguage(icon, language) == picture->icon);
  Check(ParseSignalLine(line, other) == SignalPicture{image, icon});
  return 0;
}
