// The card's diagnostic port for protocol tests, on the window thread and in
// virtual time: no threads, no real port. Records what is written, lets a
// test pull and plug the port and decide whether opens succeed, and notes
// any breach of the channel's rules (a reader started while one runs, a port
// closed under a running reader, a write on a closed port).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/card_ports.h"

namespace vireo::kup::testing {

class FakeDiagPort : public CardPorts {
 public:
  bool listed = true;
  bool openable = true;
  bool writesFail = false;
  bool readerRunning = false;
  int opens = 0;
  std::vector<std::string> writes;
  std::vector<std::string> misuse;

  // The card vanishes: unlisted, not openable (the open handle stays until
  // the program closes it).
  void Pull() { listed = openable = false; }
  void Plug() { listed = openable = true; }

  bool FindAndOpenPort(PortKind kind) override {
    if (kind != PortKind::Diag || handle_ != kInvalidPort || !openable) return false;
    handle_ = nextHandle_++;
    ++opens;
    return true;
  }
  bool IsDiagPortListed() override { return listed; }
  bool WritePort(int handle, std::string_view text) override {
    if (handle == kInvalidPort || handle != handle_) return false;
    writes.emplace_back(text);
    return !writesFail;
  }
  void StartReader(platform::WindowHandle, PortKind) override {
    if (readerRunning) misuse.push_back("reader started while one runs");
    readerRunning = handle_ != kInvalidPort;
  }
  void StopReader(int) override { readerRunning = false; }
  bool ClosePort(int handle) override {
    if (handle == kInvalidPort || handle != handle_) return false;
    if (readerRunning) misuse.push_back("port closed while its reader runs");
    handle_ = kInvalidPort;
    return true;
  }
  int Handle(PortKind kind) const override {
    return kind == PortKind::Diag ? handle_ : kInvalidPort;
  }
  unsigned OpenFlags() const override { return flags_; }
  void SetOpenFlag(PortKind kind, bool open) override {
    if (kind != PortKind::Diag) return;
    flags_ = open ? kDiagOpenBit : 0;
  }

  // Opens the port as the update window does when it is made.
  void OpenAtStart() {
    if (FindAndOpenPort(PortKind::Diag)) SetOpenFlag(PortKind::Diag, true);
  }

 private:
  int handle_ = kInvalidPort;
  unsigned flags_ = 0;
  int nextHandle_ = 10;  // every open a new handle, so stale lines show
};

}  // namespace vireo::kup::testing
