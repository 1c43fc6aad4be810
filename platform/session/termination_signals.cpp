#include "platform/session/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/session/session_notices.h"

namespace vireo::session {
namespace {

std::atomic<bool> g_installed{false};
std::atomic<int> g_writeFd{-1};
std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_endRequested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Runs in signal context: only async-signal-safe calls.
extern "C" void OnTerminationSignal(int sig) {
  const int savedErrno = errno;
  // A second Ctrl+C while the end is under way: the user wants out now.
  // SIGTERM and SIGHUP never escalate: the system sends them together when
  // the session ends, and the first must get its orderly end.
  if (sig == SIGINT && g_interrupted.exchange(true)) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);  // pending until this handler returns, then the default action
    errno = savedErrno;
    return;
  }
  g_endRequested.store(true);
  const unsigned char byte = static_cast<unsigned char>(sig);
  // A full pipe already holds a request; nothing is lost by dropping this.
  [[maybe_unused]] const ssize_t n = write(g_writeFd.load(), &byte, 1);
  errno = savedErrno;
}

}  // namespace

bool EndRequested() { return g_endRequested.load(); }

struct SignalPipe::Saved {
  int writeFd = -1;
  std::vector<std::pair<int, struct sigaction>> old;
};

SignalPipe::SignalPipe(std::initializer_list<int> numbers) {
  if (g_installed.exchange(true)) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_installed = false;
    return;
  }
  readFd_ = fds[0];
  saved_ = std::make_unique<Saved>();
  saved_->writeFd = fds[1];
  g_writeFd = fds[1];
  g_interrupted = false;

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : numbers) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  for (int sig : numbers) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    // Started with the signal ignored (nohup, a background job): keep it so.
    if (old.sa_handler == SIG_IGN) continue;
    if (sigaction(sig, &action, nullptr) == 0) saved_->old.emplace_back(sig, old);
  }
}

SignalPipe::~SignalPipe() {
  if (!saved_) return;
  for (const auto& [sig, old] : saved_->old) sigaction(sig, &old, nullptr);
  g_writeFd = -1;
  close(saved_->writeFd);
  close(readFd_);
  g_installed = false;
}

bool SignalPipe::Drain() {
  if (readFd_ < 0) return false;
  bool any = false;
  unsigned char buffer[64];
  for (;;) {
    const ssize_t n = read(readFd_, buffer, sizeof buffer);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return any;
  }
}

struct TerminationSignals::Impl {
  Impl(platform::MessageLoop& l, platform::WindowHandle w) : loop(l), window(w) {}

  void Deliver() { loop.SendMessage(window, platform::Message{WM_QUERYENDSESSION, 0, 0, {}}); }

  platform::MessageLoop& loop;
  platform::WindowHandle window;
  SignalPipe pipe{SIGTERM, SIGINT, SIGHUP};
  QObject context;  // ends the connections below with this object
  std::unique_ptr<QSocketNotifier> notifier;
};

TerminationSignals::TerminationSignals(platform::MessageLoop& loop, platform::WindowHandle window)
    : impl_(std::make_unique<Impl>(loop, window)) {
  Impl* impl = impl_.get();
  if (impl->pipe.Active()) {
    impl->notifier = std::make_unique<QSocketNotifier>(impl->pipe.ReadFd(), QSocketNotifier::Read);
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, &impl->context, [impl] {
      // Several signals at once make one request.
      if (impl->pipe.Drain()) impl->Deliver();
    });
  }
#if QT_CONFIG(sessionmanager)
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QObject::connect(gui, &QGuiApplication::commitDataRequest, &impl->context,
                     [impl](QSessionManager&) { impl->Deliver(); });
  }
#endif
}

TerminationSignals::~TerminationSignals() = default;

}  // namespace vireo::session
