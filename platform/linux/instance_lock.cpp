/*
 * Builds a lock-file path from a lock name and takes an exclusive, non-blocking flock on that
 * file. The name is escaped byte by byte into one file name, and a long one is shortened with a
 * hash. The descriptor, and with it the lock, passes to an InstanceLock that releases it only by
 * closing.
 */
#include "platform/linux/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace vireo::platform {
namespace {

constexpr std::size_t kMaxStemBytes = 200;  // well below NAME_MAX with the suffix

// Every other byte, '_' included, is escaped; escaping '_' keeps a literal "_41" in a name (which
// becomes "_5F41") apart from an escaped byte.
bool KeepsItsByte(char c, bool first) {
  if (c == '.') return !first;  // no hidden file, no "." or ".."
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

LockAttempt InstanceLock::TryAcquire(const std::string& lockPath) {
  LockAttempt attempt;
  if (lockPath.empty()) return attempt;
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return attempt;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // EWOULDBLOCK means another open of the file holds the lock; any other error is a plain
    // failure.
    attempt.result = errno == EWOULDBLOCK ? LockResult::HeldElsewhere : LockResult::Failed;
    ::close(fd);
    return attempt;
  }
  attempt.result = LockResult::Acquired;
  attempt.lock.reset(new InstanceLock(fd));
  return attempt;
}

InstanceLock::~InstanceLock() {
  // The lock file stays: removing it would let a later process lock a new
  // file while an earlier one still holds the old.
  ::close(fd_);
}

std::string InstanceLockPath(std::string_view runtimeDir, std::string_view name) {
  if (runtimeDir.empty()) return "";
  std::string stem;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (KeepsItsByte(name[i], i == 0)) {
      stem += name[i];
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02X", static_cast<unsigned char>(name[i]));
      stem += hex;
    }
  }
  if (stem.size() > kMaxStemBytes) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    // 183 bytes of stem plus "~" and 16 hex digits make exactly 200; the hash is taken over the
    // unescaped name.
    stem.resize(kMaxStemBytes - 17);
    stem += hash;
  }
  std::string path(runtimeDir);
  // back() is safe here, since an empty runtimeDir has already returned.
  if (path.back() != '/') path += '/';
  return path + stem + ".lock";
}

}  // namespace vireo::platform
