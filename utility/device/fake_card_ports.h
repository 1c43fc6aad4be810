// A CardPorts for tests, in the window thread and virtual time: no threads,
// no real ports. It plays the card: which ports can be opened, whether the
// diagnostic port is listed, and (optionally) the reply lines to each
// command, which it posts to the reader's window as WM_CARD_LINE when the
// command is written while that port's reader runs. It records every write
// per port, and every breach of the channel's rules of use (a reader started
// while one runs, a port closed with its reader running, a write on a closed
// port) in `misuse`.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/card_ports.h"
#include "platform/message_loop.h"

namespace vireo::device::testing {

class FakeCardPorts : public CardPorts {
 public:
  static constexpr platform::Millis kStopReaderPauseMs = 100;

  struct Write {
    int handle;
    std::string text;
  };

  struct Port {
    bool openable = true;     // FindAndOpenPort succeeds
    bool writesFail = false;  // WritePort reports failure
    int handle = kInvalidPort;
    bool readerRunning = false;
    platform::WindowHandle readerWindow = 0;
    int openCount = 0;
    int openAttempts = 0;
    int readerStops = 0;
    std::vector<Write> writes;
    // Command as written (with "\r\n") -> reply lines.
    std::map<std::string, std::vector<std::string>, std::less<>> replies;
  };

  explicit FakeCardPorts(platform::MessageLoop* loop = nullptr) : loop_(loop) {}

  Port& port(PortKind kind) { return ports_[static_cast<int>(kind)]; }
  Port& modem() { return port(PortKind::Modem); }
  Port& diag() { return port(PortKind::Diag); }

  // The whole card: both ports and its listing.
  void PlugCard(bool present) {
    modem().openable = present;
    diag().openable = present;
    diagListed = present;
  }

  // A card that answers every command the utility sends.
  void AnswerEverything(std::string signalLine = "3,0,1", std::string number = "09012345678") {
    for (PortKind kind : {PortKind::Modem, PortKind::Diag}) {
      port(kind).replies[std::string("ATE0V1Q0\r\n")] = {"OK"};
    }
    diag().replies["AT@LEDSET=1\r\n"] = {"OK"};
    diag().replies["AT@LEDSET=0\r\n"] = {"OK"};
    diag().replies["AT@HYBRRSSI?\r\n"] = {std::move(signalLine), "OK"};
    modem().replies["ATI6\r\n"] = {std::move(number), "OK"};
  }

  // The texts written to a port, in order.
  std::vector<std::string> Texts(PortKind kind) {
    std::vector<std::string> texts;
    for (const Write& w : port(kind).writes) texts.push_back(w.text);
    return texts;
  }

  // A WM_CARD_LINE from the port's current handle, as its reader posts it.
  platform::Message LineFrom(PortKind kind, std::string text) {
    return LineFromHandle(port(kind).handle, std::move(text));
  }
  static platform::Message LineFromHandle(int handle, std::string text) {
    platform::Message m{
        WM_CARD_LINE, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(handle)), 0, {}};
    m.payload = CardLine{std::move(text)};
    return m;
  }

  bool diagListed = true;
  std::vector<std::string> misuse;

  // CardPorts
  bool FindAndOpenPort(PortKind kind) override {
    Port& p = port(kind);
    ++p.openAttempts;
    if (p.handle != kInvalidPort || !p.openable) return false;
    p.handle = nextHandle_++;
    ++p.openCount;
    return true;
  }
  bool IsDiagPortListed() override { return diagListed; }
  bool WritePort(int handle, std::string_view text) override {
    Port* p = ByHandle(handle);
    if (p == nullptr) {
      misuse.push_back("write on a closed port: " + std::string(text));
      return false;
    }
    p->writes.push_back({handle, std::string(text)});
    if (p->writesFail) return false;
    const auto reply = p->replies.find(text);
    if (loop_ != nullptr && p->readerRunning && reply != p->replies.end()) {
      for (const std::string& line : reply->second) {
        loop_->PostMessage(p->readerWindow, LineFromHandle(handle, line));
      }
    }
    return true;
  }
  void StartReader(platform::WindowHandle window, PortKind kind) override {
    Port& p = port(kind);
    if (p.readerRunning) misuse.push_back("reader started while one runs");
    if (p.handle == kInvalidPort) misuse.push_back("reader started on a closed port");
    p.readerRunning = true;
    p.readerWindow = window;
  }
  void StopReader(int handle) override {
    // The port the handle belongs to: the modem's if it is the modem handle.
    Port& p = port(handle == modem().handle ? PortKind::Modem : PortKind::Diag);
    const bool wasRunning = p.readerRunning;
    p.readerRunning = false;
    ++p.readerStops;
    // As the channel does: the window thread pauses for a reader that ran on
    // an open port to leave its wait.
    if (wasRunning && ByHandle(handle) != nullptr && loop_ != nullptr) {
      loop_->Sleep(kStopReaderPauseMs);
    }
  }
  bool ClosePort(int handle) override {
    Port* p = ByHandle(handle);
    if (p == nullptr) return false;
    if (p->readerRunning) misuse.push_back("port closed while its reader runs");
    p->handle = kInvalidPort;
    return true;
  }
  int Handle(PortKind kind) const override { return ports_[static_cast<int>(kind)].handle; }
  unsigned OpenFlags() const override { return openFlags_; }
  void SetOpenFlag(PortKind kind, bool open) override {
    const unsigned bit = kind == PortKind::Modem ? kModemOpenBit : kDiagOpenBit;
    openFlags_ = open ? (openFlags_ | bit) : (openFlags_ & ~bit);
  }

 private:
  Port* ByHandle(int handle) {
    if (handle == kInvalidPort) return nullptr;
    for (Port& p : ports_) {
      if (p.handle == handle) return &p;
    }
    return nullptr;
  }

  platform::MessageLoop* loop_;
  Port ports_[2];
  unsigned openFlags_ = 0;
  int nextHandle_ = 100;  // every open gets a new handle, so stale lines show
};

}  // namespace vireo::device::testing
