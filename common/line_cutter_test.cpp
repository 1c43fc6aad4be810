#include "common/line_cutter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireo {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;  // "\0" inside literals

// Feeds one read per pass and cuts after each, as the port reader does.
std::vector<Lines> Passes(LineCutter& cutter, const std::vector<std::string>& reads) {
  std::vector<Lines> out;
  for (const auto& r : reads) {
    cutter.Append(r);
    out.push_back(cutter.Cut());
  }
  return out;
}

struct CutCase {
  const char* name;
  std::vector<std::string> reads;  // one entry per reader pass
  std::vector<Lines> lines;        // lines delivered by each pass
};

TEST(LineCutter, CutsReadsIntoLines) {
  const CutCase cases[] = {
      {"line completes on the next pass", {"\r\n3,0,1", "\r\n\r\nOK\r\n"}, {{}, {"3,0,1", "OK"}}},
      {"a carriage return alone ends a line", {"OK\r"}, {{"OK"}}},
      {"a carriage return before a later line feed stays in the line",
       {"ABC\rDEF\n"},
       {{"ABC\rDEF"}}},
      {"a carriage return cut alone before the line feed arrives",
       {"ABC\r", "DEF\n"},
       {{"ABC"}, {"DEF"}}},
      {"empty and blank lines are never delivered", {"\r\n\r\n \t\v\f\r\n"}, {{}}},
      {"trimmed at both ends, inner spaces kept", {" \t+CSQ: 12 , 3 \f\r\n"}, {{"+CSQ: 12 , 3"}}},
      {"several lines in one read, the last waits",
       {"a\nb\r\nc", "", "\n"},
       {{"a", "b"}, {}, {"c"}}},
      {"bytes after a zero byte in a read are dropped",
       {"OK\r\n\0ERROR\r\n"s, "AB", "\0CD\r\n"s, "\n"},
       {{"OK"}, {}, {}, {"AB"}}},
      {"a line of exactly the held limit still comes through",
       {std::string(LineCutter::kMaxPendingBytes, 'x'), "\n"},
       {{}, {std::string(LineCutter::kMaxPendingBytes, 'x')}}},
  };
  for (const auto& c : cases) {
    LineCutter cutter;
    EXPECT_EQ(Passes(cutter, c.reads), c.lines) << c.name;
  }
}

TEST(LineCutter, TextSurvivesAcrossReaders) {
  // The port's reader is replaced between commands; the same cutter goes on.
  LineCutter cutter;
  cutter.Append("3,0");
  EXPECT_TRUE(cutter.Cut().empty());
  EXPECT_EQ(cutter.pending(), "3,0");
  cutter.Append(",1\r\nOK");
  EXPECT_EQ(cutter.Cut(), (Lines{"3,0,1"}));
  cutter.Append("\r\n");
  EXPECT_EQ(cutter.Cut(), (Lines{"OK"}));
}

// A line that never ends must not grow the held text without bound, and no
// piece of it may surface as a line of its own.
TEST(LineCutter, OverlongLineIsDroppedAndCuttingResumes) {
  struct Case {
    const char* name;
    std::vector<std::string> tail;  // reads after the overlong front
    Lines lines;                    // everything delivered for them
  };
  const Case cases[] = {
      {"ended by a line feed", {"YYYY", "YY\r\nOK\r\n"}, {"OK"}},
      {"ended by a line feed after a carriage return", {"ZZ\rQQ\nOK\n"}, {"OK"}},
      {"ended by a lone carriage return", {"ZZ\r", "3,0,1\r\n"}, {"3,0,1"}},
      {"next lines in later reads", {"ZZ\n", "A\r\n", "B\r\n"}, {"A", "B"}},
  };
  for (const auto& c : cases) {
    LineCutter cutter;
    // The front arrives as a reader takes it: at most 1000 bytes a pass.
    for (int i = 0; i < 5; ++i) {
      cutter.Append(std::string(1000, 'X'));
      EXPECT_TRUE(cutter.Cut().empty()) << c.name;
      EXPECT_LE(cutter.pending().size(), LineCutter::kMaxPendingBytes) << c.name;
    }
    EXPECT_TRUE(cutter.discarding()) << c.name;
    Lines got;
    for (const auto& r : c.tail) {
      cutter.Append(r);
      for (auto& l : cutter.Cut()) got.push_back(l);
    }
    EXPECT_EQ(got, c.lines) << c.name;
    EXPECT_FALSE(cutter.discarding()) << c.name;
  }
}

TEST(LineCutter, OneByteOverTheLimitIsDropped) {
  LineCutter cutter;
  cutter.Append(std::string(LineCutter::kMaxPendingBytes + 1, 'x'));
  EXPECT_TRUE(cutter.Cut().empty());
  EXPECT_TRUE(cutter.pending().empty());
  cutter.Append("\nOK\n");
  EXPECT_EQ(cutter.Cut(), (Lines{"OK"}));
}

}  // namespace
}  // namespace vireo
