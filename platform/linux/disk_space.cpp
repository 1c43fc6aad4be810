#include "platform/linux/disk_space.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <mutex>

namespace vireo::platform {
namespace {

// The room a test has left; no limit while `active` is false, which is
// always so outside tests (one relaxed load per write).
struct Room {
  std::atomic<bool> active{false};
  std::mutex mutex;
  std::uint64_t left = 0;
  std::uint64_t used = 0;
  int error = ENOSPC;
};

Room& TheRoom() {
  static Room room;
  return room;
}

}  // namespace

ssize_t WriteFileData(int fd, const void* data, std::size_t size) {
  Room& room = TheRoom();
  if (!room.active.load(std::memory_order_relaxed)) return ::write(fd, data, size);
  std::lock_guard<std::mutex> hold(room.mutex);
  // Only bytes past the file's end take room; bytes written over the file's
  // own take none (as on file systems that do not copy on write).
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || flags < 0) return -1;
  const off_t at = (flags & O_APPEND) ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  const std::uint64_t inside =
      at < st.st_size ? static_cast<std::uint64_t>(st.st_size - at) : std::uint64_t{0};
  const std::uint64_t fits = inside + room.left;
  if (size > 0 && fits == 0) {
    errno = room.error;
    return -1;
  }
  const ssize_t n =
      ::write(fd, data, static_cast<std::size_t>(std::min<std::uint64_t>(size, fits)));
  if (n > 0) {
    const auto written = static_cast<std::uint64_t>(n);
    const std::uint64_t grown = written > inside ? written - inside : 0;
    room.left -= grown;
    room.used += grown;
  }
  return n;
}

DiskSpaceLimit::DiskSpaceLimit(std::uint64_t bytes, int error) {
  Room& room = TheRoom();
  std::lock_guard<std::mutex> hold(room.mutex);
  assert(!room.active.load());
  room.left = bytes;
  room.used = 0;
  room.error = error;
  room.active.store(true);
}

DiskSpaceLimit::~DiskSpaceLimit() {
  Room& room = TheRoom();
  std::lock_guard<std::mutex> hold(room.mutex);
  room.active.store(false);
}

std::uint64_t DiskSpaceLimit::Used() const {
  Room& room = TheRoom();
  std::lock_guard<std::mutex> hold(room.mutex);
  return room.used;
}

}  // namespace vireo::platform
