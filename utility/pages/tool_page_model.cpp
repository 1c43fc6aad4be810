/*
 * Keeps the Tool page's four settings in one ToolSettings value and moves them between the
 * settings store, the page's radio buttons (through ToolControls) and the main window (through
 * ToolSettingsHost). Applying reads the buttons, switches the global language, stores, then
 * relabels everything in the new language. Reverting reloads the stored values and resets the
 * buttons.
 */
#include "utility/pages/tool_page_model.h"

#include <optional>
#include <utility>

#include "common/language.h"
#include "common/settings.h"
#include "common/text_table.h"

namespace vireo::pages {
namespace {

using platform::kRunKey;
using platform::RegValue;

constexpr int kTextAppTitle = 0;

// The page reads each setting into a 10-byte buffer and keeps its lowest
// byte: a longer value cannot be read at all.
constexpr std::size_t kValueBufferBytes = 10;

// Missing data or data over ten bytes yields nothing, and empty data reads as 0. Otherwise the
// first byte is used, which for a stored DWORD is its lowest: 0x0102 reads as 2, and 0x0300 as 0.
std::optional<int> ReadLowestByte(platform::Registry& registry, std::string_view name) {
  const std::optional<RegValue> value = registry.ReadValue(kSettingsKey, name);
  if (!value || value->data.size() > kValueBufferBytes) return std::nullopt;
  return value->data.empty() ? 0 : static_cast<unsigned char>(value->data[0]);
}

// The settings in the order they are read and written.
int* Members(ToolSettings& s, std::size_t index) {
  // Positions match kToolValueNames; the index is not checked and must be below four.
  int* members[] = {&s.language, &s.autoRun, &s.minStart, &s.led};
  return members[index];
}

}  // namespace

std::string PhoneNumberText(const std::string& held) {
  const std::string none = LookupText(kNoNumberText);
  // Both an empty number and one already equal to the dash show the dash.
  return held.empty() || held == none ? none : held;
}

ToolPageModel::ToolPageModel(platform::Registry& registry, std::string programPath)
    : registry_(registry), programPath_(std::move(programPath)) {}

void ToolPageModel::LoadValues() {
  if (!registry_.KeyExists(kSettingsKey)) return;
  for (std::size_t i = 0; i < std::size(kToolValueNames); ++i) {
    const std::optional<int> value = ReadLowestByte(registry_, kToolValueNames[i]);
    // Values before the unreadable one are already assigned; it and the later ones keep their
    // current contents.
    if (!value) return;
    *Members(settings_, i) = *value;
  }
}

void ToolPageModel::StoreValues() {
  if (!registry_.KeyExists(kSettingsKey)) return;
  for (std::size_t i = 0; i < std::size(kToolValueNames); ++i) {
    const auto value = static_cast<std::uint32_t>(*Members(settings_, i));
    // A failed write leaves the later values and the Run entry as they are.
    if (!registry_.WriteValue(kSettingsKey, kToolValueNames[i], RegValue::Dword(value))) return;
  }
  // Reached only after all four writes succeeded; a store without the Run key leaves the entry
  // alone.
  if (!registry_.KeyExists(kRunKey)) return;
  if (settings_.autoRun == 1) {
    // Quoted so a path with spaces stays one command.
    registry_.WriteValue(kRunKey, kRunValueName, RegValue::String("\"" + programPath_ + "\""));
  } else {
    registry_.DeleteValue(kRunKey, kRunValueName);
  }
}

void ToolPageModel::SetRadioButtons(ToolControls& controls) const {
  const struct {
    int on, off, value;
  } pairs[] = {
      {kJapaneseRadio, kEnglishRadio, settings_.language},
      {kAutoRunOn, kAutoRunOff, settings_.autoRun},
      {kMinStartOn, kMinStartOff, settings_.minStart},
      {kLedOn, kLedOff, settings_.led},
  };
  for (const auto& pair : pairs) {
    // Only exactly 1 counts as on, so a stored 0, 2 or 3 checks the off button; for the language,
    // a value of 3 checks English.
    controls.SetChecked(pair.on, pair.value == 1);
    controls.SetChecked(pair.off, pair.value != 1);
  }
}

void ToolPageModel::ReadRadioButtons(const ToolControls& controls) {
  settings_.language = controls.IsChecked(kJapaneseRadio) ? kLanguageJapanese : kLanguageEnglish;
  settings_.autoRun = controls.IsChecked(kAutoRunOn) ? 1 : 0;
  settings_.minStart = controls.IsChecked(kMinStartOn) ? 1 : 0;
  settings_.led = controls.IsChecked(kLedOn) ? 1 : 0;
}

void ToolPageModel::SetCaptions(ToolControls& controls, const std::string& phoneNumber) const {
  for (const Caption& caption : kToolCaptions) {
    controls.SetText(caption.id, LookupText(caption.text));
  }
  controls.SetText(kNumberText, PhoneNumberText(phoneNumber));
}

void ToolPageModel::OnClicked(int id, ToolControls& controls) {
  // Only the language radios and auto-run on change settings_ here; auto-run off and the rest wait
  // for ReadRadioButtons when the settings are applied.
  switch (id) {
    case kJapaneseRadio:
      settings_.language = kLanguageJapanese;
      break;
    case kEnglishRadio:
      settings_.language = kLanguageEnglish;
      break;
    case kAutoRunOn:
      settings_.autoRun = 1;
      break;
    case kAutoRunOff:
    case kMinStartOn:
    case kMinStartOff:
    case kLedOn:
    case kLedOff:
      break;  // read from the buttons when applied
    default:
      // Any other id leaves the page unmarked.
      return;
  }
  controls.SetModified(true);
}

void ToolPageModel::ApplyToolSettings(ToolControls& controls, ToolSettingsHost& host,
                                      const std::string& phoneNumber) {
  ReadRadioButtons(controls);
  // This comes before the lookups below, so every title and caption comes out in the new language.
  SetLanguage(settings_.language);
  StoreValues();
  controls.SetModified(false);

  host.ShowStatusInLanguage(settings_.language);
  host.SetTitleAndTip(LookupText(kTextAppTitle));
  host.ClearLedSent();
  for (int tab = 0; tab < static_cast<int>(std::size(kPageTitleTexts)); ++tab) {
    host.SetPageTitle(tab, LookupText(kPageTitleTexts[tab]));
  }
  SetCaptions(controls, phoneNumber);
  // The window menu (restore, move, size, ...) belongs to the desktop's
  // window manager here and speaks the desktop's language; a program cannot
  // relabel it.
}

void ToolPageModel::RevertToolSettings(ToolControls& controls) {
  // A value that cannot be read keeps what settings_ held, including a language or auto-run set by
  // a click. The global language is not touched, since clicks never change it.
  LoadValues();
  SetRadioButtons(controls);
  controls.SetModified(false);
}

}  // namespace vireo::pages
