// UrlOpener through the desktop's default browser (QDesktopServices).
#pragma once

#include "platform/url_opener.h"

namespace vireo::ui {

class QtUrlOpener : public platform::UrlOpener {
 public:
  bool OpenUrl(const std::string& url) override;
};

}  // namespace vireo::ui
