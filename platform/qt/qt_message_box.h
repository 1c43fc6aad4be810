// ShowMessage on screen: a modal QMessageBox built from the MB_ style, owned
// by the window the owner handle names.
//
// The caller's labels decide the fixed words of each box: with a toolkit
// locale, Qt's own translated texts (its catalogue is installed while that
// locale is asked for); otherwise the given Yes and No texts. Each button's
// objectName is its result id ("6" for Yes).
#pragma once

#include <QTranslator>
#include <functional>
#include <string>

#include "platform/message_box.h"

class QWidget;

namespace vireo::ui {

// Qt's own translated texts (standard buttons, context menus) for a locale,
// loaded from the translations directory of the Qt installation.
class QtTranslation {
 public:
  QtTranslation() = default;
  ~QtTranslation();
  QtTranslation(const QtTranslation&) = delete;
  QtTranslation& operator=(const QtTranslation&) = delete;

  // Installs the catalogue of `locale` ("ja") and removes it for "". Returns
  // whether a catalogue is installed now (false when it is missing).
  bool Follow(const std::string& locale);
  bool Installed() const { return installed_; }

 private:
  bool Load(const std::string& locale);

  QTranslator translator_;
  std::string loadedLocale_;
  bool loaded_ = false;
  bool installed_ = false;
};

class QtMessageBox : public platform::MessageBoxService {
 public:
  using WindowId = platform::WindowId;
  // Asked before each box, so a language change shows at the next box.
  using LabelsSource = std::function<platform::MessageBoxLabels()>;
  // Finds the widget of an owner handle; the box is centred on and owned by
  // that widget's window. The default looks among the framework's windows.
  using OwnerLookup = std::function<QWidget*(WindowId)>;
  explicit QtMessageBox(LabelsSource labels = {}, OwnerLookup lookup = {});

  // On the GUI thread only; elsewhere it shows nothing and returns 0.
  // Returns the id of the button pressed; 0 if the box went away without one.
  int ShowMessage(WindowId owner, const std::string& text, const std::string& caption,
                  unsigned style) override;

  QtTranslation& Translation() { return translation_; }

 private:
  LabelsSource labels_;
  OwnerLookup lookup_;
  QtTranslation translation_;
};

}  // namespace vireo::ui
