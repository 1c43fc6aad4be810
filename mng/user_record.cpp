#include "mng/user_record.h"

#include <string>

#include "platform/ini_file.h"

namespace vireo::mng {

std::string BookkeepingPathFor(std::string_view programPath) {
  const auto slash = programPath.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(programPath.substr(0, slash)) + "/" + std::string(kIniFileName);
}

std::string CommandLineTail(const std::vector<std::string>& args) {
  std::string tail;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i > 1) tail += ' ';
    tail += args[i];
  }
  return tail;
}

CVezUvudadiApp::CVezUvudadiApp(std::string programPath, std::string commandLineTail)
    : programPath_(std::move(programPath)), tail_(std::move(commandLineTail)) {}

int CVezUvudadiApp::InitInstance() {
  const std::string iniPath = BookkeepingPathFor(programPath_);
  if (iniPath.empty() || tail_.empty()) return 0;
  platform::IniFile ini(iniPath);
  const int n = ini.GetInt(kSection, kUserCountKey, 0);
  // Counted in 64 bits: a count already at the integer limit must not wrap.
  ini.WriteString(kSection, kUserCountKey, std::to_string(static_cast<long long>(n) + 1));
  ini.WriteString(kSection, std::string(kUserKeyPrefix) + std::to_string(n), tail_);
  return 0;
}

}  // namespace vireo::mng
