// The engine as the main window's card work sees it (card removal and
// arrival, suspend, console-session changes). Header-only, so the engine's
// library does not depend on the card work's.
#pragma once

#include <string>

#include "utility/connect/dial_engine.h"
#include "utility/device/card_work.h"

namespace vireo::connect {

class DialEngineHooks : public device::ConnectionHooks {
 public:
  // `engine` must outlive the adapter.
  explicit DialEngineHooks(DialEngine& engine) : engine_(engine) {}

  bool HasConnection() override { return engine_.HasConnection(); }
  void EndConnection() override { engine_.EndConnection(); }
  void SetConnectButtons(bool enabled) override { engine_.SetConnectButtons(enabled); }
  // The Connect page keeps its resolved default profile in the engine's state.
  std::string DefaultProfile() override { return engine_.state().defaultProfile; }

 private:
  DialEngine& engine_;
};

}  // namespace vireo::connect
