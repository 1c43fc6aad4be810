#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/virtual_message_loop.h"

namespace vireo::platform {
namespace {

// A window that writes down what reached it, with the virtual time.
class LogWindow : public MessageWindow {
 public:
  explicit LogWindow(VirtualMessageLoop& loop) : MessageWindow(loop), vloop_(loop) {}
  std::vector<std::string> log;
  std::function<void(Message&)> onMessage;

 protected:
  std::intptr_t OnMessage(Message& m) override {
    const std::string what =
        m.id == WM_TIMER ? "tick" + std::to_string(m.wParam) : "msg" + std::to_string(m.id);
    log.push_back(what + "@" + std::to_string(vloop_.TickCount()));
    if (onMessage) onMessage(m);
    return static_cast<std::intptr_t>(m.wParam) * 2;
  }

 private:
  VirtualMessageLoop& vloop_;
};

using Log = std::vector<std::string>;

TEST(VirtualMessageLoop, TimersTickInTimeOrderAndRestartOnSet) {
  VirtualMessageLoop loop;
  LogWindow w(loop);
  w.SetTimer(1, 1000);
  loop.Advance(500);
  w.SetTimer(0, 1000);  // due at 1500
  loop.Advance(2100);
  EXPECT_EQ(w.log, (Log{"tick1@1000", "tick0@1500", "tick1@2000", "tick0@2500"}));

  // Setting a running timer again only restarts its period.
  w.log.clear();
  loop.Advance(300);  // 2900
  w.SetTimer(1, 1000);
  loop.Advance(950);  // 3850: timer 1 would have ticked at 3000 without the restart
  EXPECT_EQ(w.log, (Log{"tick0@3500"}));
}

TEST(VirtualMessageLoop, KillReportsRunningAndCancelsTicks) {
  VirtualMessageLoop loop;
  LogWindow w(loop);
  w.SetTimer(101, 70000);
  EXPECT_TRUE(w.KillTimer(101));
  EXPECT_FALSE(w.KillTimer(101));
  EXPECT_FALSE(w.KillTimer(7));
  loop.Advance(100000);
  EXPECT_TRUE(w.log.empty());

  // A handler that kills another timer due at the same moment stops that tick.
  w.SetTimer(1, 1000);
  w.SetTimer(2, 1000);
  w.onMessage = [&](Message& m) {
    if (m.id == WM_TIMER && m.wParam == 1) w.KillTimer(2);
  };
  loop.Advance(1000);
  EXPECT_EQ(w.log, (Log{"tick1@101000"}));
}

TEST(VirtualMessageLoop, SleepBlocksAndLeavesOneTickPending) {
  VirtualMessageLoop loop;
  LogWindow w(loop);
  w.SetTimer(0, 1000);
  w.onMessage = [&](Message& m) {
    if (m.id == 0x400) loop.Sleep(10000);  // a long pause inside a handler
  };
  ASSERT_TRUE(w.PostMessage({0x400, 0, 0, {}}));
  loop.Advance(0);  // the message runs and blocks for 10 s
  EXPECT_EQ(loop.TickCount(), 10000);
  EXPECT_EQ(loop.SleptMs(), 10000);
  loop.Advance(1500);
  // One late tick when the loop is free again, then the period counts from it.
  EXPECT_EQ(w.log, (Log{"msg1024@0", "tick0@10000", "tick0@11000"}));
}

TEST(VirtualMessageLoop, PostedMessagesComeBeforeDueTicksAndKeepOrder) {
  VirtualMessageLoop loop;
  LogWindow w(loop);
  w.SetTimer(1, 1000);
  loop.Sleep(1000);  // timer due, not delivered
  std::thread sender([&] {
    for (unsigned i = 1; i <= 3; ++i) w.PostMessage({0x1400 + i, 0, 0, {}});
  });
  sender.join();
  loop.RunPending();
  EXPECT_EQ(w.log, (Log{"msg5121@1000", "msg5122@1000", "msg5123@1000", "tick1@1000"}));
}

TEST(VirtualMessageLoop, SendWaitsForTheWindowThreadAndReturnsItsResult) {
  VirtualMessageLoop loop;
  LogWindow w(loop);
  // On the window thread a send is a direct call.
  EXPECT_EQ(w.SendMessage({0x1405, 21, 0, {}}), 42);

  std::atomic<std::intptr_t> result{-1};
  std::thread notifier([&] { result = w.SendMessage({0x1404, 5, 0, {}}); });
  EXPECT_TRUE(loop.PumpUntil([&] { return result.load() != -1; }));
  notifier.join();
  EXPECT_EQ(result.load(), 10);
}

TEST(VirtualMessageLoop, MessagesToAGoneWindowAreDroppedAndFreeTheirPayload) {
  VirtualMessageLoop loop;
  auto payload = std::make_shared<std::string>("line");
  std::weak_ptr<std::string> watch = payload;
  std::atomic<std::intptr_t> sendResult{-1};
  std::thread blockedSender;
  {
    LogWindow w(loop);
    ASSERT_TRUE(w.PostMessage({0x1402, 0, 0, std::move(payload)}));
    blockedSender = std::thread([&loop, h = w.handle(), &sendResult] {
      sendResult = loop.SendMessage(h, {0x1404, 1, 0, {}});
    });
    // Destroy the window once the send is queued behind the post.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (loop.QueuedCount() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_EQ(loop.QueuedCount(), 2u);
  }
  blockedSender.join();  // released by the window's destruction
  EXPECT_EQ(sendResult.load(), 0);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(loop.PostMessage(1, {0x1402, 0, 0, {}}));
}

}  // namespace
}  // namespace vireo::platform
