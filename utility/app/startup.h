// The utility's start-up: data folders, auto-start on a first start, one copy
// per user session, the display language, then the main window, run modally
// until it closes; when it closes the program ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/instance_lock.h"
#include "utility/app/app_settings.h"

namespace vireo::app {

// The instance lock's name: the Japanese application title whatever the
// language, as every copy of the utility has always used.
std::string InstanceName();

class CQUILLApp {
 public:
  // Runs the main window modally with the given caption; returns when it has
  // closed.
  using RunMainWindow = std::function<void(const std::string& caption)>;

  // `locks` gives the one-copy-per-user lock.
  CQUILLApp(AppContext ctx, platform::InstanceLocks& locks, RunMainWindow runMainWindow);
  ~CQUILLApp();

  enum class Outcome {
    Ran,         // the main window ran and closed
    SecondCopy,  // another copy holds the instance lock: exit at once, silently
  };
  // The start-up sequence, in its fixed order. The steps before the instance
  // check run in a second copy too; they only create what is missing.
  Outcome InitInstance();

  // The bookkeeping file the ini operations use (set by start-up).
  const std::string& IniPath() const { return iniPath_; }

 private:
  AppContext ctx_;
  RunMainWindow runMainWindow_;
  std::string iniPath_;
  platform::InstanceLocks& locks_;
  std::unique_ptr<platform::HeldLock> instance_;
};

}  // namespace vireo::app
