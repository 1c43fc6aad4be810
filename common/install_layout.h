// Where the programs keep what belongs to the machine rather than to a user
// (today the user list, vireomng.ini).
//
// A copy run from its own folder (unpacked by hand, the demo, the tests)
// keeps it beside the programs, as it always has. An installed copy cannot:
// its programs sit in a directory ordinary users may not write. It keeps it
// in the install's per-machine state directory instead, which the package
// makes writable for the users who run the utility.
//
// The programs tell the two apart without any setting: a copy is installed
// when its directory is the install's program directory under some root
// ("/" for the system, a scratch directory for a staged install) and that
// root holds the install's marker file, which only an install puts there.
// The state directory is then taken under the same root, so a staged
// install (DESTDIR, an unpacked package) never reaches into the system's.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vireo {

// Absolute paths of an install, as configured at build time.
struct InstallLayout {
  std::string bindir;    // where the programs go, e.g. "/usr/bin"
  std::string marker;    // the marker file, e.g. "/usr/share/vireo/installed"
  std::string stateDir;  // the per-machine state, e.g. "/var/lib/vireo"
};

// The layout this build installs with.
const InstallLayout& BuiltInstallLayout();

// Whether anything exists at a path (the file system, injected).
using PathExists = std::function<bool(const std::string& path)>;

// The directory for per-machine files of the program whose directory is
// `programDir`: `layout.stateDir` under the root the program is installed
// under, or `programDir` itself for a copy run from its own folder. "" when
// `programDir` is "".
std::string MachineStateDirFor(std::string_view programDir, const InstallLayout& layout,
                               const PathExists& exists);

}  // namespace vireo
