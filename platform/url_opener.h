// Opening a web address in the user's default browser.
#pragma once

#include <string>

namespace vireo::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Hands `url` to the desktop's default handler for it and returns at once.
  // False when the desktop refused it; callers may ignore the result.
  virtual bool OpenUrl(const std::string& url) = 0;
};

}  // namespace vireo::platform
