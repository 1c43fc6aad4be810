#include "platform/linux/device_watcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/virtual_message_loop.h"

namespace vireo::platform {
namespace {

namespace fs = std::filesystem;
using Notices = std::vector<std::string>;

// The program says which entries are devices; here, names that begin with
// "vireo" and end in a digit (the temporary names links are made under, and
// strays, do not).
bool IsPortLike(std::string_view name) {
  return name.rfind("vireo", 0) == 0 && !name.empty() && name.back() >= '0' && name.back() <= '9';
}

// Writes down each device notice as "+name" (arrival) or "-name" (removal).
class NoticeWindow : public MessageWindow {
 public:
  using MessageWindow::MessageWindow;
  Notices notices;

 protected:
  std::intptr_t OnMessage(Message& m) override {
    if (m.id != WM_DEVICECHANGE) return 0;
    const auto& name = std::any_cast<std::string&>(m.payload);
    if (m.wParam == DBT_DEVICEARRIVAL) notices.push_back("+" + name);
    if (m.wParam == DBT_DEVICEREMOVECOMPLETE) notices.push_back("-" + name);
    return 0;
  }
};

class DeviceWatcherTest : public ::testing::Test {
 protected:
  DeviceWatcherTest() {
    std::string pattern = (fs::temp_directory_path() / "vireo-watch-XXXXXX").string();
    if (mkdtemp(pattern.data())) root = pattern;
    map = root / "map";
  }
  ~DeviceWatcherTest() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Pumps until `count` notices have come (bounded) and returns them all.
  Notices Await(std::size_t count) {
    loop.PumpUntil([&] { return window.notices.size() >= count; });
    return window.notices;
  }
  static void Link(const fs::path& at) { fs::create_symlink("/dev/null", at); }

  fs::path root;
  fs::path map;
  VirtualMessageLoop loop;
  NoticeWindow window{loop};
};

TEST_F(DeviceWatcherTest, EntriesComingAndGoingAreArrivalsAndRemovals) {
  fs::create_directory(map);
  fs::create_directory(root / "elsewhere");
  Link(map / "vireomdm0");  // there before the watcher: not reported
  DeviceWatcher watcher(loop, window.handle(), map.string(), IsPortLike);
  ASSERT_TRUE(watcher.watching());

  // A link made under a temporary name and renamed into place, as the
  // simulator and udev do, and a stray file: only the card's entry counts.
  Link(map / ".vireodiag0.tmp42");
  std::ofstream(map / "notes.txt") << "x";
  fs::rename(map / ".vireodiag0.tmp42", map / "vireodiag0");
  EXPECT_EQ(Await(1), (Notices{"+vireodiag0"}));
  fs::remove(map / "notes.txt");
  fs::remove(map / "vireodiag0");
  fs::remove(map / "vireomdm0");
  Link(root / "elsewhere" / "vireodiag3");
  fs::rename(root / "elsewhere" / "vireodiag3", map / "vireodiag3");
  fs::rename(map / "vireodiag3", root / "elsewhere" / "vireodiag3");
  EXPECT_EQ(Await(5),
            (Notices{"+vireodiag0", "-vireodiag0", "-vireomdm0", "+vireodiag3", "-vireodiag3"}));
}

// udev makes the directory with the card's first link and removes it with
// the last; the watcher follows the directory through that.
TEST_F(DeviceWatcherTest, DirectoryThatComesAndGoes) {
  DeviceWatcher watcher(loop, window.handle(), map.string(), IsPortLike);
  fs::create_directory(map);
  Link(map / "vireodiag0");
  EXPECT_EQ(Await(1), (Notices{"+vireodiag0"}));

  fs::remove_all(map);
  EXPECT_EQ(Await(2), (Notices{"+vireodiag0", "-vireodiag0"}));

  fs::create_directory(map);
  Link(map / "vireomdm1");
  EXPECT_EQ(Await(3), (Notices{"+vireodiag0", "-vireodiag0", "+vireomdm1"}));

  // Moved away whole: what it held is gone from the map.
  fs::rename(map, root / "old");
  EXPECT_EQ(Await(4), (Notices{"+vireodiag0", "-vireodiag0", "+vireomdm1", "-vireomdm1"}));
  fs::create_directory(map);
  Link(map / "vireodiag2");
  EXPECT_EQ(Await(5),
            (Notices{"+vireodiag0", "-vireodiag0", "+vireomdm1", "-vireomdm1", "+vireodiag2"}));
}

TEST_F(DeviceWatcherTest, DirectoryWhoseParentIsMissingIsFoundByLooking) {
  const fs::path deep = root / "a" / "b";
  DeviceWatcher watcher(loop, window.handle(), deep.string(), IsPortLike, /*recheckMs=*/20);
  fs::create_directories(deep);
  Link(deep / "vireodiag0");
  EXPECT_EQ(Await(1), (Notices{"+vireodiag0"}));
}

}  // namespace
}  // namespace vireo::platform
