// The orderly end on outside requests: SIGTERM, SIGINT and SIGHUP, and the
// desktop's session-end request, each reach the main window as
// WM_QUERYENDSESSION (sent on the window thread), whose handler ends the
// running connection, records it and ends the program.
//
// A second signal after the first has been taken in ends the program at
// once by the signal's default action: a stuck end can still be interrupted.
#pragma once

#include <initializer_list>
#include <memory>

#include "platform/message_loop.h"

namespace vireo::session {

// The signal side: handlers that only write the signal number to a pipe, for
// the window thread to read. One instance per process; while one exists a
// second does nothing (Active() is false). The previous dispositions come
// back on destruction.
class SignalPipe {
 public:
  explicit SignalPipe(std::initializer_list<int> numbers);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  bool Active() const { return readFd_ >= 0; }
  // Readable when a signal has arrived.
  int ReadFd() const { return readFd_; }
  // Empties the pipe; true when it held at least one signal.
  bool Drain();

 private:
  struct Saved;
  int readFd_ = -1;
  std::unique_ptr<Saved> saved_;
};

// Whether a termination signal has arrived since the handlers were put in
// place; any thread, also while the window thread is blocked in a pause
// that this lets it cut short.
bool EndRequested();

class TerminationSignals {
 public:
  // Create on the window thread once the Qt application exists.
  TerminationSignals(platform::MessageLoop& loop, platform::WindowHandle window);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vireo::session
