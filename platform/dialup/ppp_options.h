// The PPP daemon's command line for a dialled line, derived from the
// phonebook entry: which authentication the peer may ask for, whose DNS
// servers are used, the default route, header compression, a fixed local
// address and the user name.
//
// The line itself is the daemon's standard input and output (the dialler
// has already dialled and holds the port), so no device and no chat script
// are named. The password is never put on the command line, where every user
// of the machine could read it: the daemon's passwordfd plugin reads it from
// a descriptor the dialler hands over (a pipe).
//
// Privileged options (noauth, plugin) are allowed to root, to members of a
// group named by "privgroup" in /etc/ppp/options, or from a peers file; with
// `peersName` set the command line starts with "call <peersName>" and leaves
// them to that file (see platform/dialup/README.md).
#pragma once

#include <string>
#include <vector>

#include "platform/dialup/phonebook.h"

namespace vireo::platform::dialup {

struct PppLinkSettings {
  std::string daemon = "/usr/sbin/pppd";  // empty: never hand the line to a daemon
  std::string peersName;                  // "call <peersName>" instead of privileged options
  int unit = -1;                          // the interface ppp<unit>; -1 = the daemon's choice
  int passwordFd = -1;                    // descriptor the password is read from; -1 = none
  int speed = 115200;
};

// argv for the daemon, argv[0] the daemon's path.
std::vector<std::string> BuildPppArguments(const RasEntry& entry, const RasDialParams& params,
                                           const PppLinkSettings& settings);

}  // namespace vireo::platform::dialup
