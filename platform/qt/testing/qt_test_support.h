// Helpers for the window framework's tests: the event loop with a bound, and
// acting on a modal window once it is open.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace vireo::ui::test_support {

// One QApplication for a whole test program, made before its first test
// (offscreen unless QT_QPA_PLATFORM says otherwise). A test program's own
// settings go in `beforeCreate` / `afterCreate`.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  explicit QtApplicationEnvironment(std::function<void()> beforeCreate = {},
                                    std::function<void()> afterCreate = {})
      : beforeCreate_(std::move(beforeCreate)), afterCreate_(std::move(afterCreate)) {}
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (beforeCreate_) beforeCreate_();
    app_ = std::make_unique<QApplication>(argc_, argv_);
    if (afterCreate_) afterCreate_();
  }
  void TearDown() override { app_.reset(); }

 private:
  std::function<void()> beforeCreate_;
  std::function<void()> afterCreate_;
  int argc_ = 1;
  char name_[12] = "vireo_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Runs Qt's loop until `done` holds or `boundMs` pass; returns done().
inline bool SpinUntil(const std::function<bool()>& done, int boundMs = 10000) {
  QDeadlineTimer deadline(boundMs);
  while (!done() && !deadline.hasExpired()) {
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return done();
}

// The open modal window of type T, if any.
template <class T>
T* OpenModal() {
  if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) return modal;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible() && t->isModal()) return t;
  }
  return nullptr;
}

// Once a modal T is open (checked from the event loop, for at most 10 s),
// runs `act` on it. The caller then enters the modal run.
template <class T>
void WhenModalOpens(std::function<void(T&)> act) {
  auto* poll = new QTimer();
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, act = std::move(act)] {
    if (T* modal = OpenModal<T>()) {
      poll->stop();
      poll->deleteLater();
      act(*modal);
    } else if (++*tries > 2000) {
      poll->stop();
      poll->deleteLater();
    }
  });
  poll->start(5);
}

// Where tests leave pictures: the build tree when CTest says where it is.
inline std::string ScreenshotPath(const std::string& name) {
  const char* build = std::getenv("VIREO_BUILD_DIR");
  return std::string(build && *build ? build : ".") + "/" + name;
}

}  // namespace vireo::ui::test_support
