/*
 * Probes sysfs under /sys/class/net for PPP unit numbers, interface flags and byte counters, maps
 * pppd's exit status to a dial error, and runs pppd as a child process. Start forks the daemon
 * with the dialled line as standard input and output and, when asked, a pre-filled password pipe.
 * Exited polls without blocking and caches the wait status; Stop, also run by the destructor,
 * escalates from SIGTERM to SIGKILL and reaps the child. status_ is set by whichever of Exited or
 * Stop reaps the child first, and every later call returns it unchanged.
 */
#include "platform/linux/dialup/ppp_link.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <thread>

#include "platform/dialup/dial_service.h"
#include "platform/linux/atomic_file.h"

namespace vireo::platform::dialup {
namespace {

const std::string kNetDir = "/sys/class/net/";

// Reads at most 64 bytes, trims trailing newlines and spaces, and in base 16 drops a leading "0x";
// the whole rest must parse, so "0x1003\n" gives 4099 while empty or trailing text gives nullopt.
std::optional<std::uint64_t> ReadNumber(const std::string& path, int base = 10) {
  const ReadResult read = ReadFileContents(path, 64);
  if (read.status != ReadStatus::Ok) return std::nullopt;
  std::string_view text = read.contents;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (base == 16 && text.starts_with("0x")) text.remove_prefix(2);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// pppd's exit codes (its manual page, "EXIT STATUS").
constexpr int kPppdAuthFailed = 19;
constexpr int kPppdPeerAuthFailed = 11;

}  // namespace

bool PppDaemonCanRun(const std::string& daemon, const std::string& deviceNode) {
  if (daemon.empty() || ::access(daemon.c_str(), X_OK) != 0) return false;
  struct stat st;
  return ::stat(deviceNode.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Counts up until stat fails: with ppp0 and ppp1 present it returns 2, and with only ppp1 present
// it returns 0.
int FreePppUnit() {
  for (int unit = 0;; ++unit) {
    struct stat st;
    if (::stat((kNetDir + "ppp" + std::to_string(unit)).c_str(), &st) != 0) return unit;
  }
}

bool InterfaceUp(const std::string& name) {
  const auto flags = ReadNumber(kNetDir + name + "/flags", 16);
  return flags && (*flags & 0x1);  // IFF_UP
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> InterfaceCounters(const std::string& name) {
  const auto sent = ReadNumber(kNetDir + name + "/statistics/tx_bytes");
  const auto received = ReadNumber(kNetDir + name + "/statistics/rx_bytes");
  // Both counters must be readable; a missing one gives nullopt rather than a half-filled pair.
  if (!sent || !received) return std::nullopt;
  return std::make_pair(*sent, *received);
}

uint32_t PppExitError(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    const int code = WEXITSTATUS(waitStatus);
    // Only a normal exit with one of these two codes means authentication failed; a signal or any
    // other code is reported as a timeout.
    if (code == kPppdAuthFailed || code == kPppdPeerAuthFailed) return ERROR_AUTHENTICATION_FAILURE;
  }
  return ERROR_PPP_TIMEOUT;
}

std::unique_ptr<PppDaemon> PppDaemon::Start(const std::vector<std::string>& argv, int lineFd,
                                            int passwordFd, const std::string& password) {
  if (argv.empty()) return nullptr;
  int pipeFds[2] = {-1, -1};
  // The pipe is close-on-exec so other children do not inherit it; in the child, dup2 onto
  // passwordFd makes a copy without that flag, which survives exec.
  if (passwordFd >= 0) {
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return nullptr;
    // No one reads the pipe before the daemon runs: a password that does not
    // fit its buffer fails here rather than blocking the dial for good.
    const ssize_t n = ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK) == 0
                          ? ::write(pipeFds[1], password.data(), password.size())
                          : -1;
    ::close(pipeFds[1]);
    // A short write or -1 means the password did not fit; the write end is already closed, so the
    // daemon will see end-of-file right after the password.
    if (n != static_cast<ssize_t>(password.size())) {
      ::close(pipeFds[0]);
      return nullptr;
    }
  }
  // Everything the child needs is made before the fork: after it, in a
  // threaded program, only async-signal-safe calls are allowed.
  std::vector<char*> args;
  // The pointers come from `argv`'s own strings, which stay alive in the child's copy of memory
  // until execv.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Taken before the fork so the child can tell whether its parent has already gone; if so,
  // PR_SET_PDEATHSIG would never fire, and it exits with 127.
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    // Out of the way of the descriptors they are to become.
    const int line = ::fcntl(lineFd, F_DUPFD_CLOEXEC, 10);
    const int secret = pipeFds[0] >= 0 ? ::fcntl(pipeFds[0], F_DUPFD_CLOEXEC, 10) : -1;
    if (line < 0 || ::dup2(line, 0) < 0 || ::dup2(line, 1) < 0) ::_exit(127);
    if (secret >= 0 && ::dup2(secret, passwordFd) < 0) ::_exit(127);
    ::fcntl(0, F_SETFL, ::fcntl(0, F_GETFL) & ~O_NONBLOCK);
    // The child inherits the parent's blocked-signal mask through fork and exec; it is emptied so
    // the daemon can receive SIGTERM from Stop.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // The parent's copy of the read end is closed; the child holds its own, and this runs even when
  // fork failed.
  if (pipeFds[0] >= 0) ::close(pipeFds[0]);
  if (pid < 0) return nullptr;
  return std::unique_ptr<PppDaemon>(new PppDaemon(pid));
}

PppDaemon::~PppDaemon() { Stop(); }

std::optional<int> PppDaemon::Exited() {
  if (status_) return status_;
  int status = 0;
  // WNOHANG keeps this a poll; status_ is filled only when the daemon is actually reaped.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return status_;
}

void PppDaemon::Stop(std::chrono::milliseconds grace) {
  if (Exited()) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // Polls every 50 ms until `grace` runs out, so the default 5 seconds allows about 100 checks.
  while (!Exited() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (Exited()) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // A blocking wait after SIGKILL reaps the child, so no zombie is left.
  if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
}

}  // namespace vireo::platform::dialup
