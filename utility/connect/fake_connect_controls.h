// The Connect page's controls as plain values, for tests of the engine.
#pragma once

#include <string>
#include <vector>

#include "utility/connect/connect_controls.h"

namespace vireo::connect {

// Each override only stores or returns a plain field, so a test sets fields before calling the
// engine and reads them afterwards to see what it did.
class FakeConnectControls : public ConnectControls {
 public:
  std::string comboText;
  std::vector<std::string> items;
  int selected = -1;
  bool comboEnabled = true;
  bool connectEnabled = false;
  bool disconnectEnabled = false;
  // "connect" or "disconnect": the control that last received the focus.
  std::string focus;
  // The Disconnect button was made the dialog's current control.
  bool disconnectCurrent = false;
  std::string connectTime = "00:00:00";
  std::string byteTotal = "0 Bytes";

  std::string ComboText() override { return comboText; }
  void SetComboText(const std::string& text) override {
    comboText = text;
    // Keeps `selected` in step with the text: the index of the first item equal to it ignoring
    // case, or -1 when none matches, e.g. items {"Office"} and text "office" give 0.
    selected = FindComboItem(text);
  }
  void ClearComboItems() override {
    // Resetting `selected` with the list keeps it from naming an index past the now-empty items.
    items.clear();
    selected = -1;
  }
  void AddComboItem(const std::string& text) override { items.push_back(text); }
  int FindComboItem(const std::string& text) override {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (EqualIgnoringCase(items[i], text)) return static_cast<int>(i);
    }
    return -1;
  }
  void SelectComboItem(int index) override { selected = index; }
  void EnableCombo(bool enable) override { comboEnabled = enable; }
  void EnableConnectButton(bool enable) override { connectEnabled = enable; }
  // Clearing `disconnectCurrent` here, and setting it in FocusDisconnectButton, keeps `focus` and
  // `disconnectCurrent` describing the same control after either call.
  void FocusConnectButton() override {
    focus = "connect";
    disconnectCurrent = false;
  }
  void EnableDisconnectButton(bool enable) override { disconnectEnabled = enable; }
  void FocusDisconnectButton() override {
    focus = "disconnect";
    disconnectCurrent = true;
  }
  void ShowCounters(const std::string& time, const std::string& total) override {
    connectTime = time;
    byteTotal = total;
  }

 private:
  // Folds only 'A' to 'Z'; every other byte, including non-ASCII, must match exactly.
  static bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }
};

}  // namespace vireo::connect
