/*
 * Exercises ProfileStore against a file-backed phonebook in a temporary directory, an in-memory
 * registry, a scripted device list and a message box that records calls instead of showing them.
 * The fixture builds these fresh for each test and passes the phonebook's own path as the user
 * phonebook, so the carrier profile lands in the same file that the tests read back. Tests read
 * that file directly through the phonebook (Stored, Credentials) rather than through the store, so
 * they check what was actually written. Table-driven tests loop over cases and tag each
 * expectation with the case label. Every error-box check goes through Boxes().
 */
#include "utility/profiles/profile_store.h"

#include <gtest/gtest.h>

#include "common/language.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/testing/device_list.h"
#include "platform/testing/memory_registry.h"
#include "platform/testing/recording_message_box.h"
#include "platform/testing/test_temp_dir.h"
#include "utility/profiles/carrier_profile.h"

// Records in the case tables name only the fields that matter; the others
// keep their initial values.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vireo::profiles {
namespace {

using namespace platform::dialup;
using platform::test_support::ReadFile;
using platform::test_support::TempDir;
using platform::test_support::WriteFile;

// Owner handle passed to every store call; Boxes() expects each recorded box to carry it back.
constexpr WindowId kOwner = 42;
// A device name the store must recognise as the card's modem. The fixture lists it as the only
// device, so saves and the carrier profile bind to it unless a test changes the list.
constexpr char kCardModem[] = "Lumo Vireo Modem (vireomdm0)";

// Concatenates `times` copies of `piece`. The settings test uses it to build a name whose length
// in characters differs from its length in bytes.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  // English is chosen so LookupText gives fixed texts to compare against. The settings key is
  // created because WriteDefaultProfileName writes nothing without it.
  ProfileStoreTest() {
    SetLanguage(kLanguageEnglish);
    registry.CreateKey(kSettingsKey);
    devices.devices = {{"modem", kCardModem, "/dev/null"}};
  }

  // dwSize and size must both be kRasEntrySize before the read. A failed read fails the test,
  // tagged with the entry name.
  RasEntry Stored(std::string_view name) {
    RasEntry entry;
    entry.dwSize = kRasEntrySize;
    uint32_t size = kRasEntrySize;
    EXPECT_EQ(book.GetEntryProperties("", name, &entry, &size), ERROR_SUCCESS) << name;
    return entry;
  }
  // Requests both user name and password by mask from the default phonebook (""), the file the
  // fixture's store writes to.
  std::pair<std::string, std::string> Credentials(std::string_view name) {
    RasCredentials c{kRasCredentialsSize, RASCM_UserName | RASCM_Password, {}, {}};
    EXPECT_EQ(book.GetCredentials("", name, c), ERROR_SUCCESS);
    return {c.szUserName, c.szPassword};
  }
  // A failed listing becomes the single name "(failed)", so comparisons show the failure instead
  // of reading an empty optional.
  std::vector<std::string> Names() {
    return store.EnumProfiles().value_or(std::vector<std::string>{"(failed)"});
  }
  // The texts of the boxes shown so far, checking each is an error box with
  // the application title.
  std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& call : boxes.calls) {
      // LookupText(0) is the application title that every error box must use as its caption.
      EXPECT_EQ(call.caption, LookupText(0));
      EXPECT_EQ(call.style, MB_OK | MB_ICONERROR);
      EXPECT_EQ(call.owner, kOwner);
      texts.push_back(call.text);
    }
    return texts;
  }

  // Saves a new profile the way the editor does on OK.
  int SaveNew(ProfileRecord& record, const ProfileFieldTexts& fields, bool* focus = nullptr) {
    // A new profile starts from the phonebook's defaults, with isNew true and an empty oldName.
    std::optional<RasEntry> entry = store.NewProfileEntry();
    EXPECT_TRUE(entry);
    std::string oldName;
    return store.SaveProfile(kOwner, record, *entry, true, oldName, fields, focus);
  }
  // Opens an existing profile in the editor and saves it with `fields`.
  int SaveEdit(const std::string& name, const ProfileFieldTexts& fields, bool* focus = nullptr,
               ProfileRecord* recordOut = nullptr) {
    RasEntry entry;
    ProfileRecord record;
    // The load's result is ignored, and SaveProfile sees whatever LoadProfile filled. oldName
    // starts as the loaded name, so a different name in `fields` is a rename.
    store.LoadProfile(kOwner, name, entry, record);
    std::string oldName = name;
    const int result = store.SaveProfile(kOwner, record, entry, false, oldName, fields, focus);
    if (recordOut) *recordOut = record;
    return result;
  }

  // Member order matters: dir must exist before book, and book before store, which takes
  // book.Path(). book shares `devices`, so tests change the listing by reassigning
  // devices.devices.
  TempDir dir;
  DeviceList devices;
  FilePhonebook book{dir / "vireo", devices};
  platform::MemoryRegistry registry;
  RecordingMessageBox boxes;
  ProfileStore store{book, registry, boxes, book.Path()};
};

// The carrier profile gets the card modem, PPP over a phone line, the carrier's fixed DNS pair,
// its credentials and its dial parameters. No box is shown because CreateCarrierProfile is silent.
TEST_F(ProfileStoreTest, CreatesTheCarrierProfile) {
  ASSERT_TRUE(store.CreateCarrierProfile());
  EXPECT_EQ(Names(), std::vector<std::string>{"Lumo.NET"});
  const RasEntry entry = Stored("Lumo.NET");
  EXPECT_EQ(entry.szLocalPhoneNumber, kCarrierDialNumber);
  EXPECT_EQ(entry.szDeviceType, "modem");
  EXPECT_EQ(entry.szDeviceName, kCardModem);
  EXPECT_EQ(entry.dwType, RASET_Phone);
  EXPECT_EQ(entry.dwFramingProtocol, RASFP_Ppp);
  EXPECT_TRUE(entry.dwfNetProtocols & RASNP_Ip);
  EXPECT_EQ(entry.ipaddrDns, kCarrierDnsPrimary);
  EXPECT_EQ(entry.ipaddrDnsAlt, kCarrierDnsSecondary);
  // `set` must all be present and `cleared` all absent. Masking with both and comparing to `set`
  // checks every bit in one expectation.
  const uint32_t set = RASEO_SpecificNameServers | RASEO_IpHeaderCompression |
                       RASEO_RemoteDefaultGateway | RASEO_DisableLcpExtensions | RASEO_RequirePAP |
                       RASEO_SharedPhoneNumbers | RASEO_RequireCHAP;
  const uint32_t cleared = RASEO_ModemLights | RASEO_RequireEncryptedPw | RASEO_RequireSPAP |
                           RASEO_Custom | RASEO_PreviewUserPw | RASEO_RequireMsCHAP |
                           RASEO_RequireMsCHAP2 | RASEO_RequireW95MSCHAP | RASEO_SpecificIpAddr;
  EXPECT_EQ(entry.dwfOptions & (set | cleared), set);
  EXPECT_EQ(Credentials("Lumo.NET"),
            (std::pair<std::string, std::string>{kCarrierUserName, kCarrierPassword}));
  RasDialParams params{kRasDialParamsSize, "Lumo.NET", {}, {}};
  ASSERT_EQ(book.GetEntryDialParams("", params), ERROR_SUCCESS);
  EXPECT_EQ(params.szUserName, kCarrierUserName);
  EXPECT_TRUE(boxes.calls.empty());

  // Without a per-user folder nothing is made.
  TempDir other;
  FilePhonebook empty(other / "vireo", devices);
  ProfileStore noFolder(empty, registry, boxes, "");
  EXPECT_FALSE(noFolder.CreateCarrierProfile());
  EXPECT_EQ(noFolder.EnumProfiles(), std::vector<std::string>{});
}

TEST_F(ProfileStoreTest, OptionBitsAreWrittenAndReadBack) {
  constexpr Ipv4Octets kZero{};
  constexpr Ipv4Octets kIp{192, 168, 1, 20};
  constexpr Ipv4Octets kDns{8, 8, 4, 4};
  const struct {
    const char* what;
    ProfileRecord in;
    uint32_t set, cleared;
    ProfileRecord loaded;  // the flags and addresses a later load shows
  } kCases[] = {
      {"CHAP, automatic",
       {.authChap = 1},
       RASEO_RequireCHAP | RASEO_RequirePAP,
       RASEO_SpecificIpAddr | RASEO_SpecificNameServers,
       {.authChap = 1}},
      {"PAP", {.authChap = 0}, RASEO_RequirePAP, RASEO_RequireCHAP, {.authChap = 0}},
      {"manual IP",
       {.ipManual = 1, .ipAddress = kIp},
       RASEO_SpecificIpAddr,
       0,
       {.ipManual = 1, .ipAddress = kIp}},
      {"manual IP 0.0.0.0 loads as automatic",
       {.ipManual = 1, .ipAddress = kZero},
       RASEO_SpecificIpAddr,
       0,
       {.ipManual = 0}},
      {"manual DNS",
       {.dnsManual = 1, .dnsPrimary = kDns, .dnsSecondary = kIp},
       RASEO_SpecificNameServers,
       0,
       {.dnsManual = 1, .dnsPrimary = kDns, .dnsSecondary = kIp}},
      {"manual WINS",
       {.winsManual = 1, .winsSecondary = kIp},
       RASEO_SpecificNameServers,
       0,
       {.winsManual = 1, .winsSecondary = kIp}},
  };
  // Each case gets its own name, "profile 0" to "profile 5", so no save hits a taken name.
  int n = 0;
  for (const auto& c : kCases) {
    const std::string name = "profile " + std::to_string(n++);
    ProfileRecord record = c.in;
    std::optional<RasEntry> entry = store.NewProfileEntry();
    ASSERT_TRUE(entry);
    // Bits a profile never wants, and one saving leaves alone.
    entry->dwfOptions |= RASEO_RequireMsCHAP2 | RASEO_Custom | RASEO_ModemLights |
                         RASEO_RequireEncryptedPw | RASEO_SharedPhoneNumbers;
    std::string oldName;
    ASSERT_EQ(
        store.SaveProfile(kOwner, record, *entry, true, oldName, {name, "*99#", "user", "pw"}), 1)
        << c.what;
    const RasEntry stored = Stored(name);
    const uint32_t always = RASEO_IpHeaderCompression | RASEO_RemoteDefaultGateway |
                            RASEO_DisableLcpExtensions | RASEO_RequirePAP;
    const uint32_t never = RASEO_ModemLights | RASEO_RequireEncryptedPw | RASEO_RequireSPAP |
                           RASEO_Custom | RASEO_PreviewUserPw | RASEO_RequireMsCHAP |
                           RASEO_RequireMsCHAP2 | RASEO_RequireW95MSCHAP;
    // RequirePAP is in `always`, so even the CHAP case writes PAP alongside CHAP.
    EXPECT_EQ(stored.dwfOptions & (always | c.set), always | c.set) << c.what;
    EXPECT_EQ(stored.dwfOptions & (never | c.cleared), 0u) << c.what;
    // SharedPhoneNumbers was preset on the incoming entry and must survive the save, unlike the
    // other preset bits.
    EXPECT_TRUE(stored.dwfOptions & RASEO_SharedPhoneNumbers) << c.what;
    // The device listing is unchanged, so every save binds the fixture's card modem.
    EXPECT_EQ(stored.szDeviceName, kCardModem);

    ProfileRecord loaded;
    RasEntry buffer;
    ASSERT_TRUE(store.LoadProfile(kOwner, name, buffer, loaded)) << c.what;
    ProfileRecord expected = c.loaded;
    expected.name = name;
    expected.dialNumber = "*99#";
    expected.userName = "user";
    expected.password = "pw";
    expected.ipAddress = c.in.ipAddress;
    EXPECT_EQ(loaded, expected) << c.what;
  }
  // An entry that asks for neither CHAP nor PAP loads as CHAP.
  RasEntry bare = Stored("profile 1");
  bare.dwfOptions &= ~(RASEO_RequireCHAP | RASEO_RequirePAP);
  ASSERT_EQ(book.SetEntryProperties("", "profile 1", bare, kRasEntrySize), ERROR_SUCCESS);
  // "profile 1" is the PAP case. The record starts at authChap 0, so a result of 1 can only come
  // from the load.
  ProfileRecord loaded{.authChap = 0};
  RasEntry buffer;
  ASSERT_TRUE(store.LoadProfile(kOwner, "profile 1", buffer, loaded));
  EXPECT_EQ(loaded.authChap, 1);
  EXPECT_TRUE(boxes.calls.empty());
}

// Covers a plain new save, Apply followed by OK under a new name, and an edit that renames to a
// name with brackets, an equals sign and quotes.
TEST_F(ProfileStoreTest, SavesNewEditsAndRenames) {
  ProfileRecord record;
  // focus starts true, so a success must actively clear it.
  bool focus = true;
  ASSERT_EQ(SaveNew(record, {"Home", "03-1234-5678", "me", "secret"}, &focus), 1);
  EXPECT_FALSE(focus);
  EXPECT_EQ(record.name, "Home");
  EXPECT_EQ(record.dialNumber, "03-1234-5678");
  ProfileRecord work;
  ASSERT_EQ(SaveNew(work, {"Work", "2", "boss", "hunter2"}), 1);

  // Apply, then a new name in the editor and OK: the same entry, renamed.
  std::optional<RasEntry> entry = store.NewProfileEntry();
  ProfileRecord applied;
  std::string oldName;
  // After this save oldName is "Draft". The next save passes the same entry with isNew false, so
  // it is renamed to "Final" rather than added, leaving three names in listing order.
  ASSERT_EQ(store.SaveProfile(kOwner, applied, *entry, true, oldName, {"Draft", "3", "", ""}), 1);
  EXPECT_EQ(oldName, "Draft");
  ASSERT_EQ(store.SaveProfile(kOwner, applied, *entry, false, oldName, {"Final", "3", "", ""}), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Home", "Work", "Final"}));

  // Characters that mark sections and values in the phonebook file must survive inside a name, and
  // the credentials must follow the rename.
  ASSERT_EQ(SaveEdit("Home", {"Home [2] = \"main\"", "03-1234-5678", "me", "secret"}), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Home [2] = \"main\"", "Work", "Final"}));
  EXPECT_EQ(Credentials("Home [2] = \"main\""),
            (std::pair<std::string, std::string>{"me", "secret"}));
  EXPECT_TRUE(boxes.calls.empty());
}

// Every case must return 0, set focus, show only text 92, and leave the record, oldName and both
// files unchanged.
TEST_F(ProfileStoreTest, NameFailuresShowText92AndChangeNothing) {
  ProfileRecord record;
  ASSERT_EQ(SaveNew(record, {"Home", "111", "me", "secret"}), 1);
  ASSERT_EQ(SaveNew(record, {"Work", "222", "boss", "hunter2"}), 1);
  // Raw file snapshots catch any write, including one that a later read would not reveal.
  const std::string phonebookBefore = ReadFile(book.Path());
  const std::string credentialsBefore = ReadFile(book.CredentialsPath());

  const struct {
    const char* what;
    bool isNew;
    std::string oldName;
    std::string newName;
  } kCases[] = {
      {"empty name", true, "", ""},
      {"new profile, name taken", true, "", "Work"},
      {"new profile, line break in name", true, "", "a\nb"},
      {"rename onto a taken name", false, "Home", "Work"},
      {"rename to an invalid name", false, "Home", std::string(257, 'x')},
      {"entry gone meanwhile", false, "Gone", "Gone"},
  };
  for (const auto& c : kCases) {
    RasEntry entry;
    ProfileRecord edited;
    if (!c.isNew) store.LoadProfile(kOwner, c.oldName, entry, edited);
    // Loading "Gone" fails and shows text 90. Clearing afterwards counts only the box from the
    // save.
    boxes.calls.clear();
    const ProfileRecord before = edited;
    std::string oldName = c.oldName;
    bool focus = false;
    EXPECT_EQ(store.SaveProfile(kOwner, edited, entry, c.isNew, oldName,
                                {c.newName, "999", "x", "y"}, &focus),
              0)
        << c.what;
    EXPECT_TRUE(focus) << c.what;
    EXPECT_EQ(oldName, c.oldName) << c.what;
    EXPECT_EQ(edited, before) << c.what;
    EXPECT_EQ(Boxes(), std::vector<std::string>{LookupText(92)}) << c.what;
  }
  EXPECT_EQ(ReadFile(book.Path()), phonebookBefore);
  EXPECT_EQ(ReadFile(book.CredentialsPath()), credentialsBefore);
}

// Each number is rejected both in an edit and in a new save. focus ends false because the number
// failed, not the name. The edit's rename to "Renamed" must not reach the file, and "Fresh" must
// not be added.
TEST_F(ProfileStoreTest, DialNumbersThatCouldInjectCommandsAreRefusedBeforeAnyChange) {
  using namespace std::string_literals;
  ProfileRecord record;
  ASSERT_EQ(SaveNew(record, {"Home", "111", "me", "secret"}), 1);
  const std::string before = ReadFile(book.Path());
  // Carriage returns, line feeds, an embedded NUL, an escape sequence, a ';' followed by more
  // text, and 129 digits.
  for (const std::string& number : {"111\r"s, "111\rATH\r"s, "1\n"s, "1\0"s, "\x1b[2J"s,
                                    "*05**18#;+CFUN=0"s, std::string(129, '1')}) {
    boxes.calls.clear();
    bool focus = true;
    EXPECT_EQ(SaveEdit("Home", {"Renamed", number, "me", "secret"}, &focus), 0);
    EXPECT_FALSE(focus);
    EXPECT_EQ(Boxes(), std::vector<std::string>{LookupText(92)});
    ProfileRecord fresh;
    EXPECT_EQ(SaveNew(fresh, {"Fresh", number, "", ""}), 0);
  }
  EXPECT_EQ(ReadFile(book.Path()), before);
  EXPECT_EQ(Names(), std::vector<std::string>{"Home"});
}

// Clearing the password must remove the old one from the credentials file itself. The dial
// parameters must then report an empty password too.
TEST_F(ProfileStoreTest, EmptyPasswordClearsStoredCredentials) {
  ProfileRecord record;
  ASSERT_EQ(SaveNew(record, {"Home", "111", "me", "secret"}), 1);
  ASSERT_EQ(SaveEdit("Home", {"Home", "111", "me", ""}), 1);
  EXPECT_EQ(Credentials("Home"), (std::pair<std::string, std::string>{"me", ""}));
  EXPECT_EQ(ReadFile(book.CredentialsPath()).find("secret"), std::string::npos);
  RasDialParams params{kRasDialParamsSize, "Home", {}, {}};
  ASSERT_EQ(book.GetEntryDialParams("", params), ERROR_SUCCESS);
  EXPECT_EQ(params.szPassword, "");
}

// A missing entry shows text 90 and leaves the record as given.
TEST_F(ProfileStoreTest, LoadFailures) {
  ProfileRecord record{.name = "kept", .dialNumber = "kept"};
  const ProfileRecord before = record;
  RasEntry entry;
  EXPECT_FALSE(store.LoadProfile(kOwner, "missing", entry, record));
  EXPECT_EQ(record, before);
  EXPECT_EQ(Boxes(), std::vector<std::string>{LookupText(90)});

  // Unreadable credentials: silent, record untouched.
  ProfileRecord saved;
  ASSERT_EQ(SaveNew(saved, {"Home", "111", "me", "secret"}), 1);
  // Replaces the credentials file with a Home section whose password value the phonebook cannot
  // read. The load must then fail silently and still leave the record untouched.
  WriteFile(book.CredentialsPath(), "[Home]\nPassword=%%\n");
  boxes.calls.clear();
  EXPECT_FALSE(store.LoadProfile(kOwner, "Home", entry, record));
  EXPECT_EQ(record, before);
  EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ProfileStoreTest, DeleteReturnsThePhonebookResult) {
  ProfileRecord record;
  ASSERT_EQ(SaveNew(record, {"Home", "111", "me", "secret"}), 1);
  EXPECT_EQ(store.DeleteProfile("Home"), ERROR_SUCCESS);
  // The second delete passes the phonebook's not-found code through unchanged.
  EXPECT_EQ(store.DeleteProfile("Home"), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

// A device matches only when its type is exactly "modem" and its name starts with the card's
// prefix in any letter case. The first match wins, and no match gives "" without a box.
TEST_F(ProfileStoreTest, FindsTheCardModemAmongDevices) {
  const struct {
    const char* what;
    std::vector<DialDevice> devices;
    std::string expected;
  } kCases[] = {
      {"none", {}, ""},
      {"one other modem", {{"modem", "Generic 56k", ""}}, ""},
      {"prefix in any case",
       {{"modem", "Generic", ""}, {"modem", "LUMO VIREO x", ""}},
       "LUMO VIREO x"},
      {"type compared exactly", {{"Modem", "Lumo Vireo A", ""}, {"isdn", "Lumo Vireo B", ""}}, ""},
      {"first match wins",
       {{"modem", "lumo vireo 1", ""}, {"modem", "Lumo Vireo 2", ""}},
       "lumo vireo 1"},
  };
  for (const auto& c : kCases) {
    devices.devices = c.devices;
    EXPECT_EQ(store.FindCardDevice(kOwner), c.expected) << c.what;
  }
  EXPECT_TRUE(boxes.calls.empty());

  devices.devices = {{"modem", "Other", ""}, {"modem", kCardModem, ""}};
  // listings is reset so failFrom counts from this call. With 0 the size query fails and the store
  // returns "" silently. With 1 only the listing after it fails, and text 88 is shown.
  devices.listings = 0;
  devices.failFrom = 0;  // the first listing fails: silent
  EXPECT_EQ(store.FindCardDevice(kOwner), "");
  EXPECT_TRUE(boxes.calls.empty());
  devices.listings = 0;
  devices.failFrom = 1;  // the listing after the size query fails: text 88
  EXPECT_EQ(store.FindCardDevice(kOwner), "");
  EXPECT_EQ(Boxes(), std::vector<std::string>{LookupText(88)});
}

// With no card listed, a new save leaves the device name empty and binding changes nothing. Once
// the card appears, binding writes its name.
TEST_F(ProfileStoreTest, BindsProfilesToTheCard) {
  devices.devices = {};
  ProfileRecord record;
  ASSERT_EQ(SaveNew(record, {"Home", "111", "me", "secret"}), 1);
  EXPECT_EQ(Stored("Home").szDeviceName, "");

  store.BindProfileToCard(kOwner, "Home");  // no card: device left alone
  EXPECT_EQ(Stored("Home").szDeviceName, "");
  devices.devices = {{"modem", kCardModem, ""}};
  store.BindProfileToCard(kOwner, "Home");
  EXPECT_EQ(Stored("Home").szDeviceName, kCardModem);
  EXPECT_TRUE(boxes.calls.empty());

  // Binding an entry that does not exist is reported with text 88.
  store.BindProfileToCard(kOwner, "Missing");
  EXPECT_EQ(Boxes(), std::vector<std::string>{LookupText(88)});
}

// Each case builds a separate phonebook holding just its entries, in order. The resolver tries the
// remembered name, then the carrier profile, then the first listed entry, comparing names
// case-sensitively.
TEST_F(ProfileStoreTest, ResolvesTheDefaultProfile) {
  const struct {
    std::vector<std::string> entries;
    std::string remembered;
    std::string expected;
  } kCases[] = {
      {{"A", "Lumo.NET", "B"}, "B", "B"},
      {{"A", "Lumo.NET", "B"}, "gone", "Lumo.NET"},
      {{"B", "A"}, "gone", "B"},
      {{"lumo.net", "A"}, "LUMO.NET", "lumo.net"},  // names compare exactly
      {{}, "gone", ""},
  };
  for (const auto& c : kCases) {
    TempDir scratch;
    FilePhonebook local(scratch / "vireo", devices);
    for (const std::string& name : c.entries) {
      // DefaultEntryProperties gives a writable entry; dwSize is filled in before it is written.
      RasEntry entry = DefaultEntryProperties();
      entry.dwSize = kRasEntrySize;
      ASSERT_EQ(local.SetEntryProperties("", name, entry, kRasEntrySize), ERROR_SUCCESS);
    }
    ProfileStore localStore(local, registry, boxes, local.Path());
    EXPECT_EQ(localStore.ResolveDefaultProfile(c.remembered), c.expected) << c.remembered;
  }
  // A phonebook that cannot be listed gives no default.
  ASSERT_TRUE(platform::MakeDirectories(dir / "vireo"));
  WriteFile(book.Path(), "[Lumo.NET]\ngarbage\n");
  EXPECT_EQ(store.EnumProfiles(), std::nullopt);
  EXPECT_EQ(store.ResolveDefaultProfile("Lumo.NET"), "");
}

TEST_F(ProfileStoreTest, DefaultProfileNameInTheSettings) {
  // The limit is counted in characters: 255 multibyte characters plus one ASCII character make 256
  // characters but many more bytes. That reads back whole, while one more character does not.
  const std::string k256 = Repeat("接", 255) + "x";
  const struct {
    const char* what;
    std::optional<std::string> stored;  // nullopt: no value
    std::string expected;               // read over "current"
  } kCases[] = {
      {"256 characters read back whole", k256, k256},
      {"257 characters do not read", k256 + "y", "current"},
      {"empty is ignored", "", "current"},
      {"missing is ignored", std::nullopt, "current"},
      {"a stored terminator ends the name", std::string("Home\0junk", 9), "Home"},
  };
  for (const auto& c : kCases) {
    // The value is deleted before each case, so "missing" really is missing and no earlier case
    // leaks in.
    registry.DeleteValue(kSettingsKey, "CONNECT_ENTRY");
    if (c.stored) {
      registry.WriteValue(kSettingsKey, "CONNECT_ENTRY", platform::RegValue::String(*c.stored));
    }
    // Starting from "current" shows whether the read replaced the name or left it alone.
    std::string name = "current";
    store.ReadDefaultProfileName(name);
    EXPECT_EQ(name, c.expected) << c.what;
  }

  // A 256-character name is stored exactly and reads back whole.
  store.WriteDefaultProfileName(k256);
  EXPECT_EQ(registry.ReadValue(kSettingsKey, "CONNECT_ENTRY"), platform::RegValue::String(k256));
  std::string name;
  store.ReadDefaultProfileName(name);
  EXPECT_EQ(name, k256);

  // Without the settings key nothing is written.
  platform::MemoryRegistry bare;
  // A registry without the settings key: writing must not create it.
  ProfileStore noKey(book, bare, boxes, book.Path());
  noKey.WriteDefaultProfileName("Home");
  EXPECT_FALSE(bare.KeyExists(kSettingsKey));
}

}  // namespace
}  // namespace vireo::profiles
