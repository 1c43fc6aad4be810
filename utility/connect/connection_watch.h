// The connection watch: the main window's timer 2 (1000 ms), which takes over
// a connection over the card that another program made, and notices when the
// connection it holds has gone.
#pragma once

#include "utility/connect/dial_engine.h"

namespace vireo::connect {

class ConnectionWatch {
 public:
  // `engine` must outlive the watch.
  explicit ConnectionWatch(DialEngine& engine) : engine_(engine) {}

  // One tick of timer 2. `consoleAttached`: the program's session is attached
  // to the console; while it is not, the watch leaves everything as it is.
  void OnTick(bool consoleAttached);

 private:
  DialEngine& engine_;
};

}  // namespace vireo::connect
