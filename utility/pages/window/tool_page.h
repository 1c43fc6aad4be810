// `CQUILL_View_Tool`: the Tool page of the main window. Language, auto-start,
// minimised start and LED as radio buttons, and the card's phone number. The
// main window's OK, Cancel and Apply buttons act for this page; the main
// window calls ApplyToolSettings and RevertToolSettings. The page's rules are
// ToolPageModel's; this window maps its controls to it.
#pragma once

#include <QPixmap>
#include <functional>
#include <memory>
#include <string>

#include "platform/qt/property_page.h"
#include "platform/registry.h"
#include "utility/pages/tool_page_model.h"

namespace vireo::pages {

// What the page works through; every reference outlives the page.
struct ToolPageServices {
  platform::Registry& registry;
  // The running program's full path, for the auto-start entry.
  std::string programPath;
  // The card's phone number as the main window holds it ("" or "-" for none).
  std::function<std::string()> phoneNumber;
  // The main window's current status image.
  std::function<ui::StatusPicture()> statusImage;
};

class CQUILL_View_Tool : public ui::PropertyPage {
 public:
  CQUILL_View_Tool(platform::MessageLoop& loop, ToolPageServices services);
  ~CQUILL_View_Tool() override;

  void ApplyToolSettings(ToolSettingsHost& host);
  void RevertToolSettings();
  // Every caption again, the phone number with them (the main window calls
  // this when the number arrives or is lost while the page is shown).
  void SetCaptions();
  void ReloadStatusImage();

  const ToolPageModel& model() const { return model_; }

 protected:
  void OnInitDialog() override;
  void OnSetActive() override;
  void OnSize(int width, int height) override;
  void OnNotice(int id, ui::Notice notice, int arg) override;

 private:
  class Controls;
  // Places the page's controls, and the main window's buttons while this
  // page is the one shown.
  void PlaceControls(int width, int height);
  // What a screen reader says for controls whose caption alone does not tell
  // them apart ("ON" appears three times).
  void SetAccessibleTexts();

  ToolPageServices services_;
  ToolPageModel model_;
  std::unique_ptr<Controls> controls_;
  bool activatedBefore_ = false;
};

}  // namespace vireo::pages
