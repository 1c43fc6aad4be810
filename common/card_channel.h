// The serial channel to the card over the operating system's serial ports:
// the two port handles, the open-flag word, and one polling reader thread per
// port that cuts the received bytes into lines and posts each line to a
// window as WM_CARD_LINE (wParam = the port's handle, payload = CardLine).
//
// A program owns one CardChannel; everything here except the readers runs on
// the window thread.
//
// Reader: every poll period (200 ms) it asks how many bytes wait, reads at
// most kMaxReadBytes of them and cuts lines with the port's LineCutter, which
// lives as long as the channel. A reader that finds more waiting than it
// reads takes the rest on its next passes, so a burst is delivered in full,
// a pass at a time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/card_device_names.h"
#include "common/card_ports.h"
#include "common/line_cutter.h"
#include "platform/message_loop.h"
#include "platform/serial_port.h"

namespace vireo {

class CardChannel : public CardPorts {
 public:
  static constexpr int kMaxPortNumber = kMaxCardPortNumber;
  static constexpr std::size_t kMaxReadBytes = 1000;
  static constexpr platform::Millis kWriteWaitLimitMs = 1000;
  static constexpr platform::Millis kStopReaderPauseMs = 100;

  CardChannel(platform::SerialPorts& ports, platform::MessageLoop& loop,
              std::chrono::milliseconds pollPeriod = std::chrono::milliseconds(200));
  ~CardChannel() override;  // stops the readers and closes open ports
  CardChannel(const CardChannel&) = delete;
  CardChannel& operator=(const CardChannel&) = delete;

  // The device-map entry names of a kind: "vireomdm" / "vireodiag" + number.
  static std::string EntryName(PortKind kind, int number);

  bool FindAndOpenPort(PortKind kind) override;
  bool IsDiagPortListed() override;
  // Opens `path` into `handle` (one of the channel's two); false (handle
  // unchanged) when `handle` is already open, and false (handle invalid)
  // when the port does not open. Each open gets a handle of its own, never
  // the handle of an earlier port.
  bool OpenPort(const std::string& path, const platform::PortSettings& settings, int& handle);
  bool WritePort(int handle, std::string_view text) override;
  void StartReader(platform::WindowHandle window, PortKind kind) override;
  void StopReader(int handle) override;
  bool ClosePort(int handle) override;

  int Handle(PortKind kind) const override { return handles_[Index(kind)]; }
  unsigned OpenFlags() const override { return openFlags_; }
  void SetOpenFlag(PortKind kind, bool open) override;

  // Whether the kind's reader is meant to run (set by StartReader, cleared by
  // StopReader).
  bool ReaderRunning(PortKind kind) const { return readers_[Index(kind)].running.load(); }

 private:
  struct Reader {
    std::atomic<bool> running{false};
    std::mutex mutex;  // with `wake`: an interruptible wait between passes
    std::condition_variable wake;
    std::thread thread;
    LineCutter cutter;  // used by the running reader only
  };

  static std::size_t Index(PortKind kind) { return static_cast<std::size_t>(kind); }
  void ReaderLoop(Reader& reader, platform::WindowHandle window, int handle, int fd);
  void ReaderPass(Reader& reader, platform::WindowHandle window, int handle, int fd);
  // Clears the run flag and waits until the reader thread has ended; true
  // when there was a reader thread.
  bool JoinReader(Reader& reader);
  int NewHandle();
  // The port descriptor behind one of our handles; -1 for any other.
  int Descriptor(int handle) const;

  platform::SerialPorts& ports_;
  platform::MessageLoop& loop_;
  const std::chrono::milliseconds pollPeriod_;
  std::array<int, 2> handles_{kInvalidPort, kInvalidPort};
  std::array<int, 2> descriptors_{-1, -1};
  int nextHandle_ = 1;
  unsigned openFlags_ = 0;
  std::array<Reader, 2> readers_;
};

}  // namespace vireo
