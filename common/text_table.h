// The bilingual text table: every caption, label and message the window
// programs show, as a Japanese and an English form under a small key.
//
// VireoUtility and VireoKup carry the same table except row 80 (the version
// text); each program's main selects its variant once with
// SelectTextProgram before anything is shown.
#ifndef VIREO_COMMON_TEXT_TABLE_H_
#define VIREO_COMMON_TEXT_TABLE_H_

#include <span>
#include <string>

namespace vireo {

// Texts are UTF-8; "\n" is a line feed and every space is part of the text.
struct TextRow {
  int key;
  const char* japanese;
  const char* english;
};

inline constexpr int kTextRowCount = 129;  // keys 0 .. 128, ascending, no gaps
inline constexpr int kErrorTextKey = 86;   // "Error occured.", the fallback of LookupText

enum class TextProgram { Utility, Kup };

// Process-wide; Utility until changed.
void SelectTextProgram(TextProgram program);
TextProgram SelectedTextProgram();

// The rows of the selected program's table, in key order.
std::span<const TextRow> TextTable();
std::span<const TextRow> TextTable(TextProgram program);

// The text of `key` in the current language (Language()). A key that is not
// in the table gives the English text of row 86 in either language.
// Safe to call from any thread.
std::string LookupText(int key);
// As above in `language` (1 = Japanese, anything else English).
std::string LookupText(int key, int language);

}  // namespace vireo

#endif  // VIREO_COMMON_TEXT_TABLE_H_
