// A named lock held for the life of a process, so that only one copy of a
// program runs per user: the program asks for its lock by name at start-up
// and keeps what it gets until it ends.
#pragma once

#include <memory>
#include <string_view>

namespace vireo::platform {

enum class LockResult {
  Acquired,       // this process holds the lock
  HeldElsewhere,  // another holder has it (another process, or another lock object)
  Failed,         // the lock cannot be made or taken at all
};

// Holds a lock until destroyed.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

struct LockAttempt {
  LockResult result = LockResult::Failed;
  std::unique_ptr<HeldLock> lock;  // set only when Acquired
};

class InstanceLocks {
 public:
  virtual ~InstanceLocks() = default;
  // Never waits. `name` may be any UTF-8.
  virtual LockAttempt TryAcquire(std::string_view name) = 0;
};

}  // namespace vireo::platform
