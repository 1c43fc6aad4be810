// A disk that runs out of room (ENOSPC, or EDQUOT for a used-up quota) under
// the history, the settings hive and the phonebook, through the product's page
// models and the real files.
//
// Each case first saves with room to spare to learn how many bytes the save
// writes, then repeats it from the same old files with room for fewer bytes:
// none, one, and points up to one byte short. Every time, the message is the
// one the user is shown for that failure, each file is whole (its old
// contents or the contents a successful save gives, never a part), and no
// temporary is left behind.
#include <errno.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/message_box.h"
#include "common/settings.h"
#include "common/user_list.h"
#include "platform/linux/atomic_file.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/disk_space.h"
#include "platform/linux/file_registry.h"
#include "platform/linux/posix_file_system.h"
#include "platform/testing/device_list.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "utility/history/history_log.h"
#include "utility/pages/tool_page_model.h"
#include "utility/profiles/profile_editor_model.h"
#include "utility/profiles/setting_page_model.h"

namespace vireo::faults {
namespace {

using platform::DirectoryOf;
using platform::DiskSpaceLimit;
using platform::test_support::ReadFile;
using platform::test_support::TempDir;
using namespace platform::dialup;

constexpr char kAppTitle[] = "Vireo Utility";

// Every file below `dir` with its contents; "" for a directory.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = std::filesystem::relative(e.path(), dir);
    files[rel] = e.is_regular_file() ? ReadFile(e.path()) : "";
  }
  return files;
}

// Each file of `now` holds what it held `before` or what it holds after a
// save with room to spare; a file is there only when it is in either. Files
// that one save rewrites several times are in `rewritten` (their case checks
// them).
void ExpectEachFileWhole(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& now,
                         const std::map<std::string, std::string>& saved,
                         const std::set<std::string>& rewritten) {
  for (const auto& [name, contents] : now) {
    if (rewritten.count(name)) continue;
    const auto old = before.find(name);
    const auto full = saved.find(name);
    const bool asBefore = old != before.end() && old->second == contents;
    const bool asSaved = full != saved.end() && full->second == contents;
    EXPECT_TRUE(asBefore || asSaved) << name << " is neither its old nor its new self:\n"
                                     << contents;
  }
}

// Room for none of the bytes, one, points through the rest, one short.
std::vector<std::uint64_t> RoomsShortOf(std::uint64_t total) {
  std::set<std::uint64_t> rooms = {0, 1, total - 1};
  for (int k = 1; k < 12; ++k) rooms.insert(total * k / 12);
  rooms.erase(total);
  return {rooms.begin(), rooms.end()};
}

// ENOSPC for most rooms, EDQUOT for every third.
int ErrorFor(std::size_t i) { return i % 3 == 2 ? EDQUOT : ENOSPC; }

// Runs `world`'s save with room to spare, then with each room short of it.
// `Make` builds a fresh world holding the old files.
template <typename World>
void Sweep(const std::function<std::unique_ptr<World>()>& make,
           const std::function<void(World&, std::uint64_t room, std::size_t index,
                                    const std::map<std::string, std::string>& saved)>& check) {
  std::uint64_t total = 0;
  std::map<std::string, std::string> saved;
  {
    std::unique_ptr<World> world = make();
    {
      DiskSpaceLimit roomy(1 << 30, ENOSPC);
      world->Save();
      total = roomy.Used();
    }
    saved = Snapshot(world->dir.path());
  }
  ASSERT_GT(total, 0u);
  const std::vector<std::uint64_t> rooms = RoomsShortOf(total);
  for (std::size_t i = 0; i < rooms.size(); ++i) {
    SCOPED_TRACE("room for " + std::to_string(rooms[i]) + " of " + std::to_string(total) +
                 " bytes, " + (ErrorFor(i) == EDQUOT ? "EDQUOT" : "ENOSPC"));
    std::unique_ptr<World> world = make();
    {
      DiskSpaceLimit full(rooms[i], ErrorFor(i));
      world->Save();
    }
    check(*world, rooms[i], i, saved);
    ExpectEachFileWhole(world->before, Snapshot(world->dir.path()), saved, world->rewritten);
  }
}

// The error boxes shown, each with the application's title as caption.
std::vector<std::string> Errors(const RecordingMessageBox& boxes) {
  std::vector<std::string> texts;
  for (const auto& call : boxes.calls) {
    if ((call.style & MB_ICONMASK) != MB_ICONERROR) continue;
    EXPECT_EQ(call.caption, kAppTitle);
    texts.push_back(call.text);
  }
  return texts;
}

class FullDiskTest : public ::testing::Test {
 protected:
  FullDiskTest() { SetLanguage(kLanguageEnglish); }
  ~FullDiskTest() override { SetLanguage(kLanguageJapanese); }
};

// --- History -----------------------------------------------------------------

struct HistoryWorld {
  // Every world of a sweep ends its connections at the same second, so that
  // their records read alike.
  explicit HistoryWorld(platform::WallTime now) : now(now) {
    log.AppendHistoryRecord(1, "Work", 60, "00:01:00", 100, 200, true);
    log.AppendHistoryRecord(1, "Home", 120, "00:02:00", 300, 400, true);
    before = Snapshot(dir.path());
  }
  // A connection ends.
  void Save() { log.AppendHistoryRecord(1, "New,one", 90, "00:01:30", 4096, 65536, true); }
  std::size_t Loaded() {
    RecordingMessageBox loadBoxes;
    HistoryLog reader(
        disk, loadBoxes, [this] { return now; }, dir.path());
    const std::size_t n = reader.LoadHistory(1).records.size();
    EXPECT_TRUE(loadBoxes.calls.empty());
    return n;
  }

  TempDir dir;
  platform::PosixFileSystem disk;
  RecordingMessageBox boxes;
  const platform::WallTime now;
  HistoryLog log{disk, boxes, [this] { return now; }, dir.path()};
  std::map<std::string, std::string> before;
  std::set<std::string> rewritten;
};

TEST_F(FullDiskTest, HistoryRecordThatDoesNotFitShowsTheSaveFailureAndKeepsTheFile) {
  const platform::WallTime now =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  Sweep<HistoryWorld>([now] { return std::make_unique<HistoryWorld>(now); },
                      [](HistoryWorld& world, std::uint64_t, std::size_t,
                         const std::map<std::string, std::string>&) {
                        EXPECT_EQ(Errors(world.boxes),
                                  std::vector<std::string>{"Save history failure."});
                        EXPECT_EQ(Snapshot(world.dir.path()), world.before);
                        EXPECT_EQ(world.Loaded(), 2u);
                        // Room again: the next connection is recorded after the old ones.
                        world.boxes.calls.clear();
                        world.Save();
                        EXPECT_TRUE(world.boxes.calls.empty());
                        EXPECT_EQ(world.Loaded(), 3u);
                      });
}

// --- Settings hive (Tool page) -------------------------------------------------

class ToolControlsOnPaper : public pages::ToolControls {
 public:
  bool IsChecked(int id) const override { return checked.count(id) && checked.at(id); }
  void SetChecked(int id, bool on) override { checked[id] = on; }
  void SetText(int, const std::string&) override {}
  void SetModified(bool) override {}
  void Pick(int on, int off) {
    checked[on] = true;
    checked[off] = false;
  }
  std::map<int, bool> checked;
};

class QuietHost : public pages::ToolSettingsHost {
 public:
  void ShowStatusInLanguage(int) override {}
  void SetTitleAndTip(const std::string&) override {}
  void ClearLedSent() override {}
  void SetPageTitle(int, const std::string&) override {}
};

struct ToolWorld {
  ToolWorld() {
    registry.CreateKey(kSettingsKey);
    // Stored before: Japanese, auto-start on, not minimised, LED on.
    Choose(pages::kJapaneseRadio, pages::kEnglishRadio, pages::kAutoRunOn, pages::kAutoRunOff,
           pages::kMinStartOff, pages::kMinStartOn, pages::kLedOn, pages::kLedOff);
    before = Snapshot(dir.path());
  }
  // The user picks English, no auto-start, minimised start and LED off, and
  // presses Apply.
  void Save() {
    Choose(pages::kEnglishRadio, pages::kJapaneseRadio, pages::kAutoRunOff, pages::kAutoRunOn,
           pages::kMinStartOn, pages::kMinStartOff, pages::kLedOff, pages::kLedOn);
  }
  void Choose(int a, int notA, int b, int notB, int c, int notC, int d, int notD) {
    controls.Pick(a, notA);
    controls.Pick(b, notB);
    controls.Pick(c, notC);
    controls.Pick(d, notD);
    page.ApplyToolSettings(controls, host, "");
  }
  std::vector<std::optional<uint32_t>> Stored() {
    std::vector<std::optional<uint32_t>> values;
    for (std::string_view name : pages::kToolValueNames) {
      values.push_back(ReadFlagDword(registry, kSettingsKey, name));
    }
    return values;
  }

  TempDir dir;
  platform::FileRegistry registry{dir / "vireo/registry.ini",
                                  {dir / "autostart", std::string(kRunValueName),
                                   std::string(kAutostartEntryFileName), kAppTitle}};
  pages::ToolPageModel page{registry, "/opt/vireo/bin/VireoUtility"};
  ToolControlsOnPaper controls;
  QuietHost host;
  std::map<std::string, std::string> before;
  // One write for each value.
  std::set<std::string> rewritten = {"vireo/registry.ini"};
};

TEST_F(FullDiskTest, ToolSettingsThatDoNotFitStopAtTheFirstFailedValueSilently) {
  using Values = std::vector<std::optional<uint32_t>>;
  const Values oldValues = {1, 1, 0, 1};
  const Values newValues = {2, 0, 1, 0};
  Sweep<ToolWorld>(
      [] { return std::make_unique<ToolWorld>(); },
      [&](ToolWorld& world, std::uint64_t, std::size_t, const std::map<std::string, std::string>&) {
        // The hive parses whole and holds the new values up to the first
        // that did not fit, the old ones after it.
        const std::string hive = ReadFile(world.registry.FilePath());
        platform::RegistryTree tree;
        platform::ParseHive(hive, tree);
        EXPECT_EQ(platform::FormatHive(tree), hive);
        const Values stored = world.Stored();
        std::size_t written = 0;
        while (written < 4 && stored[written] == newValues[written]) ++written;
        for (std::size_t i = written; i < 4; ++i) EXPECT_EQ(stored[i], oldValues[i]) << i;
        // The Run value follows only once all four are stored, and then its
        // autostart entry goes whether or not the value's own write fits.
        if (written < 4) {
          EXPECT_TRUE(world.registry.ReadValue(platform::kRunKey, kRunValueName));
          EXPECT_TRUE(std::filesystem::exists(world.registry.AutostartFilePath()));
        } else {
          EXPECT_FALSE(std::filesystem::exists(world.registry.AutostartFilePath()));
        }
        // Cancel shows what the hive holds.
        world.page.RevertToolSettings(world.controls);
        EXPECT_EQ(world.page.settings().language, static_cast<int>(*stored[0]));
        EXPECT_EQ(world.controls.IsChecked(pages::kAutoRunOn), stored[1] == 1u);
      });
}

// --- Phonebook (profile editor, Setting page) ----------------------------------

struct ProfileWorld {
  ProfileWorld() {
    registry.CreateKey(kSettingsKey);
    profiles::ProfileEditorModel editor(store, {}, {});
    editor.Open();
    editor.OnFieldChanged();
    EXPECT_TRUE(editor.OnOk({"Work", "*99#", "me", "secret"}));
    page.OnShown();
    before = Snapshot(dir.path());
  }
  virtual ~ProfileWorld() = default;
  virtual void Save() = 0;
  // The editor opened on `name` ("" for New) and closed with OK and `fields`.
  bool OkInEditor(const std::string& name, const profiles::ProfileFieldTexts& fields) {
    profiles::ProfileRecord opened;
    opened.name = name;
    profiles::ProfileEditorModel editor(store, opened, {});
    editor.Open();
    editor.OnFieldChanged();
    return editor.OnOk(fields);
  }
  // Work as it was saved before the disk filled.
  void ExpectWorkUnchanged() {
    RasDialParams params;
    params.dwSize = kRasDialParamsSize;
    params.szEntryName = "Work";
    ASSERT_EQ(book.GetEntryDialParams("", params), ERROR_SUCCESS);
    EXPECT_EQ(params.szUserName, "me");
    EXPECT_EQ(params.szPassword, "secret");
  }

  TempDir dir;
  DeviceList devices;
  FilePhonebook book{dir / "vireo", devices};
  platform::FileRegistry registry{dir / "vireo/registry.ini", {}};
  RecordingMessageBox boxes;
  profiles::ProfileStore store{book, registry, boxes, book.Path()};
  profiles::SettingPageModel page{store, boxes, [](const profiles::ProfileRecord& r) { return r; }};
  std::map<std::string, std::string> before;
  std::set<std::string> rewritten;
};

struct NewProfileWorld : ProfileWorld {
  void Save() override { closed = OkInEditor("", {"Home", "*99***1#", "you", "pw"}); }
  bool closed = false;
};

struct EditProfileWorld : ProfileWorld {
  void Save() override { closed = OkInEditor("Work", {"Work", "*99***2#", "me2", "secret2"}); }
  bool closed = false;
};

struct RenameProfileWorld : ProfileWorld {
  // The credentials go under the new name before the entry does, and from
  // the old one after it.
  RenameProfileWorld() { rewritten = {"vireo/credentials.ini"}; }
  void Save() override { closed = OkInEditor("Work", {"Office", "*99#", "me2", "secret2"}); }
  bool closed = false;
};

struct DeleteProfileWorld : ProfileWorld {
  void Save() override {
    boxes.answers = {IDYES};
    page.OnDelete();
  }
};

TEST_F(FullDiskTest, NewProfileThatDoesNotFitShowsTheSettingFailureAndKeepsTheOthers) {
  Sweep<NewProfileWorld>([] { return std::make_unique<NewProfileWorld>(); },
                         [](NewProfileWorld& world, std::uint64_t, std::size_t,
                            const std::map<std::string, std::string>&) {
                           EXPECT_FALSE(world.closed) << "the editor stays open";
                           EXPECT_EQ(Errors(world.boxes),
                                     std::vector<std::string>{"Profile setting failure."});
                           world.ExpectWorkUnchanged();
                         });
}

TEST_F(FullDiskTest, EditedProfileThatDoesNotFitShowsTheSettingFailure) {
  Sweep<EditProfileWorld>([] { return std::make_unique<EditProfileWorld>(); },
                          [](EditProfileWorld& world, std::uint64_t, std::size_t,
                             const std::map<std::string, std::string>&) {
                            EXPECT_FALSE(world.closed) << "the editor stays open";
                            EXPECT_EQ(Errors(world.boxes),
                                      std::vector<std::string>{"Profile setting failure."});
                          });
}

TEST_F(FullDiskTest, RenameThatDoesNotFitLeavesTheProfileUnderOneNameWithItsOwnCredentials) {
  Sweep<RenameProfileWorld>(
      [] { return std::make_unique<RenameProfileWorld>(); },
      [](RenameProfileWorld& world, std::uint64_t, std::size_t,
         const std::map<std::string, std::string>&) {
        EXPECT_FALSE(world.closed) << "the editor stays open";
        EXPECT_EQ(Errors(world.boxes), std::vector<std::string>{"Profile setting failure."});
        const std::optional<std::vector<std::string>> names = world.store.EnumProfiles();
        ASSERT_TRUE(names);
        ASSERT_EQ(names->size(), 1u);
        RasDialParams params;
        params.dwSize = kRasDialParamsSize;
        params.szEntryName = names->front();
        ASSERT_EQ(world.book.GetEntryDialParams("", params), ERROR_SUCCESS);
        using Credentials = std::pair<std::string, std::string>;
        const Credentials credentials = {params.szUserName, params.szPassword};
        const bool own = credentials == Credentials("me", "secret") ||
                         credentials == Credentials("me2", "secret2");
        EXPECT_TRUE(own) << params.szEntryName << ": " << params.szUserName << "/"
                         << params.szPassword;
      });
}

TEST_F(FullDiskTest, DeletionThatDoesNotFitShowsTheDeletionFailureAndKeepsTheProfile) {
  Sweep<DeleteProfileWorld>([] { return std::make_unique<DeleteProfileWorld>(); },
                            [](DeleteProfileWorld& world, std::uint64_t, std::size_t,
                               const std::map<std::string, std::string>& saved) {
                              // The failure unless the phonebook itself was written (what
                              // follows it, the credentials' clean-up and the default's name,
                              // fails silently).
                              const bool phonebookWritten =
                                  ReadFile(world.book.Path()) == saved.at("vireo/phonebook.ini");
                              if (phonebookWritten) {
                                EXPECT_EQ(Errors(world.boxes), std::vector<std::string>{});
                              } else {
                                EXPECT_EQ(Errors(world.boxes),
                                          std::vector<std::string>{"Profile deletion failure."});
                                world.ExpectWorkUnchanged();
                                EXPECT_EQ(world.page.Items(), std::vector<std::string>{"Work"});
                              }
                            });
}

// --- User list beside programs the user may not change -------------------------

// Runs `body` in a child process once `prepare` has set the child up; the
// body's result, or nullopt when the child could not be set up or did not
// end normally.
std::optional<bool> InChild(const std::function<bool()>& prepare,
                            const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(!prepare() ? 77 : body() ? 0 : 1);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) == 77) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

// Runs `body` in a child process as a user who may not write in `dir` (root
// takes nobody's ids first).
std::optional<bool> WithoutWriteAccessTo(const std::string& dir,
                                         const std::function<bool()>& body) {
  if (::chmod(dir.c_str(), 0555) != 0) return std::nullopt;
  return InChild(
      [] {
        return ::geteuid() != 0 ||
               (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
      },
      body);
}

// The kernel's own refusal, where the seam plays no part: a file-size limit
// below what the save writes (EFBIG, with SIGXFSZ ignored) fails the history
// and the settings as a full disk does.
TEST_F(FullDiskTest, KernelFileSizeLimitFailsTheSavesAsAFullDiskDoes) {
  const auto limitFileSize = [](std::uint64_t bytes) {
    return [bytes] {
      const rlimit limit{bytes, bytes};
      return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
  };

  HistoryWorld history(std::chrono::system_clock::now());
  const std::string month = history.before.begin()->first;
  const std::uint64_t size = history.before.begin()->second.size();
  EXPECT_EQ(InChild(limitFileSize(size + 10),
                    [&] {
                      history.Save();
                      return history.boxes.calls.size() == 1 &&
                             history.boxes.calls[0].text == "Save history failure.";
                    }),
            std::optional<bool>(true))
      << "the save failure is shown";
  EXPECT_EQ(Snapshot(history.dir.path()), history.before) << month;

  ToolWorld tool;
  const std::string hive = ReadFile(tool.registry.FilePath());
  EXPECT_EQ(InChild(limitFileSize(hive.size() - 1),
                    [&] {
                      tool.Save();
                      return true;
                    }),
            std::optional<bool>(true));
  EXPECT_EQ(Snapshot(tool.dir.path()), tool.before);
}

// An installer made vireomng.ini writable in a folder the user may not
// write, so it is rewritten in place; a disk without room for the longer
// list leaves the old list whole.
TEST(FullDiskUserList, InPlaceRewriteThatDoesNotFitKeepsTheOldList) {
  const auto make = [](const TempDir& dir) {
    const std::string folder = dir / "bin";
    EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
    platform::IniFile list(UserListPathIn(folder));
    for (const char* user : {"alice", "bob", "carol"}) EXPECT_TRUE(AppendUser(list, user));
    EXPECT_EQ(::chmod(list.Path().c_str(), 0666), 0);
    EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    return list;
  };
  const auto append = [](platform::IniFile list, std::uint64_t room) {
    return [list, room]() mutable {
      DiskSpaceLimit full(room, ENOSPC);
      return AppendUser(list, "dave");
    };
  };

  TempDir roomyDir;
  const platform::IniFile roomy = make(roomyDir);
  const std::string old = ReadFile(roomy.Path());
  const auto inode = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
  };
  const ino_t before = inode(roomy.Path());
  const std::optional<bool> appended =
      WithoutWriteAccessTo(DirectoryOf(roomy.Path()), append(roomy, 1 << 20));
  if (!appended) GTEST_SKIP() << "no user without write access to be had";
  ASSERT_TRUE(*appended);
  const std::string saved = ReadFile(roomy.Path());
  ASSERT_GT(saved.size(), old.size());
  EXPECT_EQ(inode(roomy.Path()), before) << "rewritten in place, not replaced";

  for (std::uint64_t room = 0; room < saved.size() - old.size(); ++room) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    TempDir dir;
    const platform::IniFile list = make(dir);
    EXPECT_EQ(WithoutWriteAccessTo(DirectoryOf(list.Path()), append(list, room)),
              std::optional<bool>(false));
    EXPECT_EQ(ReadFile(list.Path()), old);
    EXPECT_FALSE(IsUserListed(list, "dave"));
    EXPECT_TRUE(IsUserListed(list, "carol"));
  }
}

}  // namespace
}  // namespace vireo::faults
