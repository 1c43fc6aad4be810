// Helpers for the simulator's tests: a temporary directory, and bounded reads
// from a port the way a client sees its replies.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace vireo::cardsim::test_support {

class TempDir {
 public:
  explicit TempDir(std::string prefix = "/tmp/vireo-cardsim-") {
    std::string tmpl = prefix + "XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A client that holds a port as the suite's programs do: open, flock,
// TIOCEXCL. -1 when busy.
inline int OpenExclusive(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  ::ioctl(fd, TIOCEXCL);
  return fd;
}

// Reads from `fd` while `more(what was read so far)` holds, until the bound
// passes or the port has nothing more to give.
template <class More>
std::string ReadWhile(int fd, More more, std::chrono::milliseconds bound) {
  using Clock = std::chrono::steady_clock;
  std::string got;
  const auto deadline = Clock::now() + bound;
  while (more(got)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace vireo::cardsim::test_support
