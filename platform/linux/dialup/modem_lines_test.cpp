#include "platform/linux/dialup/modem_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireo::platform::dialup {
namespace {

std::vector<std::string> Drain(ModemLineReader& reader) {
  std::vector<std::string> lines;
  while (auto line = reader.Next()) lines.push_back(*line);
  return lines;
}

TEST(ModemLineReader, CutsResultLinesAndKeepsWhatFollowsConnect) {
  ModemLineReader reader;
  reader.Append("\r\nOK\r\n\r\nCONN");
  EXPECT_EQ(Drain(reader), std::vector<std::string>{"OK"});
  reader.Append("ECT 115200 \r\n~\x7f\xff");
  EXPECT_EQ(reader.Next(), "CONNECT 115200");
  EXPECT_EQ(reader.Rest(), "~\x7f\xff");
}

// A card that streams without line ends while a dial waits for its result:
// memory stays within one line, and the stream's tail is not taken for a
// result when a line end finally comes.
TEST(ModemLineReader, AStreamWithoutLineEndsIsBoundedAndDropped) {
  ModemLineReader reader;
  reader.Append("ATD*99#\r");
  EXPECT_EQ(reader.Next(), "ATD*99#");
  const std::string chunk(4000, 'B');
  for (int i = 0; i < 250; ++i) {  // a megabyte
    reader.Append(chunk);
    ASSERT_EQ(reader.Next(), std::nullopt);
    ASSERT_LE(reader.Buffered(), ModemLineReader::kMaxLineBytes + chunk.size());
  }
  reader.Append("BUSY\r\nNO CARRIER\r\n");
  EXPECT_EQ(Drain(reader), std::vector<std::string>{"NO CARRIER"});

  // Just within the bound, a long line is still a line.
  reader.Append(std::string(ModemLineReader::kMaxLineBytes, 'x') + "\n");
  EXPECT_EQ(reader.Next(), std::string(ModemLineReader::kMaxLineBytes, 'x'));
}

}  // namespace
}  // namespace vireo::platform::dialup
