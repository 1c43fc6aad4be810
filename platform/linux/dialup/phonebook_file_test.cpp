/*
 * Exercises FilePhonebook through its public Phonebook calls only, each test against a fresh
 * temporary directory, passing an empty phonebook path so the user's own file is used. The
 * fixture's helpers handle the size-protocol details (dwSize fields, buffer vectors, byte and
 * count outputs), so each test reads as a run of adds, renames, deletes and credential changes
 * followed by checks. Several tests read or write the files directly with ReadFile and WriteFile
 * to show what reaches disk, what never does, and that a damaged file is left byte for byte.
 */
#include "platform/linux/dialup/phonebook_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/device_list.h"
#include "platform/testing/test_temp_dir.h"

namespace vireo::platform::dialup {
namespace {

using platform::test_support::ReadFile;
using platform::test_support::TempDir;
using platform::test_support::WriteFile;

// Used for multi-byte names: Repeat("接", 256) is 256 characters but 768 bytes, and it is accepted
// next to std::string(256, 'n') while 257 of either is refused, so the name limit counts
// characters, not bytes.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A dial number of its own for each name: its length and first byte.
std::string NumberOf(const std::string& name) {
  // NumberOf("a=b") is "#3*97": length 3, then the byte value of 'a'. It is built only from
  // digits, '#' and '*', which the dial-string rules accept, and an empty name would give "#0*0".
  return "#" + std::to_string(name.size()) + "*" +
         std::to_string(name.empty() ? 0 : static_cast<unsigned char>(name[0]));
}

// dwSize is set explicitly because a RasEntry whose dwSize is not kRasEntrySize is refused with
// ERROR_INVALID_SIZE.
RasEntry EntryWithNumber(std::string number) {
  RasEntry entry = DefaultEntryProperties();
  entry.dwSize = kRasEntrySize;
  entry.szLocalPhoneNumber = std::move(number);
  return entry;
}

// Each test gets its own TempDir, and the phonebook points at the subdirectory "vireo", which does
// not exist until the first change makes it.
class FilePhonebookTest : public ::testing::Test {
 protected:
  // SetEntryProperties both creates and overwrites, so calling Add again on an existing name
  // replaces its number.
  uint32_t Add(std::string_view name, std::string number = "1") {
    return book.SetEntryProperties("", name, EntryWithNumber(std::move(number)), kRasEntrySize);
  }
  // 64 slots is more than any listing taken with this helper, so EnumEntries does not hit
  // ERROR_BUFFER_TOO_SMALL here; only the first `count` slots are read.
  std::vector<std::string> Names() {
    std::vector<RasEntryName> names(64, RasEntryName{kRasEntryNameSize, {}});
    uint32_t bytes = 0, count = 0;
    EXPECT_EQ(book.EnumEntries("", names, &bytes, &count), ERROR_SUCCESS);
    std::vector<std::string> result;
    for (uint32_t i = 0; i < count; ++i) result.push_back(names[i].szEntryName);
    return result;
  }
  // `expect` lets a test assert a failure code; on failure the returned entry is simply whatever
  // the call left in it.
  RasEntry Get(std::string_view name, uint32_t expect = ERROR_SUCCESS) {
    RasEntry entry;
    entry.dwSize = kRasEntrySize;
    uint32_t size = kRasEntrySize;
    EXPECT_EQ(book.GetEntryProperties("", name, &entry, &size), expect) << name;
    return entry;
  }
  // Asks for both fields through the mask; a name with no stored credentials comes back as two
  // empty strings.
  std::pair<std::string, std::string> Credentials(std::string_view name) {
    RasCredentials c{kRasCredentialsSize, RASCM_UserName | RASCM_Password, {}, {}};
    EXPECT_EQ(book.GetCredentials("", name, c), ERROR_SUCCESS);
    return {c.szUserName, c.szPassword};
  }
  // ASSERT rather than EXPECT, so a failed store stops the test before later checks read
  // misleading credentials.
  void SetCredentials(std::string_view name, std::string user, std::string password) {
    RasCredentials c{kRasCredentialsSize, RASCM_UserName | RASCM_Password, user, password};
    ASSERT_EQ(book.SetCredentials("", name, c, false), ERROR_SUCCESS);
  }

  TempDir dir;
  DeviceList devices;
  // Member order matters: dir and devices are declared before book, so the path exists when book
  // is built and devices outlives it, as the constructor requires.
  FilePhonebook book{dir / "vireo", devices};
};

// Names with INI-significant characters, percent signs, case variants and the 256-character limit
// must each be accepted, stored and found again; both case variants coexist, so names are compared
// case-sensitively.
TEST_F(FilePhonebookTest, AwkwardNamesRoundTripExactly) {
  const std::string kNames[] = {
      "[x]",
      "a=b",
      "\"quoted\"",
      "a,b",
      "back\\slash",
      "接続先 テスト",
      " leading",
      "trail ",
      "100%",
      "%25",
      ";semi",
      "#hash",
      "[",
      "]",
      "a]b[c",
      "Lumo.NET",
      "lumo.net",
      "\xF0\x9F\x93\xB6",
      std::string(256, 'n'),
      Repeat("接", 256),
  };
  // Validating before and after each add shows the name is free first, then reported
  // ERROR_ALREADY_EXISTS once stored.
  for (const std::string& name : kNames) {
    EXPECT_EQ(book.ValidateEntryName("", name), ERROR_SUCCESS) << name;
    ASSERT_EQ(Add(name, NumberOf(name)), ERROR_SUCCESS) << name;
    EXPECT_EQ(book.ValidateEntryName("", name), ERROR_ALREADY_EXISTS) << name;
  }
  // A second phonebook over the same files sees every name, in creation order.
  FilePhonebook again(dir / "vireo", devices);
  // Exactly one slot per name is enough, and `again` reads the same files afresh, so the listing
  // reflects disk rather than state held in memory.
  std::vector<RasEntryName> names(std::size(kNames), RasEntryName{kRasEntryNameSize, {}});
  uint32_t bytes = 0, count = 0;
  ASSERT_EQ(again.EnumEntries("", names, &bytes, &count), ERROR_SUCCESS);
  ASSERT_EQ(count, std::size(kNames));
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    EXPECT_EQ(names[i].szEntryName, kNames[i]);
    EXPECT_EQ(Get(kNames[i]).szLocalPhoneNumber, NumberOf(kNames[i]));
  }
}

// The invalid set covers empty names, 257 characters of either width, control bytes including NUL,
// tab and DEL, and non-printing or malformed byte sequences; each is refused when validating,
// adding and as a rename target.
TEST_F(FilePhonebookTest, InvalidNamesAreRefusedEverywhere) {
  using namespace std::string_literals;
  ASSERT_EQ(Add("ok"), ERROR_SUCCESS);
  const std::string kInvalid[] = {
      ""s,
      std::string(257, 'n'),
      Repeat("接", 257),
      "a\nb"s,
      "a\rb"s,
      "a\0b"s,
      "\x1b"s,
      "tab\there"s,
      "del\x7f"s,
      "\xC2\x85"s,
      "\xE2\x80\xA8"s,
      "bad\xFFutf8"s,
      "\xC0\xAF"s,
  };
  for (const std::string& name : kInvalid) {
    EXPECT_EQ(book.ValidateEntryName("", name), ERROR_INVALID_NAME);
    EXPECT_EQ(Add(name), ERROR_INVALID_NAME);
    EXPECT_EQ(book.RenameEntry("", "ok", name), ERROR_INVALID_NAME);
  }
  // The listing still holding only "ok" shows that no refused call wrote anything.
  EXPECT_EQ(Names(), std::vector<std::string>{"ok"});
}

TEST_F(FilePhonebookTest, SizeQueriesFollowThePlatformProtocol) {
  ASSERT_EQ(Add("one"), ERROR_SUCCESS);
  ASSERT_EQ(Add("two"), ERROR_SUCCESS);
  ASSERT_EQ(Add("three"), ERROR_SUCCESS);

  uint32_t size = 0;
  // With a null buffer the call reports ERROR_BUFFER_TOO_SMALL and writes the needed size into
  // `size`.
  EXPECT_EQ(book.GetEntryProperties("", "two", nullptr, &size), ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, kRasEntrySize);
  // An empty name gets the size answer like an existing one, while an unknown non-empty name is
  // reported missing even with a null buffer.
  EXPECT_EQ(book.GetEntryProperties("", "", nullptr, &size), ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(book.GetEntryProperties("", "four", nullptr, &size), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
  RasEntry wrong;
  wrong.dwSize = 100;
  // dwSize 100 does not match kRasEntrySize, so both get and set refuse the structure.
  EXPECT_EQ(book.GetEntryProperties("", "two", &wrong, &size), ERROR_INVALID_SIZE);
  EXPECT_EQ(book.SetEntryProperties("", "two", wrong, kRasEntrySize), ERROR_INVALID_SIZE);

  std::vector<RasEntryName> names(1, RasEntryName{kRasEntryNameSize, {}});
  uint32_t bytes = 0, count = 0;
  EXPECT_EQ(book.EnumEntries("", names, &bytes, &count), ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(bytes, 3 * kRasEntryNameSize);
  names.assign(bytes / kRasEntryNameSize, RasEntryName{kRasEntryNameSize, {}});
  ASSERT_EQ(book.EnumEntries("", names, &bytes, &count), ERROR_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(names[2].szEntryName, "three");
  // Spoiling the dwSize of the second slot fails the whole call, so each slot is checked, not only
  // the first.
  names[1].dwSize = 0;
  EXPECT_EQ(book.EnumEntries("", names, &bytes, &count), ERROR_INVALID_SIZE);

  // Only the user's own file may be named.
  EXPECT_EQ(book.ValidateEntryName(book.Path(), "one"), ERROR_ALREADY_EXISTS);
  // Any path other than Path() is refused, even one inside the same test directory.
  EXPECT_EQ(book.ValidateEntryName(dir / "other.pbk", "one"), ERROR_CANNOT_OPEN_PHONEBOOK);
  // No directory (no home): no phonebook, and nothing written anywhere.
  FilePhonebook nowhere("", devices);
  // An empty directory gives an empty Path(), and both change and listing fail with
  // ERROR_CANNOT_OPEN_PHONEBOOK.
  EXPECT_EQ(nowhere.Path(), "");
  EXPECT_EQ(nowhere.SetEntryProperties("", "one", EntryWithNumber("1"), kRasEntrySize),
            ERROR_CANNOT_OPEN_PHONEBOOK);
  EXPECT_EQ(nowhere.EnumEntries("", names, &bytes, &count), ERROR_CANNOT_OPEN_PHONEBOOK);
}

TEST_F(FilePhonebookTest, RenameKeepsPlaceAndCredentialsAndRefusesTakenNames) {
  ASSERT_EQ(Add("home", "111"), ERROR_SUCCESS);
  ASSERT_EQ(Add("work", "222"), ERROR_SUCCESS);
  ASSERT_EQ(Add("last", "333"), ERROR_SUCCESS);
  SetCredentials("home", "me", "secret");
  SetCredentials("work", "boss", "hunter2");

  // A taken target or a missing source is refused, and the checks that follow show that neither
  // entries nor credentials moved.
  EXPECT_EQ(book.RenameEntry("", "home", "work"), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(book.RenameEntry("", "nowhere", "new"), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
  EXPECT_EQ(Get("home").szLocalPhoneNumber, "111");
  EXPECT_EQ(Get("work").szLocalPhoneNumber, "222");
  EXPECT_EQ(Credentials("work"), (std::pair<std::string, std::string>{"boss", "hunter2"}));

  // The new name keeps the old one's place in the listing and carries its number and credentials
  // with it.
  ASSERT_EQ(book.RenameEntry("", "home", "Home [1]"), ERROR_SUCCESS);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Home [1]", "work", "last"}));
  EXPECT_EQ(Get("Home [1]").szLocalPhoneNumber, "111");
  EXPECT_EQ(Credentials("Home [1]"), (std::pair<std::string, std::string>{"me", "secret"}));
  Get("home", ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
}

TEST_F(FilePhonebookTest, DeleteTakesCredentialsAlong) {
  ASSERT_EQ(Add("gone"), ERROR_SUCCESS);
  SetCredentials("gone", "me", "secret");
  ASSERT_EQ(book.DeleteEntry("", "gone"), ERROR_SUCCESS);
  EXPECT_EQ(book.DeleteEntry("", "gone"), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
  // Inspecting the raw credentials file shows the password text is gone from disk, not just hidden
  // from lookups.
  EXPECT_EQ(ReadFile(book.CredentialsPath()).find("secret"), std::string::npos);
  // Re-creating the name starts with empty credentials.
  ASSERT_EQ(Add("gone"), ERROR_SUCCESS);
  EXPECT_EQ(Credentials("gone"), (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(FilePhonebookTest, StrayCredentialsDoNotPassToANewEntry) {
  // As an interrupted rename could leave them.
  ASSERT_TRUE(MakeDirectories(dir / "vireo"));
  // The directory is made by hand because nothing has been changed yet; the credentials are seeded
  // under a name with no entry.
  WriteFile(book.CredentialsPath(), "[new]\nUserName=old\nPassword=stale\n");
  ASSERT_EQ(Add("new"), ERROR_SUCCESS);
  // Making the entry drops the stray record instead of handing it over.
  EXPECT_EQ(Credentials("new"), (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(FilePhonebookTest, CredentialsStayPrivateAndClearAsAsked) {
  ASSERT_EQ(Add("p"), ERROR_SUCCESS);
  // The password holds '=' and '%' so the round trip through the credentials text form is checked.
  SetCredentials("p", "user", "pa=ss%word");
  struct stat st;
  ASSERT_EQ(::stat(book.CredentialsPath().c_str(), &st), 0);
  // The credentials file must be 0600, and the password must never appear in the entries file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(book.Path()).find("pa=ss"), std::string::npos);

  RasDialParams params{kRasDialParamsSize, "p", {}, {}};
  ASSERT_EQ(book.GetEntryDialParams("", params), ERROR_SUCCESS);
  EXPECT_EQ(params.szPassword, "pa=ss%word");

  // A loosened file is made private again on the next write.
  ASSERT_EQ(::chmod(book.CredentialsPath().c_str(), 0644), 0);
  RasCredentials clear{kRasCredentialsSize, RASCM_UserName | RASCM_Password, "x", "y"};
  // With clear set, the masked fields end up empty even though "x" and "y" were passed.
  ASSERT_EQ(book.SetCredentials("", "p", clear, true), ERROR_SUCCESS);
  ASSERT_EQ(::stat(book.CredentialsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Credentials("p"), (std::pair<std::string, std::string>{"", ""}));

  params.szUserName = "again";
  params.szPassword = "kept?";
  // With removePassword the user name is stored but the password "kept?" is not.
  ASSERT_EQ(book.SetEntryDialParams("", params, /*removePassword=*/true), ERROR_SUCCESS);
  EXPECT_EQ(Credentials("p"), (std::pair<std::string, std::string>{"again", ""}));
  RasDialParams missing{kRasDialParamsSize, "nobody", {}, {}};
  EXPECT_EQ(book.GetEntryDialParams("", missing), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
}

// The number goes to the modem as "ATD<number>": only a data call's dial
// string, up to the field's 128 characters, is ever stored.
TEST_F(FilePhonebookTest, PhoneNumbersOutsideADataDialStringAreNeverStored) {
  using namespace std::string_literals;
  // A valid number is stored first and the file snapshotted, so any later refused write would show
  // up as a change.
  ASSERT_EQ(Add("p", "03-1234-5678"), ERROR_SUCCESS);
  const std::string before = ReadFile(book.Path());
  // Refused numbers include control bytes, ';', command letters, '=', DEL, a multi-byte character,
  // and lengths 129 and 3000; each is tried on an existing entry and on a new one.
  for (const std::string& number :
       {"1\r"s, "1\nATH"s, "1\0"s, "\x1b"s, "1\t2"s, "*05**18#;+CFUN=0"s, "*99#;"s, "ATZ"s, "1S=2"s,
        "\x7f"s, "\xE3\x80\x80"s, std::string(129, '1'), std::string(3000, '1')}) {
    SCOPED_TRACE(number.substr(0, 20));
    EXPECT_EQ(Add("p", number), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Add("q", number), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(ReadFile(book.Path()), before);
  // Accepted forms include digits, '*', '#', '+', spaces, parentheses, '-', ',', '!', '@', the
  // letters used here, and exactly 128 characters.
  for (const std::string& number : {"*99#"s, "*05**18#"s, "+81 (3) 1234-5678"s, "T0,,123W!@"s,
                                    "p12w"s, std::string(128, '9')}) {
    ASSERT_EQ(Add("p", number), ERROR_SUCCESS);
    EXPECT_EQ(Get("p").szLocalPhoneNumber, number);
  }
}

TEST_F(FilePhonebookTest, DamagedFileFailsAndIsNeverOverwritten) {
  ASSERT_EQ(Add("keep"), ERROR_SUCCESS);
  // Appending a non-INI line makes the entries file unparseable.
  const std::string damaged = ReadFile(book.Path()) + "this line is not ini\n";
  WriteFile(book.Path(), damaged);

  std::vector<RasEntryName> names(4, RasEntryName{kRasEntryNameSize, {}});
  uint32_t bytes = 0, count = 0;
  EXPECT_EQ(book.EnumEntries("", names, &bytes, &count), ERROR_CORRUPT_PHONEBOOK);
  Get("keep", ERROR_CORRUPT_PHONEBOOK);
  EXPECT_EQ(Add("new"), ERROR_CORRUPT_PHONEBOOK);
  EXPECT_EQ(book.RenameEntry("", "keep", "other"), ERROR_CORRUPT_PHONEBOOK);
  EXPECT_EQ(book.DeleteEntry("", "keep"), ERROR_CORRUPT_PHONEBOOK);
  // Only non-success is required of ValidateEntryName here; the byte-for-byte comparison after it
  // shows that no refused call rewrote the file.
  EXPECT_NE(book.ValidateEntryName("", "new"), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(book.Path()), damaged);

  // Damaged credentials keep the listing working but are not rewritten.
  WriteFile(book.Path(), "[keep]\n");
  // The credentials use a '%' escape that does not parse; listing still works, but a credentials
  // change and a rename, which must move credentials, are refused and the file stays as it was.
  WriteFile(book.CredentialsPath(), "[keep]\nPassword=%zz\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep"});
  RasCredentials c{kRasCredentialsSize, RASCM_UserName | RASCM_Password, "u", "p"};
  EXPECT_EQ(book.SetCredentials("", "keep", c, false), ERROR_CORRUPT_PHONEBOOK);
  EXPECT_EQ(book.RenameEntry("", "keep", "moved"), ERROR_CORRUPT_PHONEBOOK);
  EXPECT_EQ(ReadFile(book.CredentialsPath()), "[keep]\nPassword=%zz\n");
}

TEST_F(FilePhonebookTest, DevicesFollowTheSizeProtocol) {
  devices.devices = {{"isdn", "Lumo Vireo ISDN", ""}, {"modem", "Lumo Vireo Modem", "/dev/x"}};
  std::vector<RasDevInfo> list(1, RasDevInfo{kRasDevInfoSize, {}, {}, {}});
  uint32_t bytes = 0, count = 0;
  // One slot for two devices: the call fails and `bytes` reports room for both.
  EXPECT_EQ(book.EnumDevices(list, &bytes, &count), ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(bytes, 2 * kRasDevInfoSize);
  list.assign(2, RasDevInfo{kRasDevInfoSize, {}, {}, {}});
  ASSERT_EQ(book.EnumDevices(list, &bytes, &count), ERROR_SUCCESS);
  EXPECT_EQ(list[1].szDeviceName, "Lumo Vireo Modem");
  EXPECT_EQ(list[1].port, "/dev/x");
  // With failFrom set to 0 the call must not report success.
  devices.failFrom = 0;
  EXPECT_NE(book.EnumDevices(list, &bytes, &count), ERROR_SUCCESS);
}

}  // namespace
}  // namespace vireo::platform::dialup
