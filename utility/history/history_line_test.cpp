/*
 * Tests the history line format from both sides. It covers parsing single record lines against
 * each reader limit, escaping and reading back profile names, building lines and the writer's
 * loadability check, and the one-year cutoff. It also covers counting the lines of a month file,
 * loading the counted records, and CountAndLoadHistoryText agreeing with a count followed by a
 * load. Lines come from Line, which puts fixed stamps, a connect time and two counts around a
 * given name. Texts are copied into mutable strings before parsing, because names are unescaped in
 * place.
 */
#include "utility/history/history_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireo {
namespace {

const std::string kStart = "2026/03/15 10:00:00";
const std::string kEnd = "2026/03/15 10:30:05";

std::string Repeat(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// With the defaults, Line("x") is 61 bytes: "x," is 2, each stamp with its comma is 20,
// "00:30:05," is 9 and "4096,65536" is 10.
std::string Line(const std::string& name, const std::string& connectTime = "00:30:05",
                 const std::string& tail = "4096,65536") {
  return name + "," + kStart + "," + kEnd + "," + connectTime + "," + tail;
}

TEST(ParseHistoryLineTest, ReadsTheFieldsOfARecord) {
  // The escaped name a\,b reads back as a,b. Unescaping moves bytes left within the line, so the
  // profile view must begin at the line's first byte.
  std::string line = Line("a\\,b");
  const auto record = ParseHistoryLine(line);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (HistoryRecord{"a,b", kStart, kEnd, "00:30:05", "4096", "65536"}));
  // Unescaped where it stood, the record viewing the line.
  EXPECT_EQ(record->profile.data(), line.data());
}

TEST(ParseHistoryLineTest, AcceptsOnlyWhatTheReaderAllows) {
  const std::string ja = "日";    // 3 bytes, 1 unit
  const std::string emoji = "😀";  // 4 bytes, 2 units
  struct Case {
    std::string what;
    std::string line;
    bool ok;
  };
  // In "empty connect time skipped", the empty field is passed over, so "4096" is taken as the
  // connect time; it has no ':' and the line fails. In "no seconds", the minutes "30" are too
  // short for the two-digit shortcut and go through ReadDecimal. In "escaped comma only", the
  // comma is consumed as part of the name, so no unescaped comma ends it. The name-and-rest cases
  // lengthen the rest with empty fields, which are skipped. With N commas the rest is 52 + N
  // bytes, so 947 commas make 999.
  const std::vector<Case> cases = {
      {"five fields", "x," + kStart + "," + kEnd + ",00:30:05,4096", false},
      {"minutes 61", "x,2026/03/15 10:00:00,2026/03/15 10:30:05,00:61:00,1,2", false},
      {"minutes 60", Line("x", "00:60:00"), true},
      {"no colon", Line("x", "003005"), false},
      {"no seconds", Line("x", "00:30"), true},
      {"long hours", Line("x", "123:04:05"), true},
      {"connect time 11 bytes", Line("x", "12345:00:00"), true},
      {"connect time 12 bytes", Line("x", "123456:00:00"), false},
      {"empty connect time skipped", Line("x", ""), false},
      {"empty fields skipped", "x,," + kStart + ",," + kEnd + ",,00:00:01,,1,,2", true},
      {"empty name", Line(""), true},
      {"escaped comma and backslash", Line("a\\,b\\\\"), true},
      {"no comma after the name", "x", false},
      {"nothing after the name", "x,", false},
      {"escaped comma only", "x\\,", false},
      {"start 18 bytes", "x,2026/03/15 10:00:0," + kEnd + ",00:00:01,1,2", false},
      {"end 20 bytes", "x," + kStart + ",2026/03/15 10:30:055,00:00:01,1,2", false},
      {"start last", "x," + kStart, false},
      {"sent 20 bytes", Line("x", "00:00:01", Repeat("9", 20) + ",2"), true},
      {"sent 21 bytes", Line("x", "00:00:01", Repeat("9", 21) + ",2"), false},
      {"received 20 bytes", Line("x", "00:00:01", "1," + Repeat("9", 20)), true},
      {"received 21 bytes", Line("x", "00:00:01", "1," + Repeat("9", 21)), false},
      {"received empty", Line("x", "00:00:01", "1,"), false},
      {"256 ASCII characters", Line(Repeat("a", 256)), true},
      {"257 ASCII characters", Line(Repeat("a", 257)), false},
      // More than 256 bytes, within 256 characters: the editor accepts these.
      {"256 Japanese characters", Line(Repeat(ja, 256)), true},
      {"257 Japanese characters", Line(Repeat(ja, 257)), false},
      {"128 characters of two units", Line(Repeat(emoji, 128)), true},
      {"129 characters of two units", Line(Repeat(emoji, 129)), false},
      // Name plus the rest after its comma: 1 + 999 bytes, then 1 + 1000.
      {"name and rest 1000 bytes",
       "x," + kStart + "," + Repeat(",", 999 - 19 - 1 - 19 - 1 - 8 - 1 - 3) + kEnd +
           ",00:00:01,1,2",
       true},
      {"name and rest 1001 bytes",
       "x," + kStart + "," + Repeat(",", 1000 - 19 - 1 - 19 - 1 - 8 - 1 - 3) + kEnd +
           ",00:00:01,1,2",
       false},
      {"lone backslash in the name", Line("a\\x"), true},
      {"name ending in a backslash", Line("a\\\\"), true},
      {"backslash in a count", Line("x", "00:00:01", "1\\2,3"), true},
      {"received holds the rest", Line("x", "00:00:01", "1,2,3"), true},
      {"CR inside received", Line("x", "00:00:01", "1,2\r3"), true},
      {"CR ending sent", Line("x", "00:00:01", "1\r,2"), true},
      {"long line", Line(Repeat("n", 70)), true},
  };
  // A file holding the line, followed by enough text for the reading of
  // whole files to take its quickest way, must read it the same.
  const std::string padding = Repeat(Line("pad") + "\r\n", 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.line);
    std::string line = c.line;
    const auto record = ParseHistoryLine(line);
    EXPECT_EQ(record.has_value(), c.ok);
    // The count is 4: the case line plus three padding lines. An empty cutoff is not after any
    // stamp, so every parsed record is kept. A CR is stripped only before a LF, so "1\r,2" still
    // loads with sent "1\r".
    std::string text = "header\r\n" + c.line + "\r\n" + padding;
    std::vector<HistoryRecord> loaded;
    EXPECT_EQ(LoadHistoryText(text, 4, "", loaded), c.ok);
    if (record && !loaded.empty()) {
      // Whole-file loading sees the same line followed by CR LF. It must give exactly the record
      // that ParseHistoryLine gives alone.
      EXPECT_EQ(loaded[0], *record);
    }
  }
}

TEST(ProfileNameTest, EscapesAndReadsBack) {
  struct Case {
    std::string name;
    std::string escaped;
  };
  // Escaping doubles each backslash and puts one before each comma. For the name \, this gives
  // three backslashes and a comma. That reads back as the name, with restOffset one past the
  // escaped bytes.
  const std::vector<Case> cases = {
      {"Lumo.NET", "Lumo.NET"},
      {"a,b\\c", "a\\,b\\\\c"},
      {"two\\\\in a row", "two\\\\\\\\in a row"},
      {"\\,", "\\\\\\,"},
      {",", "\\,"},
      {"ends with \\", "ends with \\\\"},
      {"", ""},
      {"日本語の接続先,カンマ", "日本語の接続先\\,カンマ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeProfileName(c.name), c.escaped);
    // The ",rest" gives the name its ending comma. Without it UnescapeProfileName returns nullopt.
    std::string line = c.escaped + ",rest";
    const auto unescaped = UnescapeProfileName(line);
    ASSERT_TRUE(unescaped) << c.name;
    EXPECT_EQ(unescaped->name, c.name);
    EXPECT_EQ(unescaped->restOffset, c.escaped.size() + 1);
  }
  // A backslash before anything else stays a backslash.
  std::string other = "a\\b,";
  // Only "\\" and "\," are escapes. A backslash before 'b' is copied as it is.
  EXPECT_EQ(UnescapeProfileName(other)->name, "a\\b");
}

TEST(BuildHistoryLineTest, WritesTheFileForm) {
  const platform::LocalTime start{2026, 3, 15, 10, 0, 0};
  const platform::LocalTime end{2026, 3, 15, 10, 30, 5};
  EXPECT_EQ(BuildHistoryLine("Lumo.NET", start, end, "00:30:05", 4096, 65536),
            "Lumo.NET,2026/03/15 10:00:00,2026/03/15 10:30:05,00:30:05,4096,65536\r\n");
  // The largest uint64 is written in full: 20 digits, exactly kMaxByteCountBytes.
  EXPECT_EQ(BuildHistoryLine("a,b", start, end, "00:30:05", 18446744073709551615ull, 0),
            "a\\,b,2026/03/15 10:00:00,2026/03/15 10:30:05,00:30:05,18446744073709551615,0\r\n");
}

TEST(BuildHistoryLineTest, OnlyLoadableLinesPassTheWritersCheck) {
  const platform::LocalTime t{2026, 3, 15, 10, 0, 0};
  EXPECT_TRUE(IsLoadableHistoryLine(BuildHistoryLine("日本", t, t, "00:00:00", 1, 2)));
  // 256 commas escape to 512 bytes but read back as 256 UTF-16 units. The line therefore stays
  // within both the unit limit and kMaxNameAndRestBytes.
  EXPECT_TRUE(IsLoadableHistoryLine(BuildHistoryLine(Repeat(",", 256), t, t, "00:00:00", 1, 2)));
  EXPECT_FALSE(IsLoadableHistoryLine(BuildHistoryLine("a\nb", t, t, "00:00:00", 1, 2)));
  EXPECT_FALSE(IsLoadableHistoryLine(BuildHistoryLine(std::string("a\0b", 3), t, t, "0:0", 1, 2)));
  EXPECT_FALSE(IsLoadableHistoryLine(BuildHistoryLine(Repeat("a", 257), t, t, "00:00:00", 1, 2)));
  // The empty connect time is skipped, so "1" becomes the connect time. It has no ':', and "2" is
  // left as sent with nothing after it.
  EXPECT_FALSE(IsLoadableHistoryLine(BuildHistoryLine("a", t, t, "", 1, 2)));
}

TEST(HistoryCutoffTest, IsTheSameMomentAYearEarlier) {
  EXPECT_EQ(HistoryCutoff({2026, 3, 15, 10, 0, 0}), "2025/03/15 10:00:00");
  // Only the year digits change, so 29 February stays 29 February in a year that lacks it.
  EXPECT_EQ(HistoryCutoff({2028, 2, 29, 23, 59, 59}), "2027/02/29 23:59:59");
}

const std::string kHeader = std::string(kHistoryHeader) + "\r\n";

TEST(CountHistoryLinesTest, CountsLinesAfterTheHeaderUpToAShortOne) {
  const std::string rec = Line("x") + "\r\n";
  const std::string rec20 = std::string(20, 'r') + "\r\n";
  struct Case {
    std::string what;
    std::string text;
    std::uint32_t count;
  };
  // In "a CR alone is not a line end", the line ends "\r\r\n". Only the last CR is stripped, which
  // leaves 20 bytes, so the line counts. Text after a NUL is never seen, so the record after it is
  // not counted.
  const std::vector<Case> cases = {
      {"empty file", "", 0},
      {"header only", kHeader, 0},
      {"header without line end", std::string(kHistoryHeader), 0},
      {"two records", kHeader + rec + rec, 2},
      {"LF line ends", "h\n" + Line("x") + "\n" + Line("x") + "\n", 2},
      {"last line without line end", kHeader + rec + Line("x"), 2},
      {"blank line ends the count", kHeader + rec + "\r\n" + rec, 1},
      {"19-byte line ends the count", kHeader + rec + std::string(19, 'r') + "\r\n" + rec, 1},
      {"20-byte line counts", kHeader + rec20 + rec, 2},
      {"a CR alone is not a line end", kHeader + std::string(19, 'r') + "\r\r\n" + rec, 2},
      {"the text ends at a NUL", kHeader + rec + std::string(1, '\0') + rec, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CountHistoryLines(c.text), c.count) << c.what;
}

// Each run starts with a record standing for an earlier file. This shows that a load appends after
// it and that a failing load removes only what it added.
TEST(LoadHistoryTextTest, LoadsCountedRecordsOrNothing) {
  const std::string cutoff = "2025/03/15 10:00:00";
  const std::string a = Line("a") + "\r\n";
  const std::string b = Line("b") + "\r\n";
  const std::string bad = "x,2026/03/15 10:00:00,2026/03/15 10:30:05,00:61:00,1,2\r\n";
  struct Case {
    std::string what;
    std::string text;
    std::uint32_t count;
    std::vector<std::string> loaded;  // profiles; empty with ok false: the file fails
    bool ok;
  };
  // Blank lines before the header and between records are skipped by the load. A lone CR starts
  // the next line's profile, giving "\rb". With a count of 0 the malformed line is never read.
  const std::vector<Case> cases = {
      {"all records", kHeader + a + b, 2, {"a", "b"}, true},
      {"only the counted records", kHeader + a + b, 1, {"a"}, true},
      {"fewer lines than counted", kHeader + a, 2, {}, false},
      {"a malformed line fails the file", kHeader + a + bad + b, 3, {}, false},
      {"blank lines are skipped",
       "\r\n" + kHeader + "\r\n" + a + "\n\r\n" + b,
       2,
       {"a", "b"},
       true},
      {"a CR alone is no line end", kHeader + a + "\r" + b, 2, {"a", "\rb"}, true},
      {"no records counted", kHeader + bad, 0, {}, true},
  };
  for (const Case& c : cases) {
    std::vector<HistoryRecord> records = {HistoryRecord{"earlier file", "", "", "", "", ""}};
    std::string text = c.text;
    EXPECT_EQ(LoadHistoryText(text, c.count, cutoff, records), c.ok) << c.what;
    std::vector<std::string> profiles;
    for (std::size_t i = 1; i < records.size(); ++i) {
      profiles.push_back(std::string(records[i].profile));
    }
    EXPECT_EQ(profiles, c.loaded) << c.what;
    EXPECT_EQ(records[0].profile, "earlier file") << c.what;
  }
}

TEST(LoadHistoryTextTest, CountingWhileLoadingAgreesWithCountingFirst) {
  const std::string rec = Line("r") + "\r\n";
  const std::string bad = Line("x", "00:61:00") + "\r\n";
  // A blank first line takes the two-pass branch. The count treats that blank line as the header,
  // while the load skips it. For "\r\n" + kHeader + rec the count is 2, the load then finds only
  // one record, and both paths must fail. A short line before a bad one ends the count at 1, so
  // the bad line is never read.
  const std::vector<std::string> texts = {
      "",
      kHeader,
      kHeader + rec + rec,
      kHeader + rec + "\r\n" + rec,
      kHeader + rec + "short\r\n" + bad,
      kHeader + rec + bad + rec,
      kHeader + Repeat(rec, 5) + Line("last"),
      "\r\n" + kHeader + rec,  // a blank first line is the count's header
      "\n" + std::string(20, 'h') + "\n" + rec,
      kHeader + rec + std::string(1, '\0') + rec,
  };
  for (const std::string& original : texts) {
    SCOPED_TRACE(original);
    std::string first = original, second = original;
    std::vector<HistoryRecord> separate, together;
    const std::uint32_t count = CountHistoryLines(first);
    const bool ok = LoadHistoryText(first, count, "", separate);
    const std::optional<std::uint32_t> counted = CountAndLoadHistoryText(second, "", together);
    EXPECT_EQ(counted.has_value(), ok);
    if (ok && counted) {
      EXPECT_EQ(*counted, count);
    }
    // Records are compared as views of equal text. The two copies of the text are unescaped
    // separately, so both must give equal fields.
    EXPECT_EQ(together, separate);
  }
}

TEST(LoadHistoryTextTest, DropsRecordsStartedMoreThanAYearAgo) {
  // A start equal to the cutoff is kept, because the comparison is cutoff <= start as text. One
  // second earlier is dropped without failing the load.
  std::string text = kHeader + "exactly a year,2025/03/15 10:00:00," + kEnd + ",00:00:01,1,2\r\n" +
                     "a second more,2025/03/15 09:59:59," + kEnd + ",00:00:01,1,2\r\n";
  std::vector<HistoryRecord> records;
  ASSERT_TRUE(LoadHistoryText(text, 2, HistoryCutoff({2026, 3, 15, 10, 0, 0}), records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].profile, "exactly a year");
}

}  // namespace
}  // namespace vireo
