/*
 * Works out where VireoMng's user list lives and appends the joined command-line tail to it,
 * ending with status 0 even when there is no place or no name.
 */
#include "mng/user_record.h"

#include <string>

#include "common/user_list.h"
#include "platform/ini_file.h"

namespace vireo::mng {

std::string BookkeepingPathFor(std::string_view programPath, const PathExists& exists) {
  const auto slash = programPath.rfind('/');
  // A bare name such as "VireoMng" has no directory part, so the caller writes nothing.
  if (slash == std::string_view::npos) return {};
  return UserListPathFor(programPath.substr(0, slash), exists);
}

std::string CommandLineTail(const std::vector<std::string>& args) {
  std::string tail;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Joins with single spaces: {"VireoMng", "John", "Smith"} gives "John Smith".
    if (i > 1) tail += ' ';
    tail += args[i];
  }
  return tail;
}

CVezUvudadiApp::CVezUvudadiApp(std::string programPath, std::string commandLineTail,
                               PathExists exists)
    : programPath_(std::move(programPath)),
      tail_(std::move(commandLineTail)),
      exists_(std::move(exists)) {}

int CVezUvudadiApp::InitInstance() {
  const std::string iniPath = BookkeepingPathFor(programPath_, exists_);
  if (iniPath.empty() || tail_.empty()) return 0;
  platform::IniFile list(iniPath);
  AppendUser(list, tail_);  // a failed write is not reported: the exit status is always 0
  return 0;
}

}  // namespace vireo::mng
