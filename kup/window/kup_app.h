// `CQUILL_UP`: VireoKup's start-up. Settles the language as the utility
// does, makes the update window (which opens the diagnostic port), runs it
// modally, and ends once it has closed. The program's exit status tells how
// the update ended (ExitStatus): 0 completed, 2 no update needed, 1 failed.
#pragma once

#include <functional>
#include <string>

#include "common/card_ports.h"
#include "common/message_box.h"
#include "platform/message_loop.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace vireo::kup {

struct KupServices {
  platform::Registry& registry;
  platform::Shell& shell;
  platform::MessageLoop& loop;
  CardPorts& ports;
  MessageBoxService& boxes;
  // The device-map directory whose entries come and go with the card.
  std::string deviceMap;
  // Runs once the language is settled (the on-screen boxes follow it).
  std::function<void(int language)> languageSettled;
};

class CQUILL_UP {
 public:
  explicit CQUILL_UP(KupServices services) : services_(std::move(services)) {}
  // Runs the one update; returns the exit status.
  int InitInstance();

 private:
  KupServices services_;
};

}  // namespace vireo::kup
