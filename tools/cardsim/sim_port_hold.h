// How the simulator holds one of its own ports, the way some other program
// on the machine would, so that the suite can be tried against each.
#pragma once

#include <string>
#include <string_view>

namespace vireo::cardsim {

enum class HoldStyle {
  // As the suite's own programs hold a port: flock(LOCK_EX) on the tty and
  // TIOCEXCL.
  Suite,
  // TIOCEXCL alone, as a terminal program may: it keeps ordinary users out
  // but not root, and takes no lock.
  ExclusiveOnly,
  // A plain open, with no lock and no exclusive mode.
  Plain,
};

// "suite", "excl", "plain"; false for any other word.
bool ParseHoldStyle(std::string_view word, HoldStyle* style);
std::string_view HoldStyleName(HoldStyle style);

// Opens the tty at `path` held in `style`; -1 when the open or the lock
// fails (someone holds it already).
int OpenHeld(const std::string& path, HoldStyle style);
// Lets the hold go: the exclusive mode it set is cleared (on a pseudo-
// terminal it would outlive the descriptor), then the descriptor is closed.
void CloseHeld(int fd, HoldStyle style);

}  // namespace vireo::cardsim
