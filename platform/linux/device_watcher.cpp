/*
 * Watches a device-map directory with inotify on its own thread and posts each arrival or removal
 * of an accepted entry to a window through the message loop. The constructor sets up the watches
 * and records the entries already present without reporting them. Only then does it start Run,
 * which polls the inotify descriptor and an eventfd that the destructor writes to stop it. While
 * the directory is watched, HandleEvents turns entry events into reports and keeps known_ in step.
 * When the directory goes, LoseDir reports everything in known_ as removed. Run then watches the
 * parent and retries on a timer until TryWatchDir succeeds, and Resync reports what the new
 * directory holds.
 */
#include "platform/linux/device_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vireo::platform {

namespace {

constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
// IN_IGNORED also arrives after inotify_rm_watch or after the kernel drops a deleted directory's
// watch.
constexpr std::uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// "/run/map//" becomes "/run/map"; a lone "/" is kept.
std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "/run/map" gives {"/run", "map"}, "/map" gives {"/", "map"}, "map" gives {".", "map"}.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

DeviceWatcher::DeviceWatcher(MessageLoop& loop, WindowHandle window, std::string mapDir,
                             EntryFilter isDevice, Millis recheckMs)
    : loop_(loop),
      window_(window),
      dir_(StripTrailingSlashes(std::move(mapDir))),
      parent_(SplitPath(dir_).first),
      base_(SplitPath(dir_).second),
      isDevice_(isDevice ? std::move(isDevice) : [](std::string_view) { return true; }),
      recheckMs_(recheckMs > 0 ? recheckMs : 1000) {
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // When either descriptor fails, both end at -1 and no thread starts, so watching() is false and
  // the destructor skips the join.
  if (inotifyFd_ < 0 || stopFd_ < 0) {
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
    inotifyFd_ = stopFd_ = -1;
    return;
  }
  // Set up before returning, so that a change made right after construction
  // is reported and what is already there is not.
  if (TryWatchDir()) Resync(false);
  thread_ = std::thread([this] { Run(); });
}

DeviceWatcher::~DeviceWatcher() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    // Any nonzero count makes the eventfd readable, which ends Run so that the join returns.
    [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
    thread_.join();
  }
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
  if (stopFd_ >= 0) ::close(stopFd_);
}

bool DeviceWatcher::TryWatchDir() {
  // The parent first: a directory made between the two steps is then seen.
  if (parentWatch_ < 0) {
    parentWatch_ =
        inotify_add_watch(inotifyFd_, parent_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
  }
  dirWatch_ = inotify_add_watch(inotifyFd_, dir_.c_str(),
                                kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  // The parent watch is kept, so a later parent event or timeout retries.
  if (dirWatch_ < 0) return false;
  if (parentWatch_ >= 0) {
    // Events still queued for the removed parent watch no longer match dirWatch_ and are skipped.
    inotify_rm_watch(inotifyFd_, parentWatch_);
    parentWatch_ = -1;
  }
  return true;
}

void DeviceWatcher::LoseDir() {
  if (dirWatch_ >= 0) inotify_rm_watch(inotifyFd_, dirWatch_);  // still set after a move
  dirWatch_ = -1;
  // Clearing known_ lets a later Resync(true) report the new directory's entries as arrivals.
  for (const auto& name : known_) Report(DBT_DEVICEREMOVECOMPLETE, name);
  known_.clear();
}

void DeviceWatcher::Run() {
  while (true) {
    pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    // With no directory watch, the timeout retries even when the parent is missing and cannot be
    // watched.
    const int timeout = dirWatch_ >= 0 ? -1 : static_cast<int>(recheckMs_);
    const int r = ::poll(fds, 2, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) HandleEvents();
    // This runs after every wakeup, timeouts included, while the directory is unwatched.
    if (dirWatch_ < 0 && TryWatchDir()) Resync(true);
  }
}

void DeviceWatcher::HandleEvents() {
  alignas(inotify_event) char buffer[16 * 1024];
  bool lost = false;
  bool overflow = false;
  while (true) {
    const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event ev;
      // Only the fixed header is copied out; the name follows it, padded with NULs up to ev.len,
      // hence strnlen.
      std::memcpy(&ev, buffer + at, sizeof ev);
      const char* namePtr = buffer + at + sizeof(inotify_event);
      const std::string name = ev.len ? std::string(namePtr, strnlen(namePtr, ev.len)) : "";
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);

      // Checked before the descriptor filter, because an overflow event does not carry dirWatch_.
      if (ev.mask & IN_Q_OVERFLOW) overflow = true;
      if (ev.wd != dirWatch_ || dirWatch_ < 0) continue;  // the parent: only a cue to look
      // Entry events after the loss in the same batch are skipped; LoseDir reports removals from
      // known_ instead.
      if (ev.mask & kSelfEvents) {
        lost = true;
      } else if (lost || !isDevice_(name)) {
        continue;
      } else if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
        // The insert and erase results limit reports to real changes: a repeated creation or an
        // unknown removal reports nothing.
        if (known_.insert(name).second) Report(DBT_DEVICEARRIVAL, name);
      } else if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
        if (known_.erase(name)) Report(DBT_DEVICEREMOVECOMPLETE, name);
      }
    }
  }
  if (lost) {
    LoseDir();
  } else if (overflow && dirWatch_ >= 0) {
    // Events were dropped, so a rescan reconciles known_ with the directory.
    Resync(true);
  }
}

void DeviceWatcher::Resync(bool report) {
  DIR* d = ::opendir(dir_.c_str());
  // An unreadable directory leaves known_ as it was.
  if (!d) return;
  std::set<std::string> present;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (isDevice_(name)) present.insert(name);
  }
  ::closedir(d);
  // Removals are reported before arrivals.
  for (auto it = known_.begin(); it != known_.end();) {
    if (present.contains(*it)) {
      ++it;
      continue;
    }
    if (report) Report(DBT_DEVICEREMOVECOMPLETE, *it);
    it = known_.erase(it);
  }
  for (const auto& name : present) {
    if (known_.insert(name).second && report) Report(DBT_DEVICEARRIVAL, name);
  }
}

void DeviceWatcher::Report(unsigned event, const std::string& name) {
  loop_.PostMessage(window_, Message{WM_DEVICECHANGE, event, 0, std::any(name)});
}

}  // namespace vireo::platform
