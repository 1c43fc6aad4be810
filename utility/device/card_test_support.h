// Test fixture pieces shared by the dialogue and card-work tests: a main
// window in virtual time that routes its messages to the dialogue, a window
// side that records what it is told, and a clock that logs timer changes and
// pauses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/language.h"
#include "platform/testing/virtual_message_loop.h"
#include "utility/device/card_dialogue.h"
#include "utility/device/fake_card_ports.h"

namespace vireo::device::testing {

class RecordingCardWindow : public CardWindow {
 public:
  std::vector<int> images;
  std::vector<int> icons;
  int toolRedraws = 0;
  int connectButtonUpdates = 0;

  void SetStatusImage(int id) override { images.push_back(id); }
  void SetTrayIcon(int id) override { icons.push_back(id); }
  void RedrawToolPageIfActive() override { ++toolRedraws; }
  void SetConnectButtonsForDefaultProfile() override { ++connectButtonUpdates; }
};

// Writes down "set <id>", "kill <id>" (only timers that were running) and
// "sleep <ms>", each with the virtual time it happened at.
class LoggingLoop : public platform::VirtualMessageLoop {
 public:
  std::vector<std::string> log;

  void SetTimer(platform::WindowHandle window, unsigned id, platform::Millis periodMs) override {
    log.push_back("set " + std::to_string(id) + " @" + std::to_string(TickCount()));
    VirtualMessageLoop::SetTimer(window, id, periodMs);
  }
  bool KillTimer(platform::WindowHandle window, unsigned id) override {
    const bool wasRunning = VirtualMessageLoop::KillTimer(window, id);
    if (wasRunning)
      log.push_back("kill " + std::to_string(id) + " @" + std::to_string(TickCount()));
    return wasRunning;
  }
  void Sleep(platform::Millis ms) override {
    log.push_back("sleep " + std::to_string(ms) + " @" + std::to_string(TickCount()));
    VirtualMessageLoop::Sleep(ms);
  }
};

inline platform::Message Msg(unsigned id, std::uintptr_t wParam = 0) {
  platform::Message m;
  m.id = id;
  m.wParam = wParam;
  return m;
}

// The main window: the dialogue handles what it knows, other messages are
// kept in `otherMessages`.
class CardFixture : public ::testing::Test {
 protected:
  CardFixture() {
    mainWindow = loop.Register([this](platform::Message& m) -> std::intptr_t {
      if (!dialogue || !dialogue->HandleMessage(m)) otherMessages.push_back(m.id);
      return 0;
    });
  }
  ~CardFixture() override {
    loop.Unregister(mainWindow);
    SetLanguage(kLanguageJapanese);
  }

  // Builds the dialogue in `language` (its initial pictures depend on it).
  void MakeDialogue(int language = kLanguageJapanese, std::function<int()> readLedOn = {}) {
    SetLanguage(language);
    dialogue = std::make_unique<CardDialogue>(loop, mainWindow, ports, window, readLedOn);
  }

  // A fresh card, window side and dialogue for the next row of a table.
  void Reset(int language = kLanguageJapanese, std::function<int()> readLedOn = {}) {
    loop.RunPending();
    for (unsigned t : {0u, 1u, 2u, 101u, 102u, 103u, 107u, 108u}) loop.KillTimer(mainWindow, t);
    ports = FakeCardPorts(&loop);
    window = RecordingCardWindow();
    otherMessages.clear();
    loop.log.clear();
    MakeDialogue(language, std::move(readLedOn));
  }

  // Delivers a line as if the port's reader had posted it.
  void Feed(PortKind kind, const std::string& line) {
    loop.PostMessage(mainWindow, ports.LineFrom(kind, line));
    loop.RunPending();
  }
  void Tick(unsigned timer) {
    platform::Message m{platform::WM_TIMER, timer, 0, {}};
    ASSERT_TRUE(dialogue->HandleMessage(m));
  }
  bool Running(unsigned timer) const { return loop.IsTimerRunning(mainWindow, timer); }
  bool Open(PortKind kind) { return ports.Handle(kind) != kInvalidPort; }
  unsigned Bit(PortKind kind) { return kind == PortKind::Modem ? kModemOpenBit : kDiagOpenBit; }

  LoggingLoop loop;
  FakeCardPorts ports{&loop};
  RecordingCardWindow window;
  platform::WindowHandle mainWindow = 0;
  std::unique_ptr<CardDialogue> dialogue;
  std::vector<unsigned> otherMessages;
};

}  // namespace vireo::device::testing
