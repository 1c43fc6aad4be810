// VireoMng: a windowless one-shot program that appends the user name it is
// given to the list in vireomng.ini, section "BOOT", next to the program.
// The utility reads that list to know whether a user has had a first start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireo::mng {

// The list's format lives in common/user_list.h.

// The bookkeeping file beside a program: its path cut at the last '/',
// followed by "/vireomng.ini". Empty when the path has no directory part.
std::string BookkeepingPathFor(std::string_view programPath);

// The command-line tail: every argument after the program name, joined by
// single spaces, so a name with spaces arrives whole whether or not the
// caller quoted it.
std::string CommandLineTail(const std::vector<std::string>& args);

class CVezUvudadiApp {
 public:
  // `programPath` is the program's own path ("" when it cannot be had).
  CVezUvudadiApp(std::string programPath, std::string commandLineTail);
  // Records the user. The count is written before the name, so an
  // interrupted run leaves a count one above the names present, which the
  // reader takes as an empty name that never matches. Failed writes are
  // ignored. Returns the exit status, which is always 0.
  int InitInstance();

 private:
  std::string programPath_;
  std::string tail_;
};

}  // namespace vireo::mng
