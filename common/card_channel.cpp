#include "common/card_channel.h"

#include "common/card_device_names.h"

#include <algorithm>
#include <utility>

namespace vireo {

using platform::Millis;
using platform::WindowHandle;

CardChannel::CardChannel(platform::SerialPorts& ports, platform::MessageLoop& loop,
                         std::chrono::milliseconds pollPeriod)
    : ports_(ports), loop_(loop), pollPeriod_(pollPeriod) {}

CardChannel::~CardChannel() {
  for (auto& reader : readers_) JoinReader(reader);
  for (int& handle : handles_) {
    if (handle != kInvalidPort) ports_.Close(handle);
    handle = kInvalidPort;
  }
}

std::string CardChannel::EntryName(PortKind kind, int number) {
  return CardPortEntryName(kind == PortKind::Modem ? kModemEntryPrefix : kDiagEntryPrefix, number);
}

bool CardChannel::FindAndOpenPort(PortKind kind) {
  const platform::PortSettings lineSettings;  // 115200 bit/s, 8N1
  int& handle = handles_[Index(kind)];
  for (int i = 0; i <= kMaxPortNumber; ++i) {
    const auto path = ports_.LookupDevice(EntryName(kind, i));
    if (!path) continue;
    // A listed port that does not open (busy, say) leaves the search going.
    if (OpenPort(*path, lineSettings, handle)) return true;
  }
  return false;
}

bool CardChannel::IsDiagPortListed() {
  for (int i = 0; i <= kMaxPortNumber; ++i) {
    if (ports_.LookupDevice(EntryName(PortKind::Diag, i))) return true;
  }
  return false;
}

bool CardChannel::OpenPort(const std::string& path, const platform::PortSettings& settings,
                           int& handle) {
  if (handle != kInvalidPort) return false;  // an open port is not opened again
  const int fd = ports_.Open(path, settings);
  if (fd < 0) return false;
  handle = fd;
  return true;
}

bool CardChannel::WritePort(int handle, std::string_view text) {
  if (handle == kInvalidPort) return false;
  // The terminating zero goes out with the command.
  std::string bytes(text);
  bytes.push_back('\0');
  const platform::PortSettings timing;
  const Millis bound = std::min<Millis>(
      static_cast<Millis>(timing.writeTotalMultiplierMs) * static_cast<Millis>(bytes.size()) +
          timing.writeTotalConstantMs,
      kWriteWaitLimitMs);
  ports_.PurgeInput(handle);
  // A write that fails outright counts as sent: the missing reply tells.
  return ports_.Write(handle, bytes, bound) != platform::WriteResult::TimedOut;
}

void CardChannel::StartReader(WindowHandle window, PortKind kind) {
  Reader& reader = readers_[Index(kind)];
  JoinReader(reader);  // one reader per port at a time
  const int handle = handles_[Index(kind)];
  if (handle == kInvalidPort) return;  // nothing to read
  reader.running = true;
  reader.thread =
      std::thread([this, &reader, window, handle] { ReaderLoop(reader, window, handle); });
}

void CardChannel::StopReader(int handle) {
  const PortKind kind =
      handle == handles_[Index(PortKind::Modem)] ? PortKind::Modem : PortKind::Diag;
  JoinReader(readers_[Index(kind)]);
  const bool open = handle != kInvalidPort &&
                    std::find(handles_.begin(), handles_.end(), handle) != handles_.end();
  if (open) loop_.Sleep(kStopReaderPauseMs);
}

bool CardChannel::ClosePort(int handle) {
  if (handle == kInvalidPort) return false;
  const auto it = std::find(handles_.begin(), handles_.end(), handle);
  if (it == handles_.end()) return false;  // not a port of ours: leave that descriptor be
  // Callers stop the reader first; should one still run, it must not go on
  // polling a descriptor number the system may hand out again.
  JoinReader(readers_[static_cast<std::size_t>(it - handles_.begin())]);
  ports_.Close(handle);
  *it = kInvalidPort;
  return true;
}

void CardChannel::SetOpenFlag(PortKind kind, bool open) {
  const unsigned bit = kind == PortKind::Modem ? kModemOpenBit : kDiagOpenBit;
  openFlags_ = open ? (openFlags_ | bit) : (openFlags_ & ~bit);
}

void CardChannel::JoinReader(Reader& reader) {
  {
    std::lock_guard lock(reader.mutex);
    reader.running = false;
  }
  reader.wake.notify_all();
  if (reader.thread.joinable()) reader.thread.join();
}

void CardChannel::ReaderLoop(Reader& reader, WindowHandle window, int handle) {
  while (true) {
    {
      std::unique_lock lock(reader.mutex);
      reader.wake.wait_for(lock, pollPeriod_, [&] { return !reader.running.load(); });
    }
    if (!reader.running) return;
    ReaderPass(reader, window, handle);
  }
}

void CardChannel::ReaderPass(Reader& reader, WindowHandle window, int handle) {
  const auto waiting = ports_.BytesWaiting(handle);
  if (!waiting || *waiting == 0) return;  // also a port gone meanwhile: nothing read
  const auto bytes = ports_.Read(handle, std::min(*waiting, kMaxReadBytes));
  if (!bytes) return;
  reader.cutter.Append(*bytes);
  for (auto& line : reader.cutter.Cut()) {
    loop_.PostMessage(window, platform::Message{WM_CARD_LINE, static_cast<std::uintptr_t>(handle),
                                                0, CardLine{std::move(line)}});
  }
}

}  // namespace vireo
