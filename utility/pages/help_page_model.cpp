#include "utility/pages/help_page_model.h"

#include "common/text_table.h"

namespace vireo::pages {
namespace {

// Text 80 is the version, "Ver 1.2.9", the same in both languages.
constexpr std::pair<int, int> kHelpCaptionTexts[] = {
    {kAboutGroup, 77}, {kFaqLabel, 78}, {kFaqButton, 1}, {kVersionLabel, 79}, {kVersionText, 80},
};

}  // namespace

std::vector<std::pair<int, std::string>> HelpCaptions() {
  std::vector<std::pair<int, std::string>> captions;
  for (const auto& [id, key] : kHelpCaptionTexts) captions.emplace_back(id, LookupText(key));
  return captions;
}

void OpenFaqPage(platform::UrlOpener& opener) { opener.OpenUrl(std::string(kFaqAddress)); }

}  // namespace vireo::pages
