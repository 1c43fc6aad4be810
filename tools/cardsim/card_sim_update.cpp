/*
 * Turns update scripts (text, a file or a built-in run) into steps and plays them on the
 * diagnostic port when AT@KUPSTART arrives. An UpdateCore shared by the command handler, the
 * scheduled callbacks and UpdateSim holds the chosen script, the status and a run id, all guarded
 * by one mutex. The handler takes a new id and schedules step 0, and each played step schedules
 * the next one. A callback whose id no longer matches does nothing, so choosing a run or
 * restarting it cancels whatever is pending. Status and WaitFor read under the same mutex, and
 * every status change notifies the condition variable.
 */
#include "tools/cardsim/card_sim_update.h"

#include <charconv>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

namespace vireo::cardsim {
namespace detail {

// Held by shared_ptr, so pending callbacks keep it alive. Every write to status is followed by
// notify_all on changed so that WaitFor wakes.
struct UpdateCore {
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  UpdateScript script;
  UpdateSimStatus status;
  // Acts as the cancel token: callbacks carry the id they were scheduled under and stop once it
  // differs.
  std::uint64_t runId = 0;  // changes when a run starts or another is chosen
};

}  // namespace detail

namespace {

using namespace std::chrono_literals;
using detail::UpdateCore;
using Kind = UpdateScriptStep::Kind;

// Splits on any whitespace; a blank line yields an empty vector.
std::vector<std::string> Words(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Also strips '\r', so files with CRLF line ends parse; an all-blank input yields "".
std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r") - first + 1));
}

// The normal run's reports in order; the card vanishes after "FPL40" and
// returns, as it does while it rewrites itself. The pause after the return
// outlasts the update program's 3 s settling wait and its first poll, so the
// next report reaches the reopened port.
constexpr std::string_view kNormalRun =
    "100 VERCFSTR\n100 VERCFCPL\n100 FDLSTART\n100 FDL20\n100 FDL40\n100 FDL60\n100 FDL80\n"
    "100 FDLEND\n100 FPLSTART\n100 FPL20\n100 FPL40\n200 pull\n1500 plug\n4500 FPL60\n"
    "100 FPL80\n100 FPLEND\n100 RSTNOTISTR\n100 RSTNOTICPL\n100 OK\n";

// The only tokens an "error TOKEN" run accepts.
constexpr std::string_view kErrorTokens[] = {
    "FSTOP", "FSZOV",   "FCFHHO",  "FCFTO",     "FCSTOP",     "FDLHHO",  "FDLNG",
    "FDLTO", "FDLSTOP", "FUPSTOP", "NOCARRIER", "KUPRUNNING", "FCHSTOP", "ERROR"};

// The normal run without its pull and plug, up to and with `last`.
std::string ReportsUpTo(std::string_view last) {
  // Every step comes out with a 100 ms delay, so "4500 FPL60" becomes "100 FPL60". If `last` never
  // appears, the whole run comes back. Example: ReportsUpTo("FDL20") yields VERCFSTR, VERCFCPL,
  // FDLSTART, FDL20. words[1] exists because each kNormalRun line has two words.
  std::string text;
  std::istringstream in{std::string(kNormalRun)};
  for (std::string line; std::getline(in, line);) {
    const auto words = Words(line);
    if (words[1] == "pull" || words[1] == "plug") continue;
    text += "100 " + words[1] + "\n";
    if (words[1] == last) break;
  }
  return text;
}

void Play(const std::shared_ptr<UpdateCore>& core, CardSim& sim, std::uint64_t id,
          std::size_t index);

// Reads the delay under the lock but schedules after releasing it. Running past the last step only
// marks the run done.
void ScheduleStep(const std::shared_ptr<UpdateCore>& core, CardSim& sim, std::uint64_t id,
                  std::size_t index) {
  std::chrono::milliseconds delay{};
  {
    std::lock_guard lock(core->mu);
    if (core->runId != id) return;
    if (index >= core->script.steps.size()) {
      core->status.done = true;
      core->changed.notify_all();
      return;
    }
    delay = core->script.steps[index].delay;
  }
  // `sim` is captured by reference, so the simulator must outlive any pending step.
  sim.Schedule(delay, [core, &sim, id, index] { Play(core, sim, id, index); });
}

void Play(const std::shared_ptr<UpdateCore>& core, CardSim& sim, std::uint64_t id,
          std::size_t index) {
  // The step is copied under the lock because Choose may replace the script meanwhile. The sending
  // happens after the lock is released.
  UpdateScriptStep step;
  {
    std::lock_guard lock(core->mu);
    if (core->runId != id) return;
    step = core->script.steps[index];
    ++core->status.played;
    core->changed.notify_all();
  }
  switch (step.kind) {
    case Kind::Pull:
      sim.Pull();
      break;
    case Kind::Plug:
      sim.Plug();
      break;
    case Kind::Line:
      sim.SendLine(SimPort::Diag, step.line);  // lost while the card is pulled
      break;
    case Kind::Flood:
      sim.SendFlood(SimPort::Diag, kFaultFloodBytes);
      break;
    case Kind::Garbage:
      sim.SendGarbage(SimPort::Diag, kFaultGarbageBytes);
      break;
  }
  // The next delay is therefore counted from when this step played.
  ScheduleStep(core, sim, id, index + 1);
}

}  // namespace

std::optional<UpdateScript> ParseUpdateScript(std::string_view text, std::string* error) {
  UpdateScript script;
  std::istringstream in{std::string(text)};
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    // Every physical line is counted, skipped ones included, so the error's line number matches
    // the file.
    ++number;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    // A comment may follow a step, after a blank.
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '#' && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
        line = Trim(line.substr(0, i));
        break;
      }
    }
    // Sets the flag wherever it appears and adds no step.
    if (line == "echo") {
      script.echoFirstCheck = true;
      continue;
    }
    const auto blank = line.find_first_of(" \t");
    long ms = -1;
    const std::string delay = line.substr(0, blank);
    // The first word must parse whole as a non-negative number. "150 FDL20" gives ms=150 and rest
    // "FDL20". "1.5 X" fails on ptr, and "150" alone fails on the empty rest.
    auto [ptr, ec] = std::from_chars(delay.data(), delay.data() + delay.size(), ms);
    const std::string rest = blank == std::string::npos ? "" : Trim(line.substr(blank));
    if (ec != std::errc() || ptr != delay.data() + delay.size() || ms < 0 || rest.empty()) {
      if (error)
        *error =
            "line " + std::to_string(number) + ": expected \"MS pull|plug|flood|garbage|LINE\"";
      return std::nullopt;
    }
    // Any text other than the four keywords, including several words, becomes a Line step. Keyword
    // steps drop their text.
    UpdateScriptStep step{std::chrono::milliseconds(ms), Kind::Line, rest};
    if (rest == "pull") step.kind = Kind::Pull;
    if (rest == "plug") step.kind = Kind::Plug;
    if (rest == "flood") step.kind = Kind::Flood;
    if (rest == "garbage") step.kind = Kind::Garbage;
    if (step.kind != Kind::Line) step.line.clear();
    script.steps.push_back(std::move(step));
  }
  return script;
}

std::optional<UpdateScript> LoadUpdateScript(const std::string& path, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  auto script = ParseUpdateScript(text.str(), error);
  if (script) script->name = path;
  return script;
}

std::optional<UpdateScript> BuiltInUpdateRun(std::string_view request, std::string* error) {
  const auto w = Words(request);
  std::string text;
  auto fail = [&](const std::string& why) -> std::optional<UpdateScript> {
    if (error) *error = why;
    return std::nullopt;
  };
  const std::string name = w.empty() ? "" : w[0];
  const std::string arg = w.size() > 1 ? w[1] : "";
  if (w.size() > 2) return fail("too many words");
  // Because ReportsUpTo returns the whole run when `arg` is absent, this search tells whether
  // `arg` is a report of the normal run. "pull" and "plug" are filtered out, and an empty arg
  // never matches.
  const bool known = ReportsUpTo(arg).find(" " + arg + "\n") != std::string::npos;
  if (name == "normal" && arg.empty()) {
    text = kNormalRun;
  } else if (name == "echo" && arg.empty()) {
    text = "echo\n" + std::string(kNormalRun);
  } else if (name == "fno" && arg.empty()) {
    text = "100 VERCFSTR\n100 FNO\n";
  } else if (name == "error") {
    bool listed = false;
    for (auto token : kErrorTokens) listed = listed || token == arg;
    if (!listed) return fail("error TOKEN: one of FSTOP ... FCHSTOP, NOCARRIER, KUPRUNNING");
    // For example, "error FSTOP" reports up to FDL20 and then "100 FSTOP".
    text = ReportsUpTo("FDL20") + "100 " + arg + "\n";
  } else if (name == "silent") {
    if (arg.empty() || !known) return fail("silent TOKEN: a report of the normal run");
    text = ReportsUpTo(arg);
  } else if (name == "mid") {
    if (arg != "OK" && arg != "100") return fail("mid OK|100");
    text = ReportsUpTo("FDL40") + "100 " + arg + "\n";
  } else if (name == "download-pause" && arg.empty()) {
    // FDL40 comes 75 s late. The rest is the normal run from FDL60 on, with its pull, plug and
    // original delays.
    text = ReportsUpTo("FDL20") + "75000 FDL40\n" +
           std::string(kNormalRun.substr(kNormalRun.find("100 FDL60")));
  } else {
    return fail("unknown run; one of: " + UpdateRunNames());
  }
  auto script = ParseUpdateScript(text, error);
  // The status shows the trimmed request, e.g. "silent FPL40".
  if (script) script->name = Trim(request);
  return script;
}

std::string UpdateRunNames() {
  return "normal, fno, error TOKEN, silent TOKEN, mid OK|100, download-pause, echo";
}

UpdateSim::UpdateSim(CardSim& sim, std::shared_ptr<detail::UpdateCore> core)
    : sim_(sim), core_(std::move(core)) {}

// Bumping runId cancels the steps pending from a run under way. The starts counter is kept.
void UpdateSim::Choose(UpdateScript script) {
  const bool echo = script.echoFirstCheck;
  {
    std::lock_guard lock(core_->mu);
    core_->script = std::move(script);
    ++core_->runId;
    core_->status.run = core_->script.name;
    core_->status.played = 0;
    core_->status.done = false;
    core_->changed.notify_all();
  }
  // Echo is set outside the lock and applies from now on, before any start.
  sim_.SetEcho(SimPort::Diag, echo);
}

UpdateSimStatus UpdateSim::Status() const {
  std::lock_guard lock(core_->mu);
  return core_->status;
}

// Returns false if `bound` passes with `done` still false. `done` runs with mu held, so it must
// not call Status.
bool UpdateSim::WaitFor(const std::function<bool(const UpdateSimStatus&)>& done,
                        std::chrono::milliseconds bound) const {
  std::unique_lock lock(core_->mu);
  return core_->changed.wait_for(lock, bound, [&] { return done(core_->status); });
}

std::shared_ptr<UpdateSim> InstallUpdateSupport(CardSim& sim) {
  auto core = std::make_shared<UpdateCore>();
  // Dereferencing is sound because the built-in normal run always parses.
  core->script = *BuiltInUpdateRun("normal", nullptr);
  core->status.run = core->script.name;
  sim.SetCommandHandler(SimPort::Diag, "AT@KUPSTART", Match::Exact,
                        [core](PortContext& ctx, const ReceivedCommand&) {
                          std::uint64_t id = 0;
                          {
                            std::lock_guard lock(core->mu);
                            id = ++core->runId;
                            ++core->status.starts;
                            core->status.played = 0;
                            core->status.done = false;
                            core->changed.notify_all();
                          }
                          ScheduleStep(core, ctx.sim(), id, 0);
                        });
  return std::make_shared<UpdateSim>(sim, core);
}

std::string UpdateControlHelp() {
  return "Software update (the diagnostic port answers AT@KUPSTART with a scripted run):\n"
         "  update                            print the update's state\n"
         "  update NAME [ARG]                 choose a built-in run: " +
         UpdateRunNames() +
         "\n"
         "  update file PATH                  choose a run from a script file (lines\n"
         "                                    \"MS TOKEN\", \"MS pull\", \"MS plug\", \"MS "
         "flood\",\n"
         "                                    \"MS garbage\", \"echo\")\n";
}

std::string RunUpdateControlCommand(CardSim& sim, DialSim& dial, UpdateSim& update,
                                    std::string_view line, bool* quit) {
  const auto w = Words(line);
  if (!w.empty() && w[0] == "help") return ControlHelp() + DialControlHelp() + UpdateControlHelp();
  // Anything but "update" goes to the card and dial commands unchanged.
  if (w.empty() || w[0] != "update") return RunCardControlCommand(sim, dial, line, quit);
  if (w.size() == 1) {
    const UpdateSimStatus s = update.Status();
    return "run=" + s.run + " starts=" + std::to_string(s.starts) +
           " played=" + std::to_string(s.played) + (s.done ? " done" : "");
  }
  std::string error;
  std::optional<UpdateScript> script;
  if (w[1] == "file") {
    if (w.size() != 3) return "error: usage: update file PATH";
    script = LoadUpdateScript(w[2], &error);
  } else {
    // Passes the text after "update", e.g. " mid OK"; BuiltInUpdateRun splits it into words
    // itself.
    script = BuiltInUpdateRun(Trim(line).substr(w[0].size()), &error);
  }
  if (!script) return "error: " + error;
  update.Choose(std::move(*script));
  return "ok";
}

}  // namespace vireo::cardsim
