#include "common/install_layout.h"

namespace vireo {

const InstallLayout& BuiltInstallLayout() {
  // Filled in by the build from its install directories.
  static const InstallLayout layout{VIREO_INSTALL_BINDIR, VIREO_INSTALL_MARKER,
                                    VIREO_INSTALL_STATEDIR};
  return layout;
}

std::string MachineStateDirFor(std::string_view programDir, const InstallLayout& layout,
                               const PathExists& exists) {
  const std::string_view bindir = layout.bindir;
  // The suffix starts with '/', so it matches whole path components only
  // ("/opt/xusr/bin" is not under a root holding "/usr/bin").
  if (!bindir.empty() && bindir.front() == '/' && programDir.size() >= bindir.size() &&
      programDir.substr(programDir.size() - bindir.size()) == bindir) {
    const std::string root(programDir.substr(0, programDir.size() - bindir.size()));
    if (exists(root + layout.marker)) return root + layout.stateDir;
  }
  return std::string(programDir);
}

}  // namespace vireo
