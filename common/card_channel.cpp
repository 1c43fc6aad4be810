#include "common/card_channel.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/card_device_names.h"

namespace vireo {

using platform::Millis;
using platform::WindowHandle;

CardChannel::CardChannel(platform::SerialPorts& ports, platform::MessageLoop& loop,
                         std::chrono::milliseconds pollPeriod)
    : ports_(ports), loop_(loop), pollPeriod_(pollPeriod) {}

CardChannel::~CardChannel() {
  for (auto& reader : readers_) JoinReader(reader);
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (handles_[i] != kInvalidPort) ports_.Close(descriptors_[i]);
    handles_[i] = kInvalidPort;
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
  const auto slot =
      std::find_if(handles_.begin(), handles_.end(), [&](const int& h) { return &h == &handle; });
  if (slot == handles_.end()) return false;  // only the channel's own handles hold ports
  const int fd = ports_.Open(path, settings);
  if (fd < 0) return false;
  descriptors_[static_cast<std::size_t>(slot - handles_.begin())] = fd;
  handle = NewHandle();
  return true;
}

// The system hands a closed descriptor's number out again at once, so a line
// a stopped reader posted for the old port would pass for the new one's
// reply. Handles are never reused within the process instead.
int CardChannel::NewHandle() {
  if (nextHandle_ == std::numeric_limits<int>::max()) nextHandle_ = 1;
  return nextHandle_++;
}

int CardChannel::Descriptor(int handle) const {
  if (handle == kInvalidPort) return -1;
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (handles_[i] == handle) return descriptors_[i];
  }
  return -1;
}

bool CardChannel::WritePort(int handle, std::string_view text) {
  const int fd = Descriptor(handle);
  if (fd < 0) return false;
  // The terminating zero goes out with the command.
  std::string bytes(text);
  bytes.push_back('\0');
  const platform::PortSettings timing;
  const Millis bound = std::min<Millis>(
      static_cast<Millis>(timing.writeTotalMultiplierMs) * static_cast<Millis>(bytes.size()) +
          timing.writeTotalConstantMs,
      kWriteWaitLimitMs);
  ports_.PurgeInput(fd);
  // A write that fails outright counts as sent: the missing reply tells.
  return ports_.Write(fd, bytes, bound) != platform::WriteResult::TimedOut;
}

void CardChannel::StartReader(WindowHandle window, PortKind kind) {
  Reader& reader = readers_[Index(kind)];
  JoinReader(reader);  // one reader per port at a time
  const int handle = handles_[Index(kind)];
  if (handle == kInvalidPort) return;  // nothing to read
  const int fd = descriptors_[Index(kind)];
  reader.running = true;
  reader.thread =
      std::thread([this, &reader, window, handle, fd] { ReaderLoop(reader, window, handle, fd); });
}

void CardChannel::StopReader(int handle) {
  const PortKind kind =
      handle == handles_[Index(PortKind::Modem)] ? PortKind::Modem : PortKind::Diag;
  const bool wasRunning = JoinReader(readers_[Index(kind)]);
  const bool open = handle != kInvalidPort &&
                    std::find(handles_.begin(), handles_.end(), handle) != handles_.end();
  // The pause lets a reader leave its wait; with no reader there is nothing
  // to wait for, and the window thread is not held up.
  if (open && wasRunning) loop_.Sleep(kStopReaderPauseMs);
}

bool CardChannel::ClosePort(int handle) {
  if (handle == kInvalidPort) return false;
  const auto it = std::find(handles_.begin(), handles_.end(), handle);
  if (it == handles_.end()) return false;  // not a port of ours: leave that descriptor be
  // Callers stop the reader first; should one still run, it must not go on
  // polling a descriptor number the system may hand out again.
  const auto index = static_cast<std::size_t>(it - handles_.begin());
  JoinReader(readers_[index]);
  ports_.Close(descriptors_[index]);
  descriptors_[index] = -1;
  *it = kInvalidPort;
  return true;
}

void CardChannel::SetOpenFlag(PortKind kind, bool open) {
  const unsigned bit = kind == PortKind::Modem ? kModemOpenBit : kDiagOpenBit;
  openFlags_ = open ? (openFlags_ | bit) : (openFlags_ & ~bit);
}

bool CardChannel::JoinReader(Reader& reader) {
  {
    std::lock_guard lock(reader.mutex);
    reader.running = false;
  }
  reader.wake.notify_all();
  if (!reader.thread.joinable()) return false;
  reader.thread.join();
  return true;
}

void CardChannel::ReaderLoop(Reader& reader, WindowHandle window, int handle, int fd) {
  while (true) {
    {
      std::unique_lock lock(reader.mutex);
      reader.wake.wait_for(lock, pollPeriod_, [&] { return !reader.running.load(); });
    }
    if (!reader.running) return;
    ReaderPass(reader, window, handle, fd);
  }
}

void CardChannel::ReaderPass(Reader& reader, WindowHandle window, int handle, int fd) {
  const auto waiting = ports_.BytesWaiting(fd);
  if (!waiting || *waiting == 0) return;  // also a port gone meanwhile: nothing read
  const auto bytes = ports_.Read(fd, std::min(*waiting, kMaxReadBytes));
  if (!bytes) return;
  reader.cutter.Append(*bytes);
  for (auto& line : reader.cutter.Cut()) {
    loop_.PostMessage(window, platform::Message{WM_CARD_LINE, static_cast<std::uintptr_t>(handle),
                                                0, CardLine{std::move(line)}});
  }
}

}  // namespace vireo
