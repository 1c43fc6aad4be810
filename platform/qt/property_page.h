// A page of a PropertySheet: a window of the message loop (own timers and
// messages) that holds controls placed by absolute geometry.
//
// Life of a page: it is constructed with its controls; OnInitDialog runs
// once, just before the page is first activated; then OnSetActive each time
// its tab becomes the active one and OnKillActive each time another tab
// takes over. OnSize follows every change of the page's size; the start
// page's OnInitDialog runs before its first OnSize, as its controls still
// have the geometry they were made with.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/message_loop.h"
#include "platform/qt/control_host.h"

namespace vireo::ui {

class PropertySheet;

// A status picture with the words a screen reader says for it.
struct StatusPicture {
  QPixmap image;
  std::string description;
};

class PropertyPage : public QWidget, public platform::MessageWindow, public ControlHost {
 public:
  explicit PropertyPage(platform::MessageLoop& loop);
  ~PropertyPage() override;

  QWidget* HostWidget() const override { return const_cast<PropertyPage*>(this); }

  // The sheet the page was added to; nullptr before.
  PropertySheet* Sheet() const { return sheet_; }
  // A control of the sheet (its buttons 1, 2, 12321); nullptr without one.
  QWidget* SheetControl(int id) const;

  // A modified page enables the sheet's Apply button; once no page is
  // modified, Apply is disabled again.
  void SetModified(bool modified = true);
  bool IsModified() const { return modified_; }
  // Whether OnInitDialog has run.
  bool IsCreated() const { return created_; }

  // The status picture, painted as it is at (10, page height - 70); a null
  // pixmap paints nothing. Setting the picture it shows already (the same
  // pixmap or a copy of it) paints nothing anew.
  void SetStatusImage(const QPixmap& image);
  // The picture and what it shows: the picture is a control of the page
  // named "statusImage" (never focused) whose accessible name is the
  // description.
  void SetStatusImage(const StatusPicture& picture);
  const QPixmap& StatusImage() const { return statusImage_; }
  QRect StatusImageRect() const;

 protected:
  virtual void OnInitDialog() {}
  virtual void OnSetActive() {}
  virtual void OnKillActive() {}
  virtual void OnSize(int /*width*/, int /*height*/) {}
  virtual void OnTimer(unsigned /*id*/) {}
  // Timer ticks go to OnTimer; other messages are answered 0.
  std::intptr_t OnMessage(platform::Message& message) override;

  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class PropertySheet;
  void Activate();
  void Deactivate() { OnKillActive(); }

  PropertySheet* sheet_ = nullptr;
  bool created_ = false;
  bool modified_ = false;
  QPixmap statusImage_;
  // Not a numbered control, so the window's ids never reach it; it goes
  // with the controls in DestroyControls, before the page itself.
  QPointer<QLabel> statusControl_;
};

}  // namespace vireo::ui
