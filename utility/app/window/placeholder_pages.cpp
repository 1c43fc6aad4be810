#include "utility/app/window/placeholder_pages.h"

#include <utility>

namespace vireo::app {

PlaceholderPage::PlaceholderPage(platform::MessageLoop& loop, std::function<QPixmap()> statusImage)
    : PropertyPage(loop), statusImage_(std::move(statusImage)) {}

void PlaceholderPage::ReloadStatusImage() {
  if (statusImage_) SetStatusImage(statusImage_());
}

// A page shows the image as it is when the page is shown.
void PlaceholderPage::OnSetActive() { ReloadStatusImage(); }

}  // namespace vireo::app
