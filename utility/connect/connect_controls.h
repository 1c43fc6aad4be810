// What the dial-up engine touches on the Connect page: the profile combo box
// (control 1000), the Connect (1001) and Disconnect (1006) buttons and the two
// counter texts (1048 connect time, 1049 byte total). The page implements it
// over its real controls; tests use FakeConnectControls.
#pragma once

#include <cstdint>
#include <string>

namespace vireo::connect {

class ConnectControls {
 public:
  virtual ~ConnectControls() = default;

  // The profile combo box: its text is the selected item's text.
  virtual std::string ComboText() = 0;
  // Makes `text` the combo box's text (selecting the item that holds it).
  virtual void SetComboText(const std::string& text) = 0;
  virtual void ClearComboItems() = 0;
  virtual void AddComboItem(const std::string& text) = 0;
  // The first item (from the start) equal to `text` as a whole, ignoring
  // letter case; -1 when none is.
  virtual int FindComboItem(const std::string& text) = 0;
  // Selects item `index`; -1 clears the selection.
  virtual void SelectComboItem(int index) = 0;
  virtual void EnableCombo(bool enable) = 0;

  virtual void EnableConnectButton(bool enable) = 0;
  virtual void FocusConnectButton() = 0;
  virtual void EnableDisconnectButton(bool enable) = 0;
  // Gives the Disconnect button the focus and makes it the dialog's current
  // control (the next-control request), so Enter presses it.
  virtual void FocusDisconnectButton() = 0;

  // Shows the connect-time and byte-total texts.
  virtual void ShowCounters(const std::string& connectTime, const std::string& byteTotal) = 0;
};

// Where a finished connection is recorded: the history files' writer, which
// reports its own failures to the user.
class HistoryWriter {
 public:
  virtual ~HistoryWriter() = default;
  // `AppendHistoryRecord`: the connection ended now and lasted
  // `connectSeconds`; `connectionPresent` is true for every record the
  // engine writes.
  virtual void AppendHistoryRecord(const std::string& profile, std::uint32_t connectSeconds,
                                   const std::string& connectTimeText, std::uint64_t bytesSent,
                                   std::uint64_t bytesReceived, bool connectionPresent) = 0;
};

}  // namespace vireo::connect
