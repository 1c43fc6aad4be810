// A scripted dial-up service for tests of the engine and of the windows that
// drive it. Connections live in memory; the test decides what every dial
// reports and when, what status and statistics read, and which connections
// other programs hold.
//
// Notifier calls. A real service reports on its own thread. Here:
//  - eventsDuringNextDial are reported inside Dial, on the caller's thread,
//    after the handle was stored (a dial that fails before Dial returns);
//  - eventsAfterNextDial are reported on a thread of the fake started by Dial;
//  - Notify reports on the calling thread, NotifyOnThread on a new thread.
// A notifier sends messages that wait for the window thread, so a test pumps
// its loop until NotifiersIdle() before the loop goes away; the destructor
// joins the fake's threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialup/dial_service.h"

namespace vireo::connect {

class FakeDialService : public platform::dialup::DialService {
 public:
  using ConnHandle = platform::dialup::ConnHandle;

  struct Event {
    std::uint32_t state = 0;
    std::uint32_t error = 0;
  };
  struct DialCall {
    platform::dialup::RasDialParams params;
    ConnHandle handle = 0;
  };

  // The device every new dial runs over.
  std::string deviceType = "modem";
  std::string deviceName = "Lumo Vireo Modem (vireomdm0)";

  ~FakeDialService() override { JoinNotifiers(); }

  // --- Script, set before the dial -----------------------------------------
  void SetEventsDuringNextDial(std::vector<Event> events) {
    std::lock_guard lock(mutex_);
    duringNextDial_ = std::move(events);
  }
  void SetEventsAfterNextDial(std::vector<Event> events) {
    std::lock_guard lock(mutex_);
    afterNextDial_ = std::move(events);
  }
  // The next Dial stores no handle (0) and reports nothing.
  void FailNextDialWithoutHandle(std::uint32_t result) {
    std::lock_guard lock(mutex_);
    failNextDial_ = result;
  }
  // Hung-up connections stay in the enumeration (a service that is slow to
  // forget them).
  void KeepListedAfterHangUp(bool keep) {
    std::lock_guard lock(mutex_);
    keepListedAfterHangUp_ = keep;
  }

  // --- Connections ---------------------------------------------------------
  // A connection made by another program, already in `state`.
  ConnHandle AddConnection(const std::string& entry, const std::string& type,
                           const std::string& device,
                           std::uint32_t state = platform::dialup::RASCS_Connected) {
    std::lock_guard lock(mutex_);
    const ConnHandle handle = nextHandle_++;
    Conn& conn = conns_[handle];
    conn.info = {handle, entry, type, device};
    conn.state = state;
    return handle;
  }
  // The connection's state as status reads it; RASCS_Disconnected also takes
  // it out of the enumeration (the line dropped, or its owner hung up).
  void SetState(ConnHandle handle, std::uint32_t state) {
    std::lock_guard lock(mutex_);
    Conn& conn = conns_.at(handle);
    conn.state = state;
    if (state == platform::dialup::RASCS_Disconnected) conn.listed = false;
  }
  void SetStatistics(ConnHandle handle, std::uint32_t sent, std::uint32_t received,
                     std::uint32_t durationMs) {
    std::lock_guard lock(mutex_);
    conns_.at(handle).stats = {sent, received, durationMs};
  }
  void FailStatistics(ConnHandle handle, bool fail) {
    std::lock_guard lock(mutex_);
    conns_.at(handle).statsFail = fail;
  }
  void FailStatus(ConnHandle handle, bool fail) {
    std::lock_guard lock(mutex_);
    conns_.at(handle).statusFail = fail;
  }
  void FailEnumeration(bool fail) {
    std::lock_guard lock(mutex_);
    failEnumeration_ = fail;
  }

  // --- Notifier calls ------------------------------------------------------
  // Reports an event of `handle`'s dial on the calling thread; the
  // connection's state follows it (an error ends the connection).
  void Notify(ConnHandle handle, Event event) {
    platform::dialup::DialNotifier notifier;
    {
      std::lock_guard lock(mutex_);
      Conn& conn = conns_.at(handle);
      if (event.error != 0) {
        conn.state = platform::dialup::RASCS_Disconnected;
        conn.listed = false;
      } else {
        conn.state = event.state;
      }
      notifier = conn.notifier;
    }
    if (notifier) notifier(platform::dialup::WM_RASDIALEVENT, event.state, event.error);
  }
  // Reports the events in order on a new thread of the fake.
  void NotifyOnThread(ConnHandle handle, std::vector<Event> events) {
    std::lock_guard lock(mutex_);
    StartThreadLocked(handle, std::move(events));
  }
  // No notifier thread of the fake is running or waiting.
  bool NotifiersIdle() const { return running_.load() == 0; }
  void JoinNotifiers() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
  }

  // --- What the engine did -------------------------------------------------
  std::vector<DialCall> Dials() const {
    std::lock_guard lock(mutex_);
    return dials_;
  }
  std::vector<ConnHandle> HangUps() const {
    std::lock_guard lock(mutex_);
    return hangUps_;
  }
  ConnHandle LastDialHandle() const {
    std::lock_guard lock(mutex_);
    return dials_.empty() ? 0 : dials_.back().handle;
  }

  // --- DialService ---------------------------------------------------------
  std::uint32_t Dial(const platform::dialup::RasDialParams& params,
                     platform::dialup::DialNotifier notifier, ConnHandle& handle) override {
    std::vector<Event> during;
    {
      std::lock_guard lock(mutex_);
      if (failNextDial_ != 0) {
        const std::uint32_t result = failNextDial_;
        failNextDial_ = 0;
        handle = 0;
        dials_.push_back({params, 0});
        return result;
      }
      const ConnHandle made = nextHandle_++;
      Conn& conn = conns_[made];
      conn.info = {made, params.szEntryName, deviceType, deviceName};
      conn.state = platform::dialup::RASCS_OpenPort;
      conn.notifier = std::move(notifier);
      dials_.push_back({params, made});
      handle = made;
      during.swap(duringNextDial_);
      if (!afterNextDial_.empty()) {
        StartThreadLocked(made, std::move(afterNextDial_));
        afterNextDial_.clear();
      }
    }
    const ConnHandle made = handle;
    for (const Event& event : during) Notify(made, event);
    return platform::dialup::ERROR_SUCCESS;
  }

  std::uint32_t GetConnectStatus(ConnHandle handle,
                                 platform::dialup::ConnectionStatus& status) override {
    std::lock_guard lock(mutex_);
    auto it = conns_.find(handle);
    if (it == conns_.end()) return platform::dialup::ERROR_INVALID_HANDLE;
    if (it->second.statusFail) return platform::dialup::ERROR_NO_CONNECTION;
    status.rasconnstate = it->second.state;
    status.dwError = 0;
    status.szDeviceType = it->second.info.szDeviceType;
    status.szDeviceName = it->second.info.szDeviceName;
    return platform::dialup::ERROR_SUCCESS;
  }

  std::uint32_t GetConnectionStatistics(ConnHandle handle,
                                        platform::dialup::ConnectionStatistics& stats) override {
    std::lock_guard lock(mutex_);
    auto it = conns_.find(handle);
    if (it == conns_.end()) return platform::dialup::ERROR_INVALID_HANDLE;
    if (it->second.statsFail) return platform::dialup::ERROR_NO_CONNECTION;
    stats = it->second.stats;
    return platform::dialup::ERROR_SUCCESS;
  }

  std::uint32_t HangUp(ConnHandle handle) override {
    std::lock_guard lock(mutex_);
    hangUps_.push_back(handle);
    auto it = conns_.find(handle);
    if (it == conns_.end()) return platform::dialup::ERROR_INVALID_HANDLE;
    it->second.state = platform::dialup::RASCS_Disconnected;
    if (!keepListedAfterHangUp_) it->second.listed = false;
    return platform::dialup::ERROR_SUCCESS;
  }

  std::uint32_t EnumConnections(
      std::vector<platform::dialup::ActiveConnection>& connections) override {
    std::lock_guard lock(mutex_);
    connections.clear();
    if (failEnumeration_) return platform::dialup::ERROR_GEN_FAILURE;
    for (const auto& [handle, conn] : conns_) {
      if (conn.listed) connections.push_back(conn.info);
    }
    return platform::dialup::ERROR_SUCCESS;
  }

 private:
  struct Conn {
    platform::dialup::ActiveConnection info;
    std::uint32_t state = platform::dialup::RASCS_Disconnected;
    platform::dialup::ConnectionStatistics stats;
    bool statsFail = false;
    bool statusFail = false;
    bool listed = true;
    platform::dialup::DialNotifier notifier;
  };

  void StartThreadLocked(ConnHandle handle, std::vector<Event> events) {
    ++running_;
    threads_.emplace_back([this, handle, events = std::move(events)] {
      for (const Event& event : events) Notify(handle, event);
      --running_;
    });
  }

  mutable std::mutex mutex_;
  std::map<ConnHandle, Conn> conns_;  // oldest first, as the enumeration lists them
  ConnHandle nextHandle_ = 0x1001;
  std::vector<Event> duringNextDial_;
  std::vector<Event> afterNextDial_;
  std::uint32_t failNextDial_ = 0;
  bool keepListedAfterHangUp_ = false;
  bool failEnumeration_ = false;
  std::vector<DialCall> dials_;
  std::vector<ConnHandle> hangUps_;
  std::vector<std::thread> threads_;
  std::atomic<int> running_{0};
};

}  // namespace vireo::connect
