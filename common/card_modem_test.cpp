/*
 * Checks modem listing against a real temporary device map, and the prefix test's case rule.
 */
#include "common/card_modem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "platform/linux/posix_serial_port.h"
#include "platform/testing/test_temp_dir.h"

namespace vireo {
namespace {

using platform::PosixSerialPorts;
using platform::dialup::DialDevice;
using platform::test_support::TempDir;
using platform::test_support::WriteFile;

TEST(CardModemSourceTest, ListsTheCardWhileTheDeviceMapNamesAModemPort) {
  TempDir map;
  PosixSerialPorts ports(map.path());
  CardModemSource source(ports);
  // An empty map still gives a value, an empty list, which the optional comparison requires.
  EXPECT_EQ(source.ListDevices(), std::vector<DialDevice>{});

  WriteFile(map / "tty-modem", "");
  // A diagnostic entry is not a modem entry, so it adds nothing.
  WriteFile(map / "vireodiag0", "");
  ASSERT_EQ(::symlink((map / "tty-modem").c_str(), (map / "vireomdm3").c_str()), 0);
  // A link to a missing file is not listed, leaving only vireomdm3.
  ASSERT_EQ(::symlink((map / "gone").c_str(), (map / "vireomdm1").c_str()), 0);
  // The port is the entry's path in the map, not the link's target.
  const std::vector<DialDevice> expected = {
      {"modem", "Lumo Vireo Modem (vireomdm3)", map / "vireomdm3"}};
  EXPECT_EQ(source.ListDevices(), expected);
}

TEST(CardDevicePrefixTest, IgnoresLetterCaseOverThePrefixOnly) {
  EXPECT_TRUE(HasCardDevicePrefix("Lumo Vireo Modem"));
  EXPECT_TRUE(HasCardDevicePrefix("LUMO VIREO"));
  EXPECT_TRUE(HasCardDevicePrefix("lumo vireoX"));
  EXPECT_FALSE(HasCardDevicePrefix("Lumo Vire"));
  // Case is ignored only over the prefix's length; a leading space or a hyphen shifts or changes
  // it.
  EXPECT_FALSE(HasCardDevicePrefix(" Lumo Vireo"));
  EXPECT_FALSE(HasCardDevicePrefix("Lumo-Vireo Modem"));
}

}  // namespace
}  // namespace vireo
