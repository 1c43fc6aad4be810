// The process-wide display language of a program.
//
// 1 means Japanese; every other value (2 in practice) means English. The
// value is settled at start-up and changed only by the Tool page's Apply, on
// the window thread, but texts may be looked up from any thread, so it is
// held atomically. This is the one place that holds it.
#ifndef VIREO_COMMON_LANGUAGE_H_
#define VIREO_COMMON_LANGUAGE_H_

namespace vireo {

inline constexpr int kLanguageJapanese = 1;
inline constexpr int kLanguageEnglish = 2;

// The current language; kLanguageJapanese until SetLanguage is called.
int Language();
void SetLanguage(int language);

constexpr bool IsJapanese(int language) { return language == kLanguageJapanese; }

}  // namespace vireo

#endif  // VIREO_COMMON_LANGUAGE_H_
