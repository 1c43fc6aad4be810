#include "common/language_setting.h"

#include <cstdint>

#include "base/ascii_text.h"
#include "common/language.h"

namespace vireo {

int SettleLanguage(platform::Registry& registry, platform::Shell& shell) {
  if (registry.KeyExists(kSettingsKey)) {
    if (const auto stored = ReadFlagDword(registry, kSettingsKey, kLanguageValue)) {
      const int language = static_cast<int>(*stored);
      SetLanguage(language);
      return language;
    }
  }
  int language = kLanguageJapanese;  // also what a failed locale query gives
  if (const auto name = shell.LocaleLanguageName()) {
    language =
        base::EqualsIgnoringAsciiCase(*name, "Japanese") ? kLanguageJapanese : kLanguageEnglish;
  }
  SetLanguage(language);
  // The key is not created here: the utility's start-up makes it, and the
  // update program only writes into a key that exists.
  if (registry.KeyExists(kSettingsKey)) {
    registry.WriteValue(kSettingsKey, kLanguageValue,
                        platform::RegValue::Dword(static_cast<std::uint32_t>(language)));
  }
  return language;
}

}  // namespace vireo
