#include "platform/qt/qt_message_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <thread>
#include <vector>

namespace vireo::platform {
namespace {

QCoreApplication& App() {
  // The test program's widget tests make one QApplication for every test;
  // a second application object must not be made beside it.
  if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
  static int argc = 1;
  static char name[] = "qt_message_loop_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs Qt's loop until `done` holds or 10 s pass.
bool SpinUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return done();
}

class Recorder : public MessageWindow {
 public:
  using MessageWindow::MessageWindow;
  std::vector<unsigned> seen;  // message ids; ticks as 0x10000 + timer id

 protected:
  std::intptr_t OnMessage(Message& m) override {
    seen.push_back(m.id == WM_TIMER ? 0x10000 + static_cast<unsigned>(m.wParam) : m.id);
    return static_cast<std::intptr_t>(m.lParam) + 1;
  }
};

TEST(QtMessageLoop, DeliversPostsInOrderThenTheDueTick) {
  App();
  QtMessageLoop loop;
  Recorder w(loop);
  w.SetTimer(5, 20);
  loop.Sleep(40);  // the timer falls due while the window thread is blocked
  std::thread poster([&] {
    for (unsigned id = 1; id <= 3; ++id) w.PostMessage({id, 0, 0, {}});
  });
  poster.join();
  ASSERT_TRUE(SpinUntil([&] { return w.seen.size() >= 4; }));
  EXPECT_EQ(std::vector<unsigned>(w.seen.begin(), w.seen.begin() + 4),
            (std::vector<unsigned>{1, 2, 3, 0x10005}));
  EXPECT_TRUE(w.KillTimer(5));
  EXPECT_FALSE(w.KillTimer(5));
}

TEST(QtMessageLoop, SendFromAnotherThreadWaitsForTheResult) {
  App();
  QtMessageLoop loop;
  Recorder w(loop);
  std::atomic<std::intptr_t> result{-1};
  std::thread sender([&] { result = w.SendMessage({0x1405, 0, 41, {}}); });
  EXPECT_TRUE(SpinUntil([&] { return result.load() != -1; }));
  sender.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_FALSE(loop.PostMessage(9999, {1, 0, 0, {}}));
}

}  // namespace
}  // namespace vireo::platform
