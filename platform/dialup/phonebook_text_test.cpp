/*
 * Tests the phonebook text format. ParsePhonebookText reads a hand-written file, and
 * FormatPhonebookText's output must read back as the same entries. A set of damaged files must
 * each fail. EscapeIniText and UnescapeIniText are checked in both directions, and the credentials
 * format must round-trip. A damaged text must make the parser return nullopt, not the entries it
 * read before the fault.
 */
#include "platform/dialup/phonebook_text.h"

#include <gtest/gtest.h>

namespace vireo::platform::dialup {
namespace {

// The text mixes a byte-order mark, CR LF and LF endings, ';' and '#' comment lines, and blanks
// around keys and values. It also has a section name that itself holds '[', ']', '=' and quotes.
TEST(PhonebookTextTest, ReadsHandWrittenFile) {
  const std::string text =
      "\xEF\xBB\xBF; written by hand\r\n"
      "[Office [main] = \"HQ\"]\r\n"
      "  PhoneNumber = 03-1234-5678  \r\n"
      "options=0x00040010\r\n"
      "DnsAddress=10.0.0.1\r\n"
      "Comment=keep me\r\n"
      "\r\n"
      "# another comment\n"
      "[%20padded%25 ]\n"
      "Type=1\n";
  std::optional<std::vector<StoredEntry>> entries = ParsePhonebookText(text);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const StoredEntry& office = (*entries)[0];
  EXPECT_EQ(office.name, "Office [main] = \"HQ\"");
  EXPECT_EQ(office.entry.szLocalPhoneNumber, "03-1234-5678");
  EXPECT_EQ(office.entry.dwfOptions, 0x40010u);
  EXPECT_EQ(office.entry.ipaddrDns, (RasIpAddr{10, 0, 0, 1}));
  EXPECT_EQ(office.entry.dwType, 0u);  // missing keys read as zero
  EXPECT_EQ(office.otherKeys, (KeyValues{{"Comment", "keep me"}}));
  // %20 decodes to the leading blank and %25 to '%'. The raw blank before the closing ']' is kept
  // as well.
  EXPECT_EQ((*entries)[1].name, " padded% ");

  // What we write reads back as the same entries, unknown keys included.
  EXPECT_EQ(ParsePhonebookText(FormatPhonebookText(*entries)), entries);
}

// Each text breaks exactly one rule, and every one must make the whole parse fail.
TEST(PhonebookTextTest, DamagedFilesFailWhole) {
  using namespace std::string_literals;
  // The unmarked Options and IpAddress lines fail on their values: "0xZZ" has no hex digits,
  // 4294967296 is one past the 32-bit range, and the addresses have too few parts, an octet of
  // 256, or too many parts. The s suffix keeps the embedded NUL and the bytes after it.
  const std::string kDamaged[] = {
      "[a]\nno equals sign\n"s,
      "Type=1\n[a]\n"s,             // key before any section
      "[a]\nPhoneNumber=50%G0\n"s,  // bad escape
      "[a]\nPhoneNumber=50%2\n"s,   // cut escape
      "[a\nType=1\n"s,              // section line not closed
      "[]\n"s,                      // empty name
      "[a%0Ab]\n"s,                 // name with a line break
      "[a]\n[b]\n[a]\n"s,           // repeated entry
      "[a]\nType=1\ntype=2\n"s,     // repeated key, letter case ignored
      "[a]\nx=1\nX=2\n"s,           // repeated unknown key
      "[a]\nOptions=0xZZ\n"s,
      "[a]\nOptions=4294967296\n"s,
      "[a]\nIpAddress=1.2.3\n"s,
      "[a]\nIpAddress=256.0.0.1\n"s,
      "[a]\nIpAddress=1.2.3.4.5\n"s,
      "[a]\nPhoneNumber=1\r2\n"s,  // raw control characters
      "[a]\nPhoneNumber=1\0002\n"s,
  };
  for (const std::string& text : kDamaged) EXPECT_FALSE(ParsePhonebookText(text)) << text;
}

// Only bytes a line cannot hold as they are get escaped: '%' itself, blanks at either end, and
// control bytes such as tab, CR, LF and NUL. Brackets, '=', quotes, backslashes, inner blanks and
// UTF-8 text pass unchanged.
TEST(PhonebookTextTest, EscapesOnlyWhatTheLineCannotCarry) {
  const struct {
    std::string raw;
    std::string escaped;
  } kCases[] = {
      {"[x]=\"y\",\\z", "[x]=\"y\",\\z"}, {"100%", "100%25"}, {" a b ", "%20a b%20"},
      {"\ta\r\n", "%09a%0D%0A"},          {"接続", "接続"},   {std::string("a\0b", 3), "a%00b"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EscapeIniText(c.raw), c.escaped) << c.raw;
    EXPECT_EQ(UnescapeIniText(c.escaped), c.raw) << c.escaped;
  }
}

// Text that looks like syntax must survive Format then Parse: '=' in a name, and '%', ';', '=' and
// a trailing blank in a password. Empty strings and an unknown key must survive too. A key
// repeated in another letter case must fail.
TEST(PhonebookTextTest, CredentialsRoundTrip) {
  const std::vector<StoredCredentials> credentials = {
      {"a=b", "user@example", "p%ss; w=rd ", {}},
      {"Lumo.NET", "", "", {{"Extra", "1"}}},
  };
  const std::string text = FormatCredentialsText(credentials);
  EXPECT_EQ(ParseCredentialsText(text), credentials);
  EXPECT_FALSE(ParseCredentialsText("[a]\nUserName=x\nusername=y\n"));
}

}  // namespace
}  // namespace vireo::platform::dialup
