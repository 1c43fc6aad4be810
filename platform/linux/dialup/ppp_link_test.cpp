#include "platform/linux/dialup/ppp_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/testing/test_temp_dir.h"

namespace vireo::platform::dialup {
namespace {

using namespace std::chrono_literals;

// The daemon's password pipe is filled before the daemon runs, so nothing
// reads it yet: a password it cannot hold must fail the start, not block the
// dial's thread for good. One that fits reaches the daemon whole.
TEST(PppDaemon, ThePasswordPipeNeverBlocksTheDial) {
  test_support::TempDir dir;
  const int line = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(line, 0);

  auto huge = std::async(std::launch::async, [&] {
    return PppDaemon::Start({"/bin/true"}, line, 3, std::string(1 << 20, 'p')) == nullptr;
  });
  ASSERT_EQ(huge.wait_for(10s), std::future_status::ready) << "the start blocked";
  EXPECT_TRUE(huge.get());

  const std::string out = dir / "received";
  auto daemon = PppDaemon::Start({"/bin/sh", "-c", "cat <&3 > '" + out + "'"}, line, 3,
                                 std::string(256, 's'));
  ASSERT_NE(daemon, nullptr);
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!daemon->Exited() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(daemon->Exited());
  EXPECT_EQ(test_support::ReadFile(out), std::string(256, 's'));
  ::close(line);
}

}  // namespace
}  // namespace vireo::platform::dialup
