/*
 * Keeps the display language in one atomic, readable from any thread.
 */
#include "common/language.h"

#include <atomic>

namespace vireo {
namespace {

std::atomic<int> g_language{kLanguageJapanese};

}  // namespace

int Language() { return g_language.load(std::memory_order_relaxed); }

void SetLanguage(int language) { g_language.store(language, std::memory_order_relaxed); }

}  // namespace vireo
