// The Help page's rules, free of any window: its captions (the version text
// among them) and where its button leads.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/url_opener.h"

namespace vireo::pages {

// Control ids of the Help page.
inline constexpr int kAboutGroup = 1057;
inline constexpr int kFaqLabel = 1081;
inline constexpr int kFaqButton = 1039;
inline constexpr int kVersionLabel = 1083;
inline constexpr int kVersionText = 1087;

// The product's FAQ page.
// TODO(release): the product's real FAQ address goes here; this one is a
// stand-in under a reserved domain.
inline constexpr std::string_view kFaqAddress = "https://www.lumo.example/vireo/faq";

// Each control of the page and its caption in the current language.
std::vector<std::pair<int, std::string>> HelpCaptions();

// Opens the FAQ page in the user's default browser. Nothing is shown when
// that fails.
void OpenFaqPage(platform::UrlOpener& opener);

}  // namespace vireo::pages
