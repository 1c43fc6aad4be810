// Opening a web address in the user's default browser.
#pragma once

#include <string>
#include <vector>

namespace vireo::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Hands `url` to the desktop's default handler for it and returns at once.
  // False when the desktop refused it; callers may ignore the result.
  virtual bool OpenUrl(const std::string& url) = 0;
};

// For tests: remembers every address instead of opening it.
class RecordingUrlOpener : public UrlOpener {
 public:
  bool OpenUrl(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

}  // namespace vireo::platform
