// The card's software update on the simulated diagnostic port: "AT@KUPSTART"
// starts the chosen update run, a script of what the card reports and does,
// played in real time from the moment the command arrives. The card does not
// answer the command itself (an "OK" would end the update program's run).
//
// Script format (a small text file, one step a line; blank lines and lines
// starting with '#' are skipped):
//   MS pull        the card vanishes (its ports and links go)
//   MS plug        it comes back
//   MS LINE        the diagnostic port sends LINE ("\r\n<LINE>\r\n"): a token
//                  such as FDL40, or anything else
//   echo           (no delay) the diagnostic port echoes commands when the run
//                  is chosen, so the first check is echoed
// MS is the pause in milliseconds before the step, counted from the previous
// step (from the command for the first). A run simply ends after its last
// step: a run that stops early is a card gone silent. A '#' after a blank
// starts a comment to the end of the line.
//
// Built-in runs (UpdateRunNames): normal, fno, error TOKEN, silent TOKEN,
// mid OK|100, download-pause, echo.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/cardsim/card_sim.h"
#include "tools/cardsim/card_sim_dial.h"

namespace vireo::cardsim {

struct UpdateScriptStep {
  enum class Kind { Line, Pull, Plug, Flood, Garbage };
  std::chrono::milliseconds delay{0};
  Kind kind = Kind::Line;
  std::string line;
  bool operator==(const UpdateScriptStep&) const = default;
};

struct UpdateScript {
  std::string name;
  bool echoFirstCheck = false;
  std::vector<UpdateScriptStep> steps;
};

// Nullopt with the line number and reason in *error for a malformed script.
std::optional<UpdateScript> ParseUpdateScript(std::string_view text, std::string* error);
std::optional<UpdateScript> LoadUpdateScript(const std::string& path, std::string* error);
// A built-in run: "normal", "fno", "error FSTOP", "silent FPL40", "mid OK",
// "download-pause", "echo".
std::optional<UpdateScript> BuiltInUpdateRun(std::string_view request, std::string* error);
std::string UpdateRunNames();

namespace detail {
struct UpdateCore;
}

struct UpdateSimStatus {
  std::string run;    // the chosen run's name
  int starts = 0;     // AT@KUPSTART commands received
  int played = 0;     // steps played in the current run
  bool done = false;  // the current run has played its last step
};

class UpdateSim {
 public:
  UpdateSim(CardSim& sim, std::shared_ptr<detail::UpdateCore> core);
  // Chooses the run the next AT@KUPSTART plays and sets the diagnostic
  // port's echo as the run asks; a run under way stops.
  void Choose(UpdateScript script);
  UpdateSimStatus Status() const;
  bool WaitFor(const std::function<bool(const UpdateSimStatus&)>& done,
               std::chrono::milliseconds bound) const;

 private:
  CardSim& sim_;
  std::shared_ptr<detail::UpdateCore> core_;
};

// Adds AT@KUPSTART to the diagnostic port of `sim`; the normal run is chosen
// (without touching the echo) until another is.
std::shared_ptr<UpdateSim> InstallUpdateSupport(CardSim& sim);

// The program's control commands with the update ones added:
//   update                        the update's state
//   update NAME [ARG]             choose a built-in run
//   update file PATH              choose a run from a script file
// and the dialling and card commands for everything else.
std::string RunUpdateControlCommand(CardSim& sim, DialSim& dial, UpdateSim& update,
                                    std::string_view line, bool* quit);
std::string UpdateControlHelp();

}  // namespace vireo::cardsim
