#include "platform/qt/qt_message_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <memory>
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

// The window thread may end a window and then wait for a thread that is
// sending to it (joining it, say); the send must not outlive the window.
TEST(QtMessageLoop, EndingAWindowReleasesItsWaitingSenders) {
  App();
  QtMessageLoop loop;
  auto w = std::make_unique<Recorder>(loop);
  std::atomic<std::intptr_t> result{-1};
  std::thread sender([&] { result = w->SendMessage({0x1405, 0, 41, {}}); });
  QDeadlineTimer queued(10000);
  while (loop.WaitingSenders() == 0 && !queued.hasExpired()) std::this_thread::yield();
  ASSERT_EQ(loop.WaitingSenders(), 1u);
  w.reset();  // no event is processed on the way
  QDeadlineTimer released(10000);
  while (result.load() == -1 && !released.hasExpired()) std::this_thread::yield();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(loop.WaitingSenders(), 0u);
  if (result.load() == -1) QCoreApplication::removePostedEvents(nullptr);
  sender.join();
}

}  // namespace
}  // namespace vireo::platform
