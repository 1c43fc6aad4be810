// The file operations the history files need, behind an interface so that the
// logic stays free of OS calls and tests can inject failures.
//
// Paths use "/". Every call opens what it needs and closes it again before it
// returns: no file stays open between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_loop.h"  // WallTime

namespace vireo::platform {

struct FileInfo {
  std::uint64_t size = 0;
  WallTime modified;
  bool isDirectory = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole contents of a regular file; nullopt when it cannot be opened or
  // read (missing, a directory, no permission, an I/O error).
  virtual std::optional<std::string> ReadWholeFile(const std::string& path) = 0;

  // What is at `path` (links followed); nullopt when nothing is there or it
  // cannot be examined.
  virtual std::optional<FileInfo> Stat(const std::string& path) = 0;

  // The names (not paths) of the entries of `dir`, without "." and "..",
  // sorted by byte order so that every listing of the same directory comes in
  // the same order. nullopt when the directory cannot be read.
  virtual std::optional<std::vector<std::string>> ListDirectory(const std::string& dir) = 0;

  // Removes a file (not a directory). True when it is gone.
  virtual bool Remove(const std::string& path) = 0;

  // Creates `dir` and any missing parents (mode 0700). True when it is a
  // directory afterwards.
  virtual bool CreateDirectories(const std::string& dir) = 0;

  // Opens `path` for appending (created with mode 0600 when missing, never
  // truncated), writes `bytes` at its end with a single write, sets the
  // file's modification time to `modified` when given (after the write, which
  // would move it), flushes the file to disk and closes it.
  //
  // Returns false when the file cannot be opened, the write fails or writes
  // fewer bytes than asked, or the flush fails; the file is then cut back to
  // the length it had, so a reader never sees part of `bytes`. Empty `bytes`
  // writes nothing but still creates the file and sets its time. Failing to
  // set the time alone is not a failure: the bytes are in the file.
  virtual bool AppendAndSync(const std::string& path, std::string_view bytes,
                             std::optional<WallTime> modified) = 0;
};

}  // namespace vireo::platform
