/*
 * Tests HistoryLog against the real POSIX file system in a fresh temporary folder, with a clock
 * the test sets and the time zone fixed to JST-9. FaultyFileSystem can make an append, a removal
 * or the read of one path fail, and RecordingMessageBox keeps every box shown. Each test writes
 * through AppendHistoryRecord or plants files with set modification times, then checks the exact
 * file bytes, the recorded times, the scanned table or the loaded records, and which boxes
 * appeared.
 */
#include "utility/history/history_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/language.h"
#include "platform/testing/recording_message_box.h"
#include "common/text_table.h"
#include "platform/local_time.h"
#include "platform/linux/posix_file_system.h"

namespace vireo {
namespace {

namespace fs = std::filesystem;
using platform::WallTime;

// Passed as the owner on every call; ExpectOneBox checks that the box carries it.
constexpr WindowId kOwner = 0x1234;

// The real file system, with failures to order.
class FaultyFileSystem : public platform::PosixFileSystem {
 public:
  // Each flag short-circuits its override before the real call, so a failed append or removal
  // leaves the file as it was.
  bool failAppend = false;
  bool failRemove = false;
  std::string unreadable;  // a path whose reads fail

  std::optional<std::string> ReadWholeFile(const std::string& path) override {
    if (path == unreadable) return std::nullopt;
    return PosixFileSystem::ReadWholeFile(path);
  }
  bool Remove(const std::string& path) override {
    return !failRemove && PosixFileSystem::Remove(path);
  }
  bool AppendAndSync(const std::string& path, std::string_view bytes,
                     std::optional<WallTime> modified) override {
    return !failAppend && PosixFileSystem::AppendAndSync(path, bytes, modified);
  }
};

// The fields are read as local time in the zone SetUp sets, so At(2026, 3, 15, 10, 30, 5) is
// 01:30:05 UTC.
WallTime At(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
  return *platform::FromLocal({y, mo, d, h, mi, s});
}

// What a month file starts with when the writer creates it or finds it empty.
const std::string kHeader = std::string(kHistoryHeader) + "\r\n";

class HistoryLogTest : public ::testing::Test {
 public:
  // TZ is saved for TearDown to restore. In POSIX notation "JST-9" is nine hours ahead of UTC, and
  // tzset makes the C library pick up the change.
  void SetUp() override {
    // Local time nine hours ahead of UTC, so a UTC slip shows.
    const char* tz = getenv("TZ");
    if (tz != nullptr) savedTz_ = tz;
    setenv("TZ", "JST-9", 1);
    tzset();
    SetLanguage(kLanguageEnglish);
    now_ = At(2026, 3, 15, 10, 30, 5);

    // mkdtemp overwrites the X's in place, so pattern then holds the created folder's name.
    char pattern[] = "/tmp/vireo-history-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The log folder does not exist until an append or WriteFile creates it.
    folder_ = root_ + "/data" + std::string(kLogFolderSuffix);
  }
  void TearDown() override {
    fs::remove_all(root_);
    if (savedTz_) {
      setenv("TZ", savedTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // A new HistoryLog for each use. The clock reads now_ when it is called, so a test can move time
  // between calls, and a changed folder_ applies from the next Log() on.
  HistoryLog Log() {
    return HistoryLog(
        files_, boxes_, [this] { return now_; }, folder_);
  }

  // Bytes sent 1 and received 2, hence the ",1,2" ending every expected record.
  void Append(const std::string& profile, std::uint32_t seconds = 60,
              const std::string& connectTime = "00:01:00") {
    Log().AppendHistoryRecord(kOwner, profile, seconds, connectTime, 1, 2, true);
  }

  std::string Path(int month) const { return folder_ + "/" + HistoryFileName(month); }

  std::string Contents(const std::string& path) {
    return files_.ReadWholeFile(path).value_or("<missing>");
  }

  // The recorded time becomes the file's modification time, which the writer and reader take as
  // its year and month; this lets a test plant files from other months and years.
  void WriteFile(const std::string& name, const std::string& text, WallTime recorded) {
    files_.CreateDirectories(folder_);
    ASSERT_TRUE(files_.AppendAndSync(folder_ + "/" + name, text, recorded));
  }

  // The profiles are copied out because the records view texts owned by the LoadedHistory, which
  // is destroyed on return.
  std::vector<std::string> LoadedProfiles() {
    std::vector<std::string> profiles;
    const LoadedHistory history = Log().LoadHistory(kOwner);
    for (const auto& r : history.records) profiles.push_back(std::string(r.profile));
    return profiles;
  }

  // ASSERT rather than EXPECT on the count, so the reads of calls[0] below never run on an empty
  // list.
  void ExpectOneBox(int textKey) {
    ASSERT_EQ(boxes_.calls.size(), 1u);
    EXPECT_EQ(boxes_.calls[0].owner, kOwner);
    EXPECT_EQ(boxes_.calls[0].text, LookupText(textKey));
    EXPECT_EQ(boxes_.calls[0].caption, LookupText(0));
    EXPECT_EQ(boxes_.calls[0].style, MB_OK | MB_ICONERROR);
  }

  std::optional<std::string> savedTz_;
  std::string root_;
  std::string folder_;
  WallTime now_;
  FaultyFileSystem files_;
  RecordingMessageBox boxes_;
};

TEST_F(HistoryLogTest, FirstRecordMakesTheFolderAndTheMonthFile) {
  // 1805 seconds before 10:30:05 gives the start time 10:00:00.
  Log().AppendHistoryRecord(kOwner, "Lumo.NET", 1805, "00:30:05", 4096, 65536, true);
  EXPECT_EQ(Contents(Path(3)),
            kHeader + "Lumo.NET,2026/03/15 10:00:00,2026/03/15 10:30:05,00:30:05,4096,65536\r\n");
  EXPECT_EQ(files_.Stat(Path(3))->modified, now_);
  EXPECT_TRUE(boxes_.calls.empty());

  Append("second");
  EXPECT_EQ(LoadedProfiles(), (std::vector<std::string>{"Lumo.NET", "second"}));
}

TEST_F(HistoryLogTest, TheEndTimeChoosesTheMonth) {
  now_ = At(2026, 2, 1, 0, 10, 0);
  // 1200 seconds before 00:10:00 on 1 February starts at 23:50 on 31 January, yet the record goes
  // to February's file.
  Append("over midnight", 1200, "00:20:00");
  EXPECT_EQ(Contents(Path(2)), kHeader +
                                   "over midnight,2026/01/31 23:50:00,2026/02/01 00:10:00,"
                                   "00:20:00,1,2\r\n");
  EXPECT_FALSE(files_.Stat(Path(1)));
}

TEST_F(HistoryLogTest, EveryNameTheEditorAcceptsLoadsBack) {
  std::string japanese100, japanese256;
  // Names of 100 and 256 multibyte characters, along with commas and backslashes, must come back
  // unchanged.
  for (int i = 0; i < 100; ++i) japanese100 += "接";
  for (int i = 0; i < 256; ++i) japanese256 += "続";
  const std::vector<std::string> names = {"Lumo.NET",
                                          "a,b\\c",
                                          "two\\\\in a row",
                                          "\\,",
                                          ",",
                                          "",
                                          "trailing\\",
                                          japanese100,
                                          japanese256,
                                          std::string(256, ','),
                                          std::string(256, 'a')};
  for (const auto& name : names) Append(name);
  EXPECT_TRUE(boxes_.calls.empty());
  EXPECT_EQ(LoadedProfiles(), names);
}

TEST_F(HistoryLogTest, AnEmptyConnectTimeIsWrittenAsZero) {
  // A connection that ended before any statistics reading.
  Log().AppendHistoryRecord(kOwner, "", 0, "", 0, 0, true);
  Append("later");
  EXPECT_EQ(Contents(Path(3)),
            kHeader +
                ",2026/03/15 10:30:05,2026/03/15 10:30:05,00:00:00,0,0\r\n"
                "later,2026/03/15 10:29:05,2026/03/15 10:30:05,00:01:00,1,2\r\n");
  const LoadedHistory loaded = Log().LoadHistory(kOwner);
  ASSERT_EQ(loaded.records.size(), 2u);
  EXPECT_EQ(loaded.records[0].connectTime, "00:00:00");
}

TEST_F(HistoryLogTest, AMonthFileHoldsOneYear) {
  now_ = At(2026, 3, 10);
  Append("march 2026 a");
  now_ = At(2026, 3, 31, 23, 59, 59);
  Append("march 2026 b");
  EXPECT_EQ(LoadedProfiles(), (std::vector<std::string>{"march 2026 a", "march 2026 b"}));

  // The March file was last written in 2026, so in 2027 it is deleted and started again with a
  // header. A start 60 seconds before midnight falls on 28 February.
  now_ = At(2027, 3, 1, 0, 0, 0);
  Append("march 2027");
  EXPECT_EQ(Contents(Path(3)), kHeader +
                                   "march 2027,2027/02/28 23:59:00,2027/03/01 00:00:00,"
                                   "00:01:00,1,2\r\n");
  EXPECT_EQ(files_.Stat(Path(3))->modified, now_);
}

TEST_F(HistoryLogTest, WithoutAConnectionOnlyTheHeaderIsWritten) {
  // The profile and counts are ignored when no connection is present.
  Log().AppendHistoryRecord(kOwner, "x", 60, "00:01:00", 1, 2, false);
  EXPECT_EQ(Contents(Path(3)), kHeader);
  EXPECT_TRUE(boxes_.calls.empty());
}

TEST_F(HistoryLogTest, SaveFailuresShowTheBoxAndKeepTheFile) {
  struct Case {
    std::string what;
    std::function<void(HistoryLogTest&)> arrange;
    std::string profile;
  };
  const std::vector<Case> cases = {
      {"the append fails", [](HistoryLogTest& t) { t.files_.failAppend = true; }, "x"},
      {"last year's file cannot be deleted",
       [](HistoryLogTest& t) {
         t.files_.failRemove = true;
         t.now_ = At(2027, 3, 15);
       },
       "x"},
      {"the folder path is too long",
       [](HistoryLogTest& t) { t.folder_ = t.root_ + "/" + std::string(260, 'd'); }, "x"},
      // Records the reader would refuse are not written: they would hide the month.
      {"a line feed in the name", [](HistoryLogTest&) {}, "a\nb"},
      {"a name of 257 characters", [](HistoryLogTest&) {}, std::string(257, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    // A fresh file system clears the failure flags of the previous case.
    files_ = FaultyFileSystem();
    now_ = At(2026, 3, 15);
    Append("kept");
    const std::string before = Contents(Path(3));
    // One case changes folder_, so the original is kept for the check and restored at the end of
    // the loop.
    const std::string folder = folder_;
    boxes_.calls.clear();

    c.arrange(*this);
    Append(c.profile);
    ExpectOneBox(89);
    EXPECT_EQ(Contents(folder + "/" + HistoryFileName(3)), before);
    folder_ = folder;
  }
}

TEST_F(HistoryLogTest, AShortWriteLeavesTheMonthReadable) {
  Append("before");
  const std::string before = Contents(Path(3));
  // Let the file grow by 10 bytes only: the record is cut short.
  struct rlimit saved;
  // RLIMIT_FSIZE caps the file 10 bytes past its current size. SIGXFSZ is ignored so that the
  // oversized write fails with an error instead of ending the process.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = before.size() + 10;
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Append("cut short");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  ExpectOneBox(89);
  // The cut record must not stay in the file, or the next load would refuse the whole month.
  EXPECT_EQ(Contents(Path(3)), before);
  Append("after");
  EXPECT_EQ(LoadedProfiles(), (std::vector<std::string>{"before", "after"}));
}

TEST_F(HistoryLogTest, TwelveMonthFilesTakeTheTableAndOthersWait) {
  // With now in March 2026, months 1 to 3 are this year's and the rest last year's, each recorded
  // on the 20th of its month.
  now_ = At(2026, 3, 15);
  for (int month = 1; month <= 12; ++month) {
    const int year = month <= 3 ? 2026 : 2025;
    char line[80];
    snprintf(line, sizeof line,
             "m%02d,%04d/%02d/10 10:00:00,%04d/%02d/10 11:00:00,01:00:00,1,2\r\n", month, year,
             month, year, month);
    WriteFile(HistoryFileName(month), kHeader + line, At(year, month, 20));
  }
  // Listed after the twelve, so ignored, though its time is the newest.
  WriteFile("connect_log_old.txt",
            kHeader + "old,2026/03/14 10:00:00,2026/03/14 11:00:00,1:0,1,2\r\n", At(2026, 3, 14));
  WriteFile("other.txt", kHeader, At(2026, 3, 14));

  const HistoryFileTable table = Log().ScanLogFolder(kOwner);
  // Entries 0 to 2 are March, February and January by name. The rest sort by creationMonth
  // descending: 202512, 202511 and so on down to 202504.
  const int order[12] = {3, 2, 1, 12, 11, 10, 9, 8, 7, 6, 5, 4};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const int year = order[i] <= 3 ? 2026 : 2025;
    EXPECT_EQ(table.entries[i].path, Path(order[i]));
    EXPECT_EQ(table.entries[i].recordCount, 1u);
    EXPECT_EQ(table.entries[i].creationMonth, year * 100 + order[i]);
  }
  EXPECT_EQ(table.total, 12u);

  const std::vector<std::string> expected = {"m03", "m02", "m01", "m12", "m11", "m10",
                                             "m09", "m08", "m07", "m06", "m05", "m04"};
  EXPECT_EQ(LoadedProfiles(), expected);
  EXPECT_TRUE(boxes_.calls.empty());
}

TEST_F(HistoryLogTest, OnlyTheLastYearLoads) {
  // The cutoff is one year before now by start time. A start of 2025/03/15 10:00:00 is kept, while
  // 09:59:59 is dropped even though both records end at the same time.
  now_ = At(2026, 3, 15, 10, 0, 0);
  WriteFile(HistoryFileName(3),
            kHeader + "a year,2025/03/15 10:00:00,2025/03/15 11:00:00,01:00:00,1,2\r\n" +
                "a year and a second,2025/03/15 09:59:59,2025/03/15 11:00:00,01:00:00,1,2\r\n",
            now_);
  EXPECT_EQ(LoadedProfiles(), (std::vector<std::string>{"a year"}));
}

TEST_F(HistoryLogTest, LoadFailures) {
  now_ = At(2026, 3, 15);
  const std::string good = "ok,2026/03/01 10:00:00,2026/03/01 11:00:00,01:00:00,1,2\r\n";
  const std::string fiveFields = "bad,2026/02/01 10:00:00,2026/02/01 11:00:00,01:00:00,1\r\n";

  // No folder: nothing, silently.
  EXPECT_TRUE(LoadedProfiles().empty());
  EXPECT_TRUE(boxes_.calls.empty());

  // A malformed record hides its own file only, silently.
  WriteFile(HistoryFileName(3), kHeader + good, now_);
  WriteFile(HistoryFileName(2), kHeader + good + fiveFields, now_);
  EXPECT_EQ(LoadedProfiles(), (std::vector<std::string>{"ok"}));
  EXPECT_TRUE(boxes_.calls.empty());

  // A file that cannot be read while counting: one box, the others load.
  fs::create_directory(Path(5));
  EXPECT_EQ(LoadedProfiles(), (std::vector<std::string>{"ok"}));
  ExpectOneBox(93);

  // A file that cannot be read: one box, that file counts nothing.
  boxes_.calls.clear();
  fs::remove(Path(5));
  // This month's file cannot be read and February's holds a five-field record, so nothing loads.
  files_.unreadable = Path(3);
  EXPECT_TRUE(LoadedProfiles().empty());
  ExpectOneBox(93);

  // A folder path of 260 characters: one box, nothing loaded.
  boxes_.calls.clear();
  files_.unreadable.clear();
  // The padding makes the path exactly 260 ASCII characters. Because the limit check is "at least
  // kMaxLogFolderUnits", the path is refused.
  folder_ = root_ + std::string(260 - root_.size(), 'd');
  EXPECT_TRUE(LoadedProfiles().empty());
  ExpectOneBox(93);
}

TEST_F(HistoryLogTest, MonthsOfTheLoad) {
  struct Case {
    int month, last, beforeLast;
  };
  // MonthBefore wraps the year: for January, (1 + 12 - 1 - 1) % 12 + 1 gives 12, and going back
  // two months gives 11.
  for (const Case& c : {Case{1, 12, 11}, Case{2, 1, 12}, Case{3, 2, 1}, Case{12, 11, 10}}) {
    now_ = At(2026, c.month, 1, 0, 0, 0);
    const LoadedHistory h = Log().LoadHistory(kOwner);
    EXPECT_EQ(h.currentYear, 2026);
    EXPECT_EQ(h.thisMonth, c.month);
    EXPECT_EQ(h.lastMonth, c.last);
    EXPECT_EQ(h.monthBeforeLast, c.beforeLast);
  }
}

}  // namespace
}  // namespace vireo
