// VireoMng: a windowless one-shot program that appends the user name it is
// given to the list in vireomng.ini, section "BOOT": beside the program, or in
// the install's per-machine state directory for an installed copy.
// The utility reads that list to know whether a user has had a first start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/install_layout.h"

namespace vireo::mng {

// The list's format lives in common/user_list.h.

// The bookkeeping file of a program: vireomng.ini in the machine's state
// directory for the program's directory (its path cut at the last '/'; see
// common/install_layout.h). Empty when the path has no directory part.
std::string BookkeepingPathFor(std::string_view programPath, const PathExists& exists);

// The command-line tail: every argument after the program name, joined by
// single spaces, so a name with spaces arrives whole whether or not the
// caller quoted it.
std::string CommandLineTail(const std::vector<std::string>& args);

class CVezUvudadiApp {
 public:
  // `programPath` is the program's own path ("" when it cannot be had);
  // `exists` tells whether a path exists (it finds an installed copy).
  CVezUvudadiApp(std::string programPath, std::string commandLineTail, PathExists exists);
  // Records the user. The count is written before the name, so an
  // interrupted run leaves a count one above the names present, which the
  // reader takes as an empty name that never matches. Failed writes are
  // ignored. Returns the exit status, which is always 0.
  int InitInstance();

 private:
  std::string programPath_;
  std::string tail_;
  PathExists exists_;
};

}  // namespace vireo::mng
