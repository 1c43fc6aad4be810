// ShowMessage on screen: a modal QMessageBox built from the MB_ style, owned
// by the window the owner handle names.
//
// In Japanese the box is the toolkit's own, with Qt's Japanese texts (Qt's
// translation catalogue is installed while the language is Japanese). In
// English the Yes and No buttons read "YES" and "NO"; OK and Cancel keep the
// toolkit's texts. Each button's objectName is its result id ("6" for Yes).
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QTranslator>
#include <functional>
#include <vector>

#include "common/message_box.h"

class QWidget;

namespace vireo::ui {

// Qt's own Japanese texts (standard buttons, context menus), loaded from the
// translations directory of the Qt installation.
class QtTranslation {
 public:
  QtTranslation() = default;
  ~QtTranslation();
  QtTranslation(const QtTranslation&) = delete;
  QtTranslation& operator=(const QtTranslation&) = delete;

  // Installs the translation while `language` is Japanese and removes it
  // otherwise. Returns whether it is installed now (false in Japanese when
  // the catalogue is missing).
  bool Follow(int language);
  bool Installed() const { return installed_; }

 private:
  bool Load();

  QTranslator translator_;
  bool triedLoad_ = false;
  bool loaded_ = false;
  bool installed_ = false;
};

class QtMessageBox : public MessageBoxService {
 public:
  // Finds the widget of an owner handle; the box is centred on and owned by
  // that widget's window. The default looks among the framework's windows.
  using OwnerLookup = std::function<QWidget*(WindowId)>;
  explicit QtMessageBox(OwnerLookup lookup = {});

  // On the GUI thread only; elsewhere it shows nothing and returns 0.
  // Returns the id of the button pressed; 0 if the box went away without one.
  int ShowMessage(WindowId owner, const std::string& text, const std::string& caption,
                  unsigned style) override;

  void EndAllBoxes() override;

  QtTranslation& Translation() { return translation_; }

 private:
  OwnerLookup lookup_;
  bool ended_ = false;
  std::vector<QPointer<QMessageBox>> open_;  // innermost last
  QtTranslation translation_;
};

}  // namespace vireo::ui
