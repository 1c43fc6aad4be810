// FileSystem over the POSIX calls of this machine.
#pragma once

#include "platform/file_system.h"

namespace vireo::platform {

class PosixFileSystem : public FileSystem {
 public:
  std::optional<std::string> ReadWholeFile(const std::string& path) override;
  std::optional<FileInfo> Stat(const std::string& path) override;
  // Names come back sorted, without "." and "..".
  std::optional<std::vector<std::string>> ListDirectory(const std::string& dir) override;
  // A path that is already gone counts as removed.
  bool Remove(const std::string& path) override;
  bool CreateDirectories(const std::string& dir) override;
  // On failure the file is truncated to its length before the call, so no partial record stays.
  bool AppendAndSync(const std::string& path, std::string_view bytes,
                     std::optional<WallTime> modified) override;
};

}  // namespace vireo::platform
