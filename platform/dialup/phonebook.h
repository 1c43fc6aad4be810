// The dial-up service's phonebook: named entries with their connection
// properties, the dial parameters and credentials stored with each entry, and
// the dial-up devices the entries can be bound to.
//
// The interface keeps the shape of the platform calls the profile logic was
// written against, including their result codes and the record sizes that
// select a record revision, so that the logic branches exactly as it always
// has. Every operation returns 0 on success or one of the ERROR_ codes below.
//
// Size queries. Where the platform asks "how big a buffer do I need?", we ask
// "how many records?":
//  - GetEntryProperties with no entry answers ERROR_BUFFER_TOO_SMALL and the
//    record size; the caller then passes a RasEntry whose dwSize is
//    kRasEntrySize. A wrong dwSize answers ERROR_INVALID_SIZE.
//  - EnumEntries / EnumDevices take a span of records, each with its dwSize
//    set. When the span holds too few, they answer ERROR_BUFFER_TOO_SMALL with
//    the byte count needed (records × record size); the caller allocates
//    byte count / record size records and asks again.
//
// Names compare exactly (byte for byte, so letter case matters). The
// `phonebook` argument names a phonebook file; empty means the default view,
// which includes the user's own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vireo::platform::dialup {

// Results.
inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;  // the device list could not be taken
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INVALID_NAME = 123;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_BUFFER_TOO_SMALL = 603;
inline constexpr uint32_t ERROR_CANNOT_OPEN_PHONEBOOK = 621;
inline constexpr uint32_t ERROR_CANNOT_LOAD_PHONEBOOK = 622;
inline constexpr uint32_t ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
inline constexpr uint32_t ERROR_CANNOT_WRITE_PHONEBOOK = 624;
inline constexpr uint32_t ERROR_CORRUPT_PHONEBOOK = 625;
inline constexpr uint32_t ERROR_INVALID_SIZE = 632;

// Record revisions, written into each record's dwSize.
inline constexpr uint32_t kRasEntrySize = 5616;
inline constexpr uint32_t kRasDialParamsSize = 2104;
inline constexpr uint32_t kRasCredentialsSize = 1068;
inline constexpr uint32_t kRasEntryNameSize = 1048;
inline constexpr uint32_t kRasDevInfoSize = 296;

// dwfOptions bits (the platform's values).
inline constexpr uint32_t RASEO_SpecificIpAddr = 0x2;
inline constexpr uint32_t RASEO_SpecificNameServers = 0x4;
inline constexpr uint32_t RASEO_IpHeaderCompression = 0x8;
inline constexpr uint32_t RASEO_RemoteDefaultGateway = 0x10;
inline constexpr uint32_t RASEO_DisableLcpExtensions = 0x20;
inline constexpr uint32_t RASEO_ModemLights = 0x100;
inline constexpr uint32_t RASEO_SwCompression = 0x200;
inline constexpr uint32_t RASEO_RequireEncryptedPw = 0x400;
inline constexpr uint32_t RASEO_RequirePAP = 0x40000;
inline constexpr uint32_t RASEO_RequireSPAP = 0x80000;
inline constexpr uint32_t RASEO_Custom = 0x100000;
inline constexpr uint32_t RASEO_SharedPhoneNumbers = 0x800000;
inline constexpr uint32_t RASEO_PreviewUserPw = 0x1000000;
inline constexpr uint32_t RASEO_ShowDialingProgress = 0x4000000;
inline constexpr uint32_t RASEO_RequireCHAP = 0x8000000;
inline constexpr uint32_t RASEO_RequireMsCHAP = 0x10000000;
inline constexpr uint32_t RASEO_RequireMsCHAP2 = 0x20000000;
inline constexpr uint32_t RASEO_RequireW95MSCHAP = 0x40000000;

inline constexpr uint32_t RASNP_Ip = 0x4;
inline constexpr uint32_t RASFP_Ppp = 1;
inline constexpr uint32_t RASET_Phone = 1;
inline constexpr std::string_view RASDT_Modem = "modem";

// Credential mask bits.
inline constexpr uint32_t RASCM_UserName = 0x1;
inline constexpr uint32_t RASCM_Password = 0x2;

// Longest entry name, in UTF-16 code units (a character beyond the Basic
// Multilingual Plane counts two), the measure of every other name limit: the
// editor's field, the default profile's value and the history files.
inline constexpr std::size_t kMaxEntryNameChars = 256;

struct RasIpAddr {
  uint8_t a = 0, b = 0, c = 0, d = 0;  // first octet first
  friend bool operator==(const RasIpAddr&, const RasIpAddr&) = default;
};

// Records start zero-filled (dwSize 0), as a freshly allocated buffer would;
// callers set dwSize before handing one in.
struct RasEntry {
  uint32_t dwSize = 0;
  uint32_t dwfOptions = 0;
  uint32_t dwType = 0;
  uint32_t dwfNetProtocols = 0;
  uint32_t dwFramingProtocol = 0;
  std::string szLocalPhoneNumber;
  std::string szDeviceType;
  std::string szDeviceName;
  RasIpAddr ipaddr;
  RasIpAddr ipaddrDns;
  RasIpAddr ipaddrDnsAlt;
  RasIpAddr ipaddrWins;
  RasIpAddr ipaddrWinsAlt;
  friend bool operator==(const RasEntry&, const RasEntry&) = default;
};

struct RasDialParams {
  uint32_t dwSize = 0;
  std::string szEntryName;
  std::string szUserName;
  std::string szPassword;
};

struct RasCredentials {
  uint32_t dwSize = 0;
  uint32_t dwMask = 0;
  std::string szUserName;
  std::string szPassword;
};

struct RasEntryName {
  uint32_t dwSize = 0;
  std::string szEntryName;
};

struct RasDevInfo {
  uint32_t dwSize = 0;
  std::string szDeviceType;
  std::string szDeviceName;
  // Where the device is reached (a tty path), for the dialler; empty for a
  // device that has no port of ours.
  std::string port;
};

class Phonebook {
 public:
  virtual ~Phonebook() = default;

  // 0 when `name` is a valid entry name not yet taken; ERROR_ALREADY_EXISTS
  // when an entry has it; ERROR_INVALID_NAME when it cannot name an entry.
  virtual uint32_t ValidateEntryName(std::string_view phonebook, std::string_view name) = 0;

  // `entry` null: the size query (ERROR_BUFFER_TOO_SMALL, *entrySize =
  // kRasEntrySize). An empty `name` gives the default properties of a new
  // entry; a name with no entry gives ERROR_CANNOT_FIND_PHONEBOOK_ENTRY.
  virtual uint32_t GetEntryProperties(std::string_view phonebook, std::string_view name,
                                      RasEntry* entry, uint32_t* entrySize) = 0;
  // Creates the entry (at the end of the listing) or replaces its
  // properties. Refuses an invalid name and a phone number that is not
  // IsDialableNumber (ERROR_INVALID_PARAMETER), before writing anything.
  virtual uint32_t SetEntryProperties(std::string_view phonebook, std::string_view name,
                                      const RasEntry& entry, uint32_t entrySize) = 0;
  // Keeps the entry's place in the listing and its credentials. The old entry
  // is untouched when `newName` is invalid or taken.
  virtual uint32_t RenameEntry(std::string_view phonebook, std::string_view oldName,
                               std::string_view newName) = 0;
  // Removes the entry and its credentials.
  virtual uint32_t DeleteEntry(std::string_view phonebook, std::string_view name) = 0;
  // Entry names in the order the entries were created. *bytes receives the
  // byte count the full listing needs, *entries the number of names written.
  virtual uint32_t EnumEntries(std::string_view phonebook, std::span<RasEntryName> names,
                               uint32_t* bytes, uint32_t* entries) = 0;

  // The dial parameters and the credentials are two views of what is stored
  // with an entry: a user name and a password.
  // Fills user name and password of the entry named in params.szEntryName.
  virtual uint32_t GetEntryDialParams(std::string_view phonebook, RasDialParams& params) = 0;
  // Stores user name and password; `removePassword` stores the user name and
  // forgets the password.
  virtual uint32_t SetEntryDialParams(std::string_view phonebook, const RasDialParams& params,
                                      bool removePassword) = 0;
  // Fills the members dwMask asks for.
  virtual uint32_t GetCredentials(std::string_view phonebook, std::string_view name,
                                  RasCredentials& credentials) = 0;
  // Stores the members dwMask names; `clear` sets them to empty instead.
  virtual uint32_t SetCredentials(std::string_view phonebook, std::string_view name,
                                  const RasCredentials& credentials, bool clear) = 0;

  // Dial-up devices, in a stable order; same size protocol as EnumEntries.
  virtual uint32_t EnumDevices(std::span<RasDevInfo> devices, uint32_t* bytes, uint32_t* count) = 0;
};

// Whether `name` can name an entry: not empty, at most kMaxEntryNameChars
// UTF-16 units of valid UTF-8, and no control character or line break (C0,
// DEL, C1, U+2028, U+2029). Brackets, '=', quotes, backslashes and any other
// character are fine.
bool IsValidEntryName(std::string_view name);
// The same rule with the limit counted in characters, as phonebooks were
// once written: an entry stored then still reads (it cannot be made anew).
bool IsStoredEntryName(std::string_view name);

// The dial number field's limit, in characters.
inline constexpr std::size_t kMaxDialNumberChars = 128;

// Whether `number` may be sent to the modem as "ATD<number>": at most
// kMaxDialNumberChars characters of a data call's dial string only. That is
// the digits, '*', '#', '+', the pause ',', the dial modifiers T (tone),
// P (pulse), W (wait for dial tone), '!' (hook flash) and '@' (wait for
// quiet answer), in either letter case, and the blank, '-', '(' and ')' that
// people write between digits and modems pass over. Anything else is
// refused: ';' or a line end would let the rest run as commands of its own,
// and letters such as 'S' or 'L' select stored numbers or redial.
bool IsDialableNumber(std::string_view number);

}  // namespace vireo::platform::dialup
