// The instance locks as lock files in the runtime directory, held with flock
// on a close-on-exec descriptor. A lock ends with the process, however it
// ends, and is not passed on to the programs it starts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/instance_lock.h"

namespace vireo::platform {

class InstanceLock : public HeldLock {
 public:
  // Never waits.
  static LockAttempt TryAcquire(const std::string& lockPath);

  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() override;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// The lock file for a lock `name` (any UTF-8, e.g. "Vireo ユーティリティ") in
// `runtimeDir`: letters, digits, '-' and '.' stay, every other byte becomes
// "_XX" (hex), so different names never share a file; a very long name is
// shortened with a hash. "" when runtimeDir is "".
std::string InstanceLockPath(std::string_view runtimeDir, std::string_view name);

// Locks by name in the runtime directory `runtimeDir()` names when asked.
class FileInstanceLocks : public InstanceLocks {
 public:
  explicit FileInstanceLocks(std::function<std::string()> runtimeDir)
      : runtimeDir_(std::move(runtimeDir)) {}
  LockAttempt TryAcquire(std::string_view name) override {
    return InstanceLock::TryAcquire(InstanceLockPath(runtimeDir_(), name));
  }

 private:
  std::function<std::string()> runtimeDir_;
};

}  // namespace vireo::platform
