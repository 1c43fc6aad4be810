// vireo-cardsim: the card simulator as a program, for the demo and for tests
// that want the card in another process. See Usage() and card_sim.h.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tools/cardsim/card_sim.h"
#include "tools/cardsim/card_sim_dial.h"
#include "tools/cardsim/card_sim_update.h"

namespace {

using vireo::cardsim::CardSim;
using vireo::cardsim::CardSimOptions;

// Serializes Print so that transcript lines from the simulator's sink and answers from the control
// loop never interleave on standard output.
std::mutex outputLock;

// One line on standard output, flushed at once so a reader sees it now.
void Print(const std::string& line) {
  std::lock_guard lock(outputLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The second half is built from the control help of the base, dial and update supports, so it
// follows whatever those texts list.
void Usage(FILE* to) {
  std::fputs(
      "Usage: vireo-cardsim DIR [--modem N|none] [--diag N|none] [--unplugged]\n"
      "                         [--update-run NAME[:ARG] | --update-script FILE]\n"
      "\n"
      "Simulates the card: makes its modem and diagnostic ports as pseudo-terminals\n"
      "and publishes them in the device-map directory DIR (created if missing) as\n"
      "vireomdm<N> and vireodiag<N> (N = 0 unless told otherwise; \"none\" leaves\n"
      "that port out). --unplugged starts with the card pulled. --update-run and\n"
      "--update-script choose the run AT@KUPSTART plays (see `update` below).\n"
      "\n"
      "Standard output is a transcript, one line each: a command received\n"
      "(\"diag < ATE0V1Q0\\r\\n\\0\"), a line sent (\"diag > OK\"), an event (\"* ...\"),\n"
      "the answer to a control command (\"= ok\"). Bytes that are not printable are\n"
      "shown as \\r \\n \\t \\0 \\xNN.\n"
      "\n"
      "Runs until `quit` on standard input, SIGINT, SIGTERM, SIGHUP or SIGQUIT (the\n"
      "end of standard input alone does not stop it), and removes its links on the\n"
      "way out, also when it crashes.\n"
      "\n",
      to);
  std::fputs((vireo::cardsim::ControlHelp() + vireo::cardsim::DialControlHelp() +
              vireo::cardsim::UpdateControlHelp())
                 .c_str(),
             to);
}

// "none" or a number 0 … 254.
bool PortNumber(std::string_view word, std::optional<int>* number) {
  // "none" clears the number, which leaves that port out.
  if (word == "none") {
    number->reset();
    return true;
  }
  int value = 0;
  auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must parse and fit the range: "12x" stops short of the end, while "-1" and
  // "255" parse but fail the range check.
  if (ec != std::errc() || ptr != word.data() + word.size() || value < 0 || value > 254) {
    return false;
  }
  *number = value;
  return true;
}

// The update run chosen on the command line: an `update` control command.
std::string updateCommand;

bool ParseArgs(int argc, char** argv, CardSimOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // --update-run error:FSTOP becomes "update error FSTOP" (only the first colon turns into a
    // space), and --update-script F becomes "update file F"; a later option of either kind
    // replaces an earlier one.
    if ((arg == "--update-run" || arg == "--update-script") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--update-script") {
        value = "file " + value;
      } else if (const auto colon = value.find(':'); colon != std::string::npos) {
        value[colon] = ' ';
      }
      updateCommand = "update " + value;
    } else if ((arg == "--modem" || arg == "--diag") && i + 1 < argc) {
      auto& number = arg == "--modem" ? options->modemNumber : options->diagNumber;
      if (!PortNumber(argv[++i], &number)) return false;
    } else if (arg == "--unplugged") {
      options->plugged = false;
    } else if (!arg.starts_with("-") && options->deviceMap.empty()) {
      options->deviceMap = std::string(arg);
    } else {
      return false;
    }
  }
  // The device map is required even when every option parsed.
  return !options->deviceMap.empty();
}

// Runs the control commands of standard input until `quit` or a stop signal.
void ControlLoop(CardSim& sim, vireo::cardsim::DialSim& dial, vireo::cardsim::UpdateSim& update,
                 int signals) {
  std::string buffer;
  bool stdinOpen = true;
  for (;;) {
    // Once standard input has ended its slot holds -1, which poll ignores, so the loop then waits
    // on the signal descriptor alone.
    pollfd fds[2] = {{signals, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      // A poll interrupted by a signal is retried; any other poll error ends the loop as a stop
      // would.
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      // The read consumes the pending signal; its number names it in the transcript.
      [[maybe_unused]] ssize_t n = ::read(signals, &info, sizeof info);
      Print(std::string("* stopping on ") + ::strsignal(static_cast<int>(info.ssi_signo)));
      return;
    }
    // POLLHUP and POLLERR also lead to a read, so an ended input is seen as end of file and stops
    // being polled.
    if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char chunk[1024];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      stdinOpen = false;  // keep running: only `quit` or a signal ends the simulator
      continue;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    // Only complete lines are run; a partial line waits in the buffer for the next chunk.
    for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      bool quit = false;
      const std::string answer =
          vireo::cardsim::RunUpdateControlCommand(sim, dial, update, line, &quit);
      // An empty answer prints nothing, and a trailing newline is dropped because Print adds its
      // own.
      if (!answer.empty()) {
        std::string shown = answer;
        if (!shown.empty() && shown.back() == '\n') shown.pop_back();
        Print("= " + shown);
      }
      if (quit) return;
    }
  }
}

// A link left behind outlives the pty it named: the next pty of that number
// may be another program's terminal. A crash removes the links too, with
// what a signal handler may call.
char crashLinks[2][4096];

// Runs as a signal handler and touches only the prepared paths with unlink, signal and raise; it
// then restores the default action and raises the signal again, so the process still ends by that
// signal.
void OnCrash(int signal) {
  for (const char* link : crashLinks) {
    if (link[0] != '\0') ::unlink(link);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Fills crashLinks from the same names the usage text gives, vireomdm<N> and vireodiag<N> under
// the device map, before installing the handler; an omitted port leaves its slot empty.
void RemoveLinksOnCrash(const CardSimOptions& options) {
  const std::optional<int> numbers[] = {options.modemNumber, options.diagNumber};
  const char* names[] = {"/vireomdm", "/vireodiag"};
  for (int i = 0; i < 2; ++i) {
    if (!numbers[i]) continue;
    const std::string link = options.deviceMap + names[i] + std::to_string(*numbers[i]);
    // A path too long for its 4096-byte slot is left empty, so the handler skips it rather than
    // unlinking a cut-off path.
    if (link.size() < sizeof crashLinks[i]) {
      std::memcpy(crashLinks[i], link.c_str(), link.size() + 1);
    }
  }
  struct sigaction action {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND puts the default action back on entry, so a second fault inside the handler ends
  // the process instead of re-entering it.
  action.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(s, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for among all arguments before parsing, so it wins over an otherwise wrong
  // command line.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
  }
  CardSimOptions options;
  if (!ParseArgs(argc, argv, &options)) {
    Usage(stderr);
    // Status 2 marks a bad command line; failures at run time below return 1.
    return 2;
  }

  // Stop signals are read from a descriptor; blocked before any thread starts,
  // so that no thread of ours takes them the ordinary way.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stopSignals, s);
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // The signalfd receives exactly the blocked set. SIGPIPE is ignored, so a write to a closed pty
  // or output fails with EPIPE and does not kill the simulator.
  const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
  ::signal(SIGPIPE, SIG_IGN);
  if (signals < 0) {
    std::perror("signalfd");
    return 1;
  }

  CardSim sim(options);
  const auto dial = vireo::cardsim::InstallDialSupport(sim);
  const auto update = vireo::cardsim::InstallUpdateSupport(sim);
  // The command-line run goes through the same control command a user would type, before Start, so
  // a bad name or unreadable script exits with status 2 before any port is made.
  if (!updateCommand.empty()) {
    bool quit = false;
    const std::string answer =
        vireo::cardsim::RunUpdateControlCommand(sim, *dial, *update, updateCommand, &quit);
    if (answer != "ok") {
      std::fprintf(stderr, "vireo-cardsim: %s\n", answer.c_str());
      return 2;
    }
  }
  // Set before Start, so whatever Start reports already goes through Print.
  sim.SetTranscriptSink(Print);
  std::string error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "vireo-cardsim: %s\n", error.c_str());
    return 1;
  }
  RemoveLinksOnCrash(options);
  // Printed only after Start succeeded and the crash handler is in place.
  Print("* ready: " + sim.Status());
  ControlLoop(sim, *dial, *update, signals);
  // Reached for both quit and a stop signal, so links are removed on every orderly exit.
  sim.Stop();
  Print("* stopped");
  ::close(signals);
  return 0;
}
