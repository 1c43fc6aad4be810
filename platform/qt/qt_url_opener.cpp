#include "platform/qt/qt_url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace vireo::ui {

bool QtUrlOpener::OpenUrl(const std::string& url) {
  // Strict parsing: a damaged address is refused rather than guessed at.
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  return parsed.isValid() && QDesktopServices::openUrl(parsed);
}

}  // namespace vireo::ui
