// The Tool page's rules, free of any window: the four settings it holds
// (language, auto-start, minimised start, LED), how they are loaded from and
// stored to the settings store and the Run entry, what a click on a radio
// button does, which texts the page shows, and what applying and reverting
// change in the main window.
//
// The page window implements ToolControls over its controls; the main window
// implements ToolSettingsHost.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry.h"

namespace vireo::pages {

// Control ids of the Tool page.
inline constexpr int kLanguageGroup = 1051;
inline constexpr int kJapaneseRadio = 1016;
inline constexpr int kEnglishRadio = 1018;
inline constexpr int kInfoGroup = 1052;
inline constexpr int kNumberLabel = 1080;
inline constexpr int kNumberText = 1056;
inline constexpr int kAutoRunGroup = 1053;
inline constexpr int kAutoRunOn = 1022;
inline constexpr int kAutoRunOff = 1023;
inline constexpr int kMinStartGroup = 1054;
inline constexpr int kMinStartOn = 1024;
inline constexpr int kMinStartOff = 1026;
inline constexpr int kLedGroup = 1055;
inline constexpr int kLedOn = 1028;
inline constexpr int kLedOff = 1030;
// The main window's buttons, which the Tool page labels.
inline constexpr int kSheetOk = 1;
inline constexpr int kSheetCancel = 2;
inline constexpr int kSheetApply = 12321;

// Each captioned control of the page (and the main window's three buttons)
// with the text key of its caption.
struct Caption {
  int id;
  int text;
};
inline constexpr Caption kToolCaptions[] = {
    {kLanguageGroup, 63}, {kJapaneseRadio, 64}, {kEnglishRadio, 65}, {kInfoGroup, 66},
    {kNumberLabel, 67},   {kAutoRunGroup, 69},  {kAutoRunOn, 70},    {kAutoRunOff, 71},
    {kMinStartGroup, 72}, {kMinStartOn, 70},    {kMinStartOff, 71},  {kLedGroup, 73},
    {kLedOn, 74},         {kLedOff, 75},        {kSheetOk, 30},      {kSheetCancel, 31},
    {kSheetApply, 32},
};

// Each radio button with the group box that frames it.
struct RadioInGroup {
  int radio;
  int group;
};
inline constexpr RadioInGroup kToolRadios[] = {
    {kJapaneseRadio, kLanguageGroup},
    {kEnglishRadio, kLanguageGroup},
    {kAutoRunOn, kAutoRunGroup},
    {kAutoRunOff, kAutoRunGroup},
    {kMinStartOn, kMinStartGroup},
    {kMinStartOff, kMinStartGroup},
    {kLedOn, kLedGroup},
    {kLedOff, kLedGroup},
};

// The main window's page titles, in tab order: Connect, Setting, Connect
// History, Tool, Help, Software Update.
inline constexpr int kPageTitleTexts[] = {1, 17, 46, 62, 76, 81};

// The "-" shown for a phone number that has not been read.
inline constexpr int kNoNumberText = 68;

// The settings' value names under the utility's settings key, in the order
// they are read and written.
inline constexpr std::string_view kToolValueNames[] = {"LANGUAGE", "AUTO_RUN", "MIN_START",
                                                       "LED_ON"};

struct ToolSettings {
  int language = 1;  // 1 = Japanese, 2 = English
  int autoRun = 1;   // 1 = start with the desktop session
  int minStart = 0;  // 1 = the window minimises itself when shown
  int led = 1;       // 1 = the card's LED display on
  friend bool operator==(const ToolSettings&, const ToolSettings&) = default;
};

// What the page's rules touch on the page and on the main window's buttons.
class ToolControls {
 public:
  virtual ~ToolControls() = default;
  virtual bool IsChecked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  // Captions of the page's controls and of the main window's buttons 1, 2
  // and 12321; the phone number text (1056).
  virtual void SetText(int id, const std::string& text) = 0;
  // The page's changed-mark, which enables the main window's Apply.
  virtual void SetModified(bool modified) = 0;
};

// What applying the settings changes in the main window.
class ToolSettingsHost {
 public:
  virtual ~ToolSettingsHost() = default;
  // The status image, if it is one that exists per language, becomes its
  // twin in `language`, and the notification icon with it; the active page
  // redraws the image.
  virtual void ShowStatusInLanguage(int language) = 0;
  // The window's title and the notification icon's tip.
  virtual void SetTitleAndTip(const std::string& text) = 0;
  // The next diagnostic cycle sends the LED command with the stored value.
  virtual void ClearLedSent() = 0;
  virtual void SetPageTitle(int tab, const std::string& title) = 0;
};

// The phone number as the page shows it: the number held by the main window,
// or "-" while there is none.
std::string PhoneNumberText(const std::string& held);

class ToolPageModel {
 public:
  // `programPath` is the running program's full path, for the Run entry.
  ToolPageModel(platform::Registry& registry, std::string programPath);

  const ToolSettings& settings() const { return settings_; }

  // Reads the four values in order; each is read only when the one before
  // was, so a value that cannot be read leaves it and the later ones as they
  // were.
  void LoadValues();
  // Writes the four values in order, each only when the one before was
  // written; only when all four were, the Run entry follows the auto-start
  // setting. Failures are silent.
  void StoreValues();

  void SetRadioButtons(ToolControls& controls) const;
  void ReadRadioButtons(const ToolControls& controls);
  // Every caption in the current language and the phone number text.
  void SetCaptions(ToolControls& controls, const std::string& phoneNumber) const;
  // A click on one of the page's radio buttons.
  void OnClicked(int id, ToolControls& controls);

  // The main window's Apply (and OK): stores the page's choices, switches
  // the program's language and relabels the window at once.
  void ApplyToolSettings(ToolControls& controls, ToolSettingsHost& host,
                         const std::string& phoneNumber);
  // The main window's Cancel: the stored values back on the page.
  void RevertToolSettings(ToolControls& controls);

 private:
  platform::Registry& registry_;
  std::string programPath_;
  ToolSettings settings_;
};

}  // namespace vireo::pages
