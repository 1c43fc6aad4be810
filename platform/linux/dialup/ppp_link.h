// The PPP daemon as the dialler's child: started over the dialled line, its
// interface watched, stopped on hang-up.
//
// Only for machines where the daemon can run (PppDaemonCanRun); elsewhere
// the dialler holds the line itself. Nothing here is reached in the tests of
// this project, whose machines have no PPP in the kernel; the command line
// comes from BuildPppArguments (ppp_options.h), which is tested.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vireo::platform::dialup {

// The daemon is an executable file and the kernel offers PPP (the device
// node `deviceNode` is a character device).
bool PppDaemonCanRun(const std::string& daemon, const std::string& deviceNode);

// The lowest N for which no interface pppN exists now.
int FreePppUnit();
// Whether the interface exists and is up (the daemon brings it up once the
// link's IP layer is negotiated).
bool InterfaceUp(const std::string& name);
// The interface's byte counters: sent, received.
std::optional<std::pair<std::uint64_t, std::uint64_t>> InterfaceCounters(const std::string& name);

// The dial error for the daemon's exit status before the link was up.
uint32_t PppExitError(int waitStatus);

class PppDaemon {
 public:
  // Starts `argv` (argv[0] a path) with `lineFd` as standard input and
  // output and, when `passwordFd` >= 0, a pipe holding `password` as
  // descriptor `passwordFd`. The child gets SIGTERM if this process dies.
  // Never blocks: nullptr when the password does not fit a pipe's buffer
  // (far beyond any password field) or the daemon cannot be started.
  // nullptr when it cannot be started.
  static std::unique_ptr<PppDaemon> Start(const std::vector<std::string>& argv, int lineFd,
                                          int passwordFd, const std::string& password);
  ~PppDaemon();  // Stop
  PppDaemon(const PppDaemon&) = delete;
  PppDaemon& operator=(const PppDaemon&) = delete;

  // The wait status once the daemon has ended, nullopt while it runs.
  std::optional<int> Exited();
  // SIGTERM, SIGKILL when it has not ended after `grace`; waits for it.
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  explicit PppDaemon(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  std::optional<int> status_;
};

}  // namespace vireo::platform::dialup
