/*
 * Numbers device-change notices from one process-wide counter kept in lParam. It remembers each
 * window's newest number, so a handler can skip a notice that a later one for the same window has
 * replaced.
 */
#include "platform/notices.h"

#include <map>
#include <mutex>

namespace vireo::platform {

namespace {

std::mutex g_noticeMutex;
std::intptr_t g_lastNotice = 0;
std::map<WindowHandle, std::intptr_t> g_latestNotice;  // by window

}  // namespace

Message MakeDeviceNotice(WindowHandle window, unsigned event, const std::string& name) {
  std::lock_guard lock(g_noticeMutex);
  const std::intptr_t number = ++g_lastNotice;
  g_latestNotice[window] = number;
  return Message{WM_DEVICECHANGE, event, number, std::any(name)};
}

bool DeviceNoticeSuperseded(WindowHandle window, const Message& notice) {
  // 0 marks a notice not made by MakeDeviceNotice, since numbers start at 1.
  if (notice.lParam == 0) return false;
  std::lock_guard lock(g_noticeMutex);
  const auto it = g_latestNotice.find(window);
  return it != g_latestNotice.end() && it->second > notice.lParam;
}

}  // namespace vireo::platform
