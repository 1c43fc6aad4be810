/*
 * Implements the three hold styles on a tty. OpenHeld opens nonblocking without taking the tty as
 * controlling terminal, adds a nonblocking flock only for Suite and TIOCEXCL for all but Plain,
 * and closes again if either step fails. CloseHeld clears TIOCEXCL before closing. ParseHoldStyle
 * matches words through HoldStyleName, so the two always agree.
 */
#include "tools/cardsim/sim_port_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vireo::cardsim {

bool ParseHoldStyle(std::string_view word, HoldStyle* style) {
  for (HoldStyle s : {HoldStyle::Suite, HoldStyle::ExclusiveOnly, HoldStyle::Plain}) {
    if (word == HoldStyleName(s)) {
      *style = s;
      return true;
    }
  }
  return false;
}

std::string_view HoldStyleName(HoldStyle style) {
  switch (style) {
    case HoldStyle::Suite:
      return "suite";
    case HoldStyle::ExclusiveOnly:
      return "excl";
    case HoldStyle::Plain:
      return "plain";
  }
  return "";
}

int OpenHeld(const std::string& path, HoldStyle style) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const bool locked = style != HoldStyle::Suite || ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  const bool exclusive = style == HoldStyle::Plain || ::ioctl(fd, TIOCEXCL) == 0;
  if (!locked || !exclusive) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void CloseHeld(int fd, HoldStyle style) {
  if (fd < 0) return;
  if (style != HoldStyle::Plain) ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

}  // namespace vireo::cardsim
