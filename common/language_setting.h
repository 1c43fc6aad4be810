// How a program of the suite settles its display language at start-up. The
// utility and the update program take it by the same rule, so the update
// program always speaks the language chosen in the utility.
#pragma once

#include <string_view>

#include "common/settings.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace vireo {

// Sets the process-wide language from LANGUAGE under the utility's settings
// key; when that cannot be read, derives it from the user's locale (Japanese
// when the locale's language is Japanese, and when the locale cannot be read;
// English otherwise) and stores it if the key exists. Returns the language.
int SettleLanguage(platform::Registry& registry, platform::Shell& shell);

}  // namespace vireo
