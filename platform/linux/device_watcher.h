// Device notices: the card's ports appearing in and vanishing from the device
// map, delivered to a window as WM_DEVICECHANGE messages.
//
// An entry that appears (created or moved in) is an arrival, one that goes
// (deleted or moved out) a removal; wParam is DBT_DEVICEARRIVAL or
// DBT_DEVICEREMOVECOMPLETE and the payload the entry's name (std::string).
//
// The device map need not exist: udev makes the directory with the card's
// first link and removes it with the last. While it is missing nothing is
// reported; once it appears its entries are reported as arrivals, and when it
// goes the entries it still held are reported as removals. Entries present
// when the watcher starts are not reported.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <thread>

#include "platform/message_loop.h"
#include "platform/notices.h"

namespace vireo::platform {

class DeviceWatcher {
 public:
  // Starts watching `mapDir` for `window`, on a thread of its own. While the
  // directory is missing it is looked for when its parent directory changes,
  // and every `recheckMs` besides (for a parent that is missing too).
  // Only entries `isDevice` accepts are reported; the others (temporary
  // names under which links are made, strays) are not devices.
  using EntryFilter = std::function<bool(std::string_view name)>;
  DeviceWatcher(MessageLoop& loop, WindowHandle window, std::string mapDir, EntryFilter isDevice,
                Millis recheckMs = 1000);
  ~DeviceWatcher();  // stops and joins the thread
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // False when inotify is not available; then nothing is ever reported.
  bool watching() const { return inotifyFd_ >= 0; }

 private:
  void Run();
  // Sets up the watches for the directory's current state. Returns whether
  // the directory itself is watched.
  bool TryWatchDir();
  void LoseDir();
  void HandleEvents();
  // Brings `known_` in line with the directory, reporting the differences
  // when `report` is set.
  void Resync(bool report);
  void Report(unsigned event, const std::string& name);

  MessageLoop& loop_;
  const WindowHandle window_;
  const std::string dir_;
  const std::string parent_;
  const std::string base_;
  const EntryFilter isDevice_;
  const Millis recheckMs_;

  int inotifyFd_ = -1;
  int stopFd_ = -1;  // eventfd: written once to stop the thread
  int dirWatch_ = -1;
  int parentWatch_ = -1;
  std::set<std::string> known_;  // entries as last reported
  std::thread thread_;
};

}  // namespace vireo::platform
