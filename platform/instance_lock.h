// A named lock held for the life of a process, so that only one copy of a
// program runs per user session: a lock file in the runtime directory, held
// with flock on a close-on-exec descriptor. The lock ends with the process,
// however it ends, and is not passed on to the programs it starts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vireo::platform {

class InstanceLock;

enum class LockResult {
  Acquired,       // this process holds the lock
  HeldElsewhere,  // another holder has it (another process, or another lock object)
  Failed,         // the lock file cannot be made or locked at all
};

struct LockAttempt {
  LockResult result = LockResult::Failed;
  std::unique_ptr<InstanceLock> lock;  // set only when Acquired
};

class InstanceLock {
 public:
  // Never waits.
  static LockAttempt TryAcquire(const std::string& lockPath);

  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// The lock file for a lock `name` (any UTF-8, e.g. "Vireo ユーティリティ") in
// `runtimeDir`: letters, digits, '-' and '.' stay, every other byte becomes
// "_XX" (hex), so different names never share a file; a very long name is
// shortened with a hash. "" when runtimeDir is "".
std::string InstanceLockPath(std::string_view runtimeDir, std::string_view name);

}  // namespace vireo::platform
