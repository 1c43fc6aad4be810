// Waiting in tests for something another thread or process does: poll the
// condition until it holds or the bound passes, never a bare sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vireo::platform::test_support {

// Bounds for things that normally take milliseconds.
inline constexpr std::chrono::milliseconds kWaitBound{10000};

// Whether `done` came to hold within `bound`.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds bound = kWaitBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vireo::platform::test_support
