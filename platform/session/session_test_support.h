// Shared by the session tests: the Qt application, a bounded wait on Qt's
// loop, and a window that records what it receives.
#pragma once

#include <QCoreApplication>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/message_loop.h"
#include "platform/qt/testing/qt_test_support.h"

namespace vireo::session::test_support {

inline QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "session_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

using ui::test_support::SpinUntil;

struct Received {
  unsigned id;
  std::uintptr_t wParam;
  bool operator==(const Received&) const = default;
};

inline void PrintTo(const Received& r, std::ostream* os) {
  *os << std::hex << "{0x" << r.id << ", 0x" << r.wParam << "}" << std::dec;
}

class Recorder : public platform::MessageWindow {
 public:
  using MessageWindow::MessageWindow;
  std::vector<Received> seen;
  std::function<void(const platform::Message&)> onMessage;

 protected:
  std::intptr_t OnMessage(platform::Message& m) override {
    seen.push_back({m.id, m.wParam});
    if (onMessage) onMessage(m);
    return 1;
  }
};

}  // namespace vireo::session::test_support
