#include "platform/linux/disk_space.h"

#include <errno.h>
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
  if (size > 0 && room.left == 0) {
    errno = room.error;
    return -1;
  }
  const std::size_t fits = static_cast<std::size_t>(std::min<std::uint64_t>(size, room.left));
  const ssize_t n = ::write(fd, data, fits);
  if (n > 0) {
    room.left -= static_cast<std::uint64_t>(n);
    room.used += static_cast<std::uint64_t>(n);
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
