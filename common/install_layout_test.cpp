/*
 * Checks, with a faked file system, when a program directory counts as installed and which state
 * directory follows.
 */
#include "common/install_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vireo {
namespace {

TEST(MachineStateDirTest, InstalledCopiesUseTheStateDirUnderTheirRootOthersTheirOwnFolder) {
  const InstallLayout layout{"/usr/bin", "/usr/share/vireo/installed", "/var/lib/vireo"};
  // Markers exist only at the system root and one staged root.
  const std::set<std::string> markers = {"/usr/share/vireo/installed",
                                         "/tmp/stage/usr/share/vireo/installed"};
  // Only exact paths in the set exist, so a marker under another root never matches.
  const auto exists = [&](const std::string& path) { return markers.count(path) > 0; };
  const struct {
    const char* programDir;
    const char* expected;
  } cases[] = {
      {"/usr/bin", "/var/lib/vireo"},                      // the system's install
      {"/tmp/stage/usr/bin", "/tmp/stage/var/lib/vireo"},  // a staged or unpacked install
      {"/home/al/vireo", "/home/al/vireo"},                // a copy run from its own folder
      {"/home/al/usr/bin", "/home/al/usr/bin"},            // the install's shape, no marker
      {"/tmp/stagex/usr/bin", "/tmp/stagex/usr/bin"},      // a marker elsewhere does not count
      {"/tmp/xusr/bin", "/tmp/xusr/bin"},                  // whole components only
      {"/usr/bin/sub", "/usr/bin/sub"},
      {"", ""},
  };
  // "" is shorter than the program directory suffix, so it comes back unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(MachineStateDirFor(c.programDir, layout, exists), c.expected) << c.programDir;
  }
}

// A layout outside /usr behaves alike, root found by stripping the suffix.
TEST(MachineStateDirTest, AnyPrefixWorksTheSameWay) {
  const InstallLayout layout{"/opt/vireo/bin", "/opt/vireo/share/vireo/installed",
                             "/var/opt/vireo/lib/vireo"};
  const auto exists = [](const std::string& path) {
    return path == "/srv/root/opt/vireo/share/vireo/installed";
  };
  // Stripping "/opt/vireo/bin" leaves root "/srv/root", whose marker exists, giving that root plus
  // the state directory.
  EXPECT_EQ(MachineStateDirFor("/srv/root/opt/vireo/bin", layout, exists),
            "/srv/root/var/opt/vireo/lib/vireo");
  // Here the root is "", and the fake holds no marker at the bare layout path, so the folder is
  // kept.
  EXPECT_EQ(MachineStateDirFor("/opt/vireo/bin", layout, exists), "/opt/vireo/bin");
}

}  // namespace
}  // namespace vireo
