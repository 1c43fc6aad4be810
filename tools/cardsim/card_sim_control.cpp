// The simulator's control commands: one command per line, as the program
// reads them from its standard input.
#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cardsim/card_sim.h"

namespace vireo::cardsim {

namespace {

std::vector<std::string> Words(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The rest of the line after the first `skip` words, spaces inside kept.
std::string RestAfter(std::string_view line, int skip) {
  // Each pass skips the blanks before a word and then the word itself. If the line ends before
  // `skip` words have been passed, the result is empty. Example: for "send diag  AT  OK \r" with
  // skip 2, i stops after "diag", then moves to the 'A', so the result is "AT  OK".
  std::size_t i = 0;
  for (int k = 0; k < skip; ++k) {
    i = line.find_first_not_of(" \t", i);
    i = line.find_first_of(" \t", i);
    if (i == std::string_view::npos) return {};
  }
  i = line.find_first_not_of(" \t", i);
  if (i == std::string_view::npos) return {};
  // Trailing blanks and a CR are dropped, so a line read with a CR still ending it gives the same
  // text.
  std::size_t end = line.find_last_not_of(" \t\r");
  return std::string(line.substr(i, end - i + 1));
}

// Accepts only a word made up entirely of decimal digits. "12x" stops early at 'x', a '-' sign
// fails the `value < 0` check, and an out-of-range value sets `ec`; each of these gives nullopt.
std::optional<long> Number(const std::string& word) {
  long value = 0;
  auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || ptr != word.data() + word.size() || value < 0) return std::nullopt;
  return value;
}

// Needs exactly two words, the second exactly "on" or "off" in lower case, so "echo on now" is a
// usage error.
std::optional<bool> OnOff(const std::vector<std::string>& w) {
  if (w.size() != 2) return std::nullopt;
  if (w[1] == "on") return true;
  if (w[1] == "off") return false;
  return std::nullopt;
}

// Port names are matched in lower case only, the same way PortName spells them.
std::optional<SimPort> PortWord(const std::string& word) {
  if (word == "modem") return SimPort::Modem;
  if (word == "diag") return SimPort::Diag;
  return std::nullopt;
}

const std::string kOk = "ok";

std::string Usage(std::string_view what) { return "error: usage: " + std::string(what); }

// garbage|flood N [modem|diag] [next]
std::string Unasked(CardSim& sim, const std::vector<std::string>& w) {
  // The count is required. The words after it may come in any order, and a later port word
  // overrides an earlier one. Any other word makes the whole command a usage error.
  const auto count = w.size() >= 2 ? Number(w[1]) : std::nullopt;
  SimPort port = SimPort::Diag;
  bool next = false;
  bool ok = count.has_value();
  for (std::size_t i = 2; ok && i < w.size(); ++i) {
    if (auto p = PortWord(w[i])) {
      port = *p;
    } else if (w[i] == "next") {
      next = true;
    } else {
      ok = false;
    }
  }
  if (!ok) return Usage(w[0] + " N [modem|diag] [next]");
  // Unasked is reached only for "garbage" or "flood", so anything that is not "garbage" means
  // flood.
  const bool sent =
      w[0] == "garbage" ? sim.SendGarbage(port, *count, next) : sim.SendFlood(port, *count, next);
  return sent ? kOk : "error: the card is not plugged in";
}

std::string Signal(CardSim& sim, std::string_view line, const std::vector<std::string>& w) {
  // Needs at least one word after "line". The text is taken from the raw line so its inner spacing
  // survives. A bare "signal line" falls through to the level check and gets the usage message.
  if (w.size() >= 3 && w[1] == "line") {
    sim.SetSignalLine(RestAfter(line, 2));
    return kOk;
  }
  // The level must be exactly the third word and a single digit, 0 to 9.
  const auto level = w.size() == 3 ? Number(w[2]) : std::nullopt;
  if (!level || *level > 9) return Usage("signal A|B|MODE LEVEL, or signal line TEXT");
  // The family letter may be in either case. SetSignalFamily's result is ignored because only A or
  // B get here.
  if (w[1] == "A" || w[1] == "a" || w[1] == "B" || w[1] == "b") {
    sim.SetSignalFamily(w[1][0], static_cast<int>(*level));
    return kOk;
  }
  const auto mode = Number(w[1]);
  // Otherwise the second word is a mode digit 0 to 9. For example, "signal 3 2" calls SetSignal(3,
  // 2).
  if (!mode || *mode > 9) return Usage("signal A|B|MODE LEVEL, or signal line TEXT");
  sim.SetSignal(static_cast<int>(*mode), static_cast<int>(*level));
  return kOk;
}

std::string NumberCommand(CardSim& sim, std::string_view line, const std::vector<std::string>& w) {
  // The branch order matters. "number none" clears every line, but "number none x" sets the single
  // line "none x". A bare "number add" reaches the last branch and sets the line "add".
  if (w.size() == 2 && w[1] == "none") {
    sim.SetNumberLines({});
  } else if (w.size() >= 3 && w[1] == "add") {
    sim.AddNumberLine(RestAfter(line, 2));
  } else if (w.size() >= 2) {
    sim.SetNumberLines({RestAfter(line, 1)});
  } else {
    return Usage("number TEXT | number add TEXT | number none");
  }
  return kOk;
}

// fault modem|diag KIND [PREFIX [N]] | fault off
std::string Fault(CardSim& sim, const std::vector<std::string>& w) {
  // "fault off" disarms both ports at once. There is no form that disarms just one port.
  if (w.size() == 2 && w[1] == "off") {
    sim.ClearFault(SimPort::Modem);
    sim.ClearFault(SimPort::Diag);
    return kOk;
  }
  // Takes 3 to 5 words. The kind is parsed only once the port word is valid, so a set `kind`
  // guarantees `*port` is valid below.
  const auto port = w.size() >= 3 && w.size() <= 5 ? PortWord(w[1]) : std::nullopt;
  const auto kind = port ? ParseFaultKind(w[2]) : std::nullopt;
  // The prefix is a single word. "*" means the same as leaving it out: any command.
  const std::string prefix = w.size() >= 4 && w[3] != "*" ? w[3] : std::string();
  // N defaults to 1. The bound of 1000000 keeps the cast to int below in range.
  const auto nth = w.size() == 5 ? Number(w[4]) : std::optional<long>(1);
  if (!kind || !nth || *nth < 1 || *nth > 1000000) {
    return Usage(
        "fault modem|diag silent|error|echo|flood|garbage|pull [PREFIX|* [N]] | fault off");
  }
  sim.FaultOnce(*port, *kind, prefix, static_cast<int>(*nth));
  return kOk;
}

}  // namespace

// The 5000 and 600 in this text are written out by hand. They must be kept equal to
// kFaultFloodBytes and kFaultGarbageBytes if those change.
std::string ControlHelp() {
  return "Control commands (one per line on standard input):\n"
         "  signal A LEVEL | signal B LEVEL   signal family A (mode 1) or B (mode 3), level 0-4\n"
         "  signal MODE LEVEL                 any mode digit (1, 2, 5: family A; 3, 4: B)\n"
         "  signal line TEXT                  answer AT@HYBRRSSI? with TEXT as it is\n"
         "  number TEXT                       the phone number (one ATI6 line)\n"
         "  number add TEXT                   one more ATI6 line\n"
         "  number none                       ATI6 answers OK only\n"
         "  echo on|off                       command echo on both ports\n"
         "  delay MS                          wait MS milliseconds before each reply\n"
         "  silent on|off                     record commands but never answer\n"
         "  error on|off                      answer ERROR to every command\n"
         "  garbage N [modem|diag] [next]     N random printable bytes, no separators\n"
         "  flood N [modem|diag] [next]       N bytes of \"+NOISE\\r\\n\" lines\n"
         "                                    (port: diag unless named; next: hold the\n"
         "                                    bytes and send them before the next reply)\n"
         "  send modem|diag TEXT              send the line TEXT unasked\n"
         "  fault modem|diag KIND [PREFIX [N]] once: the Nth command from now (default\n"
         "                                    the first) starting with PREFIX (any when\n"
         "                                    none or *) gets KIND, then the card behaves:\n"
         "                                    silent (no echo, no reply), error (ERROR\n"
         "                                    instead of the reply), echo (echoed even\n"
         "                                    with echo off), flood (5000 bytes of\n"
         "                                    +NOISE lines before the reply), garbage\n"
         "                                    (600 printable bytes before the reply),\n"
         "                                    pull (the card is pulled as it arrives)\n"
         "  fault off                         disarm both ports' faults\n"
         "  pull                              remove the links, destroy the ports\n"
         "  plug                              new ports, links back\n"
         "  busy modem|diag [suite|excl|plain] hold the port as another program would:\n"
         "                                    flock + TIOCEXCL (default), TIOCEXCL\n"
         "                                    alone, or a plain open\n"
         "  release modem|diag                let it go\n"
         "  status                            print the state\n"
         "  help                              this list\n"
         "  quit                              remove the links and end\n";
}

std::string RunControlCommand(CardSim& sim, std::string_view line, bool* quit) {
  // The command is chosen by its first word. Commands that need text with spaces also get the raw
  // line, so RestAfter can cut it out.
  const std::vector<std::string> w = Words(line);
  // An empty or all-blank line gives an empty answer rather than an error.
  if (w.empty()) return {};
  const std::string& cmd = w[0];
  if (cmd == "quit" || cmd == "exit") {
    // `quit` may be null. Then "quit" and its alias "exit" only answer "ok".
    if (quit) *quit = true;
    return kOk;
  }
  if (cmd == "help") return ControlHelp();
  if (cmd == "status") return sim.Status();
  if (cmd == "signal") return Signal(sim, line, w);
  if (cmd == "number") return NumberCommand(sim, line, w);
  // These three commands share the on/off parsing. "echo" applies to both ports at once.
  if (cmd == "echo" || cmd == "silent" || cmd == "error") {
    const auto on = OnOff(w);
    if (!on) return Usage(cmd + " on|off");
    if (cmd == "echo") sim.SetEcho(*on);
    if (cmd == "silent") sim.SetSilent(*on);
    if (cmd == "error") sim.SetErrorReplies(*on);
    return kOk;
  }
  if (cmd == "delay") {
    // Any non-negative whole number of milliseconds is accepted, including 0.
    const auto ms = w.size() == 2 ? Number(w[1]) : std::nullopt;
    if (!ms) return Usage("delay MS");
    sim.SetReplyDelay(std::chrono::milliseconds(*ms));
    return kOk;
  }
  if (cmd == "garbage" || cmd == "flood") return Unasked(sim, w);
  if (cmd == "send") {
    // Needs a port word and at least one word of text. The text keeps its inner spaces.
    const auto port = w.size() >= 3 ? PortWord(w[1]) : std::nullopt;
    if (!port) return Usage("send modem|diag TEXT");
    return sim.SendLine(*port, RestAfter(line, 2)) ? kOk : "error: the card is not plugged in";
  }
  if (cmd == "fault") return Fault(sim, w);
  if (cmd == "pull") return sim.Pull() ? kOk : "error: the card is not plugged in";
  if (cmd == "plug") {
    std::string why;
    if (sim.Plug(&why)) return kOk;
    return "error: " + why;
  }
  if (cmd == "busy" || cmd == "release") {
    // Only "busy" may take a third word, the hold style. "release" with an extra word fails,
    // because PortWord is then skipped and `port` stays empty.
    const bool styled = cmd == "busy" && w.size() == 3;
    HoldStyle style = HoldStyle::Suite;
    const auto port = w.size() == 2 || styled ? PortWord(w[1]) : std::nullopt;
    // ParseHoldStyle is called only for a styled "busy". Without that word, the style stays Suite.
    if (!port || (styled && !ParseHoldStyle(w[2], &style))) {
      return Usage(cmd == "busy" ? "busy modem|diag [suite|excl|plain]" : "release modem|diag");
    }
    if (cmd == "busy") {
      return sim.HoldBusy(*port, style) ? kOk : "error: the port is not plugged in or already held";
    }
    return sim.Release(*port) ? kOk : "error: the port is not held";
  }
  // The unknown word is quoted back so the operator sees what was typed.
  return "error: unknown command \"" + cmd + "\" (try help)";
}

}  // namespace vireo::cardsim
