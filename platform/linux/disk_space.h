// The one call through which the Linux implementations put file data on the
// disk (settings hive, ini file, phonebook and credentials, autostart entry,
// history files), so that a test can play a disk that runs out of room.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace vireo::platform {

// write(2) of file data: the bytes written, or -1 with errno set.
ssize_t WriteFileData(int fd, const void* data, std::size_t size);

// For tests: while an object lives, the files of this process grow by at
// most `bytes` more bytes; bytes written over a file's own bytes take no
// room. A write that does not fit writes what still fits, as write(2) does on
// a file system that fills up, and the next one fails with `error` (ENOSPC
// for a full disk, EDQUOT for a used-up quota). One at a time.
class DiskSpaceLimit {
 public:
  explicit DiskSpaceLimit(std::uint64_t bytes, int error);
  ~DiskSpaceLimit();
  DiskSpaceLimit(const DiskSpaceLimit&) = delete;
  DiskSpaceLimit& operator=(const DiskSpaceLimit&) = delete;

  // Bytes the files have grown by so far.
  std::uint64_t Used() const;
};

}  // namespace vireo::platform
