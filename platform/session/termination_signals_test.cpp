#include "platform/session/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/qt/qt_message_loop.h"
#include "platform/session/session_notices.h"
#include "platform/session/session_test_support.h"

namespace vireo::session {
namespace {

using test_support::App;
using test_support::Received;
using test_support::Recorder;
using test_support::SpinUntil;

// Sets the default action for the signals the test raises (a test runner
// may have started us with one ignored) and puts the old ones back after.
class DefaultDispositions {
 public:
  DefaultDispositions() {
    for (int sig : kSignals) {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      sigaction(sig, &dfl, &old_[Index(sig)]);
    }
  }
  ~DefaultDispositions() {
    for (int sig : kSignals) sigaction(sig, &old_[Index(sig)], nullptr);
  }

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  static int Index(int sig) { return sig == SIGTERM ? 0 : sig == SIGINT ? 1 : 2; }
  struct sigaction old_[3]{};
};

bool HandlerIs(int sig, void (*handler)(int)) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler == handler;
}

// Each signal, raised in this process, reaches the window as the request to
// end the session; afterwards the default action is back.
TEST(TerminationSignals, EachSignalAsksTheWindowToEndTheSession) {
  App();
  DefaultDispositions defaults;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    platform::QtMessageLoop loop;
    Recorder w(loop);
    {
      TerminationSignals requests(loop, w.handle());
      EXPECT_FALSE(HandlerIs(sig, SIG_DFL));
      raise(sig);
      ASSERT_TRUE(SpinUntil([&] { return !w.seen.empty(); }));
      EXPECT_EQ(w.seen, (std::vector<Received>{{WM_QUERYENDSESSION, 0}}));
    }
    EXPECT_TRUE(HandlerIs(sig, SIG_DFL));
  }
}

// When the session ends the system sends SIGTERM and SIGHUP together: one
// request, and the program lives on to end in order.
TEST(TerminationSignals, TheSignalsOfALogoutMakeOneRequest) {
  App();
  DefaultDispositions defaults;
  platform::QtMessageLoop loop;
  Recorder w(loop);
  TerminationSignals requests(loop, w.handle());
  raise(SIGTERM);
  raise(SIGHUP);
  raise(SIGTERM);
  ASSERT_TRUE(SpinUntil([&] { return !w.seen.empty(); }));
  constexpr unsigned kFence = 0x7fff;
  w.PostMessage({kFence, 0, 0, {}});
  ASSERT_TRUE(SpinUntil([&] { return w.seen.back().id == kFence; }));
  EXPECT_EQ(w.seen, (std::vector<Received>{{WM_QUERYENDSESSION, 0}, {kFence, 0}}));
}

// Ctrl+C twice, the first one taken in but not yet handled.
[[noreturn]] void InterruptTwice() {
  SignalPipe pipe({SIGTERM, SIGINT, SIGHUP});
  raise(SIGINT);
  if (!pipe.Drain()) _exit(3);
  raise(SIGINT);
  _exit(0);
}

// A second Ctrl+C ends the program at once, even before the first request
// has been handled.
TEST(TerminationSignals, ASecondInterruptEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DefaultDispositions defaults;
  EXPECT_EXIT(InterruptTwice(), ::testing::KilledBySignal(SIGINT), "");
}

// A signal the program was started to ignore (nohup) stays ignored; only one
// set of handlers exists at a time.
TEST(TerminationSignals, IgnoredSignalsStayIgnoredAndOnlyOnePipeListens) {
  DefaultDispositions defaults;
  signal(SIGHUP, SIG_IGN);
  {
    SignalPipe first{SIGTERM, SIGHUP};
    SignalPipe second{SIGTERM, SIGHUP};
    EXPECT_TRUE(first.Active());
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(HandlerIs(SIGHUP, SIG_IGN));
    raise(SIGHUP);
    EXPECT_FALSE(first.Drain());
    raise(SIGTERM);
    EXPECT_TRUE(first.Drain());
    EXPECT_FALSE(first.Drain());
  }
  EXPECT_TRUE(HandlerIs(SIGTERM, SIG_DFL));
  EXPECT_TRUE(HandlerIs(SIGHUP, SIG_IGN));
  SignalPipe again{SIGTERM};
  EXPECT_TRUE(again.Active());
}

}  // namespace
}  // namespace vireo::session
