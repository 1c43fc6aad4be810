// The serial channel to the card as the AT dialogues and the update program
// use it: two ports (modem, diagnostic) with process-wide handles, opened for
// one short exchange and closed again, and one polling reader per port that
// delivers each received line to a window as WM_CARD_LINE.
//
// CardChannel (common/card_channel.h) is the implementation over
// platform::SerialPorts; logic tests use a fake of this interface.
#pragma once

#include <string>
#include <string_view>

#include "common/window_messages.h"
#include "platform/message_loop.h"

namespace vireo {

enum class PortKind { Modem = 0, Diag = 1 };

inline constexpr int kInvalidPort = -1;

// One received line (WM_CARD_LINE): wParam = the handle of the port it came
// from, payload = CardLine. The receiving window owns the line.
struct CardLine {
  std::string text;
};

// Bits of the open-flag word.
inline constexpr unsigned kModemOpenBit = 1u << 0;
inline constexpr unsigned kDiagOpenBit = 1u << 1;

class CardPorts {
 public:
  virtual ~CardPorts() = default;

  // Finds the kind's port in the device map (numbers 0 … 254, in order; a
  // listed port that cannot be opened is skipped) and opens it into the
  // kind's handle. False when no port could be opened.
  virtual bool FindAndOpenPort(PortKind kind) = 0;
  // Whether the device map lists a diagnostic port (the card is plugged in).
  virtual bool IsDiagPortListed() = 0;
  // Writes the text followed by one zero byte, after purging received bytes.
  virtual bool WritePort(int handle, std::string_view text) = 0;
  // Starts the kind's reader thread, posting lines to `window`.
  virtual void StartReader(platform::WindowHandle window, PortKind kind) = 0;
  // Stops the reader of the port the handle belongs to; returns only after
  // that reader has left its loop.
  virtual void StopReader(int handle) = 0;
  // Closes the port and makes its handle invalid. False if it was not open.
  virtual bool ClosePort(int handle) = 0;

  virtual int Handle(PortKind kind) const = 0;
  // The open-flag word: set by the caller of FindAndOpenPort after a
  // successful open, cleared by the caller after every close.
  virtual unsigned OpenFlags() const = 0;
  virtual void SetOpenFlag(PortKind kind, bool open) = 0;
};

}  // namespace vireo
