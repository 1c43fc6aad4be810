// A UrlOpener for tests: remembers every address instead of opening it.
#pragma once

#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace vireo::platform {

class RecordingUrlOpener : public UrlOpener {
 public:
  bool OpenUrl(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

}  // namespace vireo::platform
