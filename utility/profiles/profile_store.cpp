/*
 * Keeps the program's dial-up profiles in a phonebook and the default profile's name in the
 * registry, and reports failures through message boxes using texts from the text table. Reads
 * follow a size-probe-then-read pattern (ReadEntry, EnumProfiles, FindCardDevice). LoadProfile
 * turns an entry and its dial parameters into a ProfileRecord. SaveProfile runs the editor's texts
 * and the record's advanced settings the other way: it checks the name and number, renames, sets
 * option bits, device and addresses, writes the entry, then writes the credentials.
 * CreateCarrierProfile writes the carrier's fixed values into the user's own phonebook file, and
 * ResolveDefaultProfile decides which profile stands as the default.
 */
#include "utility/profiles/profile_store.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "common/card_modem.h"
#include "common/text_table.h"
#include "platform/dialup/devices.h"
#include "utility/profiles/carrier_profile.h"

namespace vireo::profiles {

using namespace platform::dialup;

namespace {

// Keys for LookupText. Text 0 is the caption of every box; the tests show the English texts of 90
// ("Profile information acquisition failure.") and 92 ("Profile setting failure.").
constexpr int kTextAppTitle = 0;
constexpr int kTextConnectionInfoFailure = 88;
constexpr int kTextProfileReadFailure = 90;
constexpr int kTextProfileSaveFailure = 92;

// Calls the phonebook "" when no phonebook file is named.
constexpr std::string_view kDefaultPhonebook = "";

// Octet order is kept as written: {192, 168, 0, 5} becomes a=192, b=168, c=168's neighbour 0, d=5,
// and FromRas reverses it exactly.
RasIpAddr ToRas(const Ipv4Octets& o) { return {o[0], o[1], o[2], o[3]}; }
Ipv4Octets FromRas(const RasIpAddr& a) { return {a.a, a.b, a.c, a.d}; }
bool IsZero(const RasIpAddr& a) { return a == RasIpAddr{}; }

void SetBits(uint32_t& word, uint32_t bits, bool on) {
  if (on) {
    word |= bits;
  } else {
    word &= ~bits;
  }
}

// The settings both the profile editor and the carrier profile write on
// every save.
void ApplyCommonSettings(RasEntry& entry) {
  entry.dwfNetProtocols |= RASNP_Ip;
  SetBits(entry.dwfOptions, RASEO_ModemLights | RASEO_PreviewUserPw, false);
  SetBits(entry.dwfOptions,
          RASEO_IpHeaderCompression | RASEO_RemoteDefaultGateway | RASEO_DisableLcpExtensions,
          true);
  entry.dwType = RASET_Phone;
  entry.dwFramingProtocol = RASFP_Ppp;
  entry.szDeviceType = std::string(RASDT_Modem);
}

// Security options no profile of ours asks for.
constexpr uint32_t kUnwantedAuthBits = RASEO_RequireEncryptedPw | RASEO_RequireSPAP | RASEO_Custom |
                                       RASEO_RequireMsCHAP | RASEO_RequireMsCHAP2 |
                                       RASEO_RequireW95MSCHAP;

// Only size and name are filled; GetEntryDialParams fills in the rest for the named entry.
RasDialParams DialParamsFor(std::string_view name) {
  RasDialParams params;
  params.dwSize = kRasDialParamsSize;
  params.szEntryName = std::string(name);
  return params;
}

// The mask asks for the user name and the password, both for reading and for writing.
RasCredentials CredentialsRecord() {
  RasCredentials credentials;
  credentials.dwSize = kRasCredentialsSize;
  credentials.dwMask = RASCM_UserName | RASCM_Password;
  return credentials;
}

}  // namespace

// userPhonebook is used only by CreateCarrierProfile; every other call goes to the default
// phonebook "".
ProfileStore::ProfileStore(Phonebook& phonebook, platform::Registry& registry,
                           MessageBoxService& messageBox, std::string userPhonebook)
    : phonebook_(phonebook),
      registry_(registry),
      messageBox_(messageBox),
      userPhonebook_(std::move(userPhonebook)) {}

// Every error box has an OK button, the error icon and text 0 as its caption.
void ProfileStore::ShowError(WindowId owner, int textKey) {
  messageBox_.ShowMessage(owner, LookupText(textKey), LookupText(kTextAppTitle),
                          MB_OK | MB_ICONERROR);
}

// The first call passes no buffer, so a working phonebook answers with one of the two too-small
// codes and the size it needs. Any other answer, success included, means the entry cannot be read,
// for example when the name is not in the phonebook. The second call reads into an entry whose
// dwSize is set first.
std::optional<RasEntry> ProfileStore::ReadEntry(std::string_view phonebook, std::string_view name) {
  uint32_t size = 0;
  uint32_t rc = phonebook_.GetEntryProperties(phonebook, name, nullptr, &size);
  if (rc != ERROR_INVALID_SIZE && rc != ERROR_BUFFER_TOO_SMALL) return std::nullopt;
  RasEntry entry;
  entry.dwSize = kRasEntrySize;
  if (phonebook_.GetEntryProperties(phonebook, name, &entry, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return entry;
}

// One slot is tried first. If it is too small, the phonebook reports the bytes it needs, and the
// vector is rebuilt with that many slots, each sized, before one retry. For example, three entries
// report 3 * kRasEntryNameSize bytes, which gives three slots. Names come back in phonebook order,
// unsorted, and the loop never reads past the vector even when count is larger.
std::optional<std::vector<std::string>> ProfileStore::EnumProfiles() {
  std::vector<RasEntryName> names(1);
  names[0].dwSize = kRasEntryNameSize;
  uint32_t bytes = kRasEntryNameSize;
  uint32_t count = 0;
  uint32_t rc = phonebook_.EnumEntries(kDefaultPhonebook, names, &bytes, &count);
  if (rc == ERROR_BUFFER_TOO_SMALL) {
    names.assign(bytes / kRasEntryNameSize, RasEntryName{kRasEntryNameSize, {}});
    rc = phonebook_.EnumEntries(kDefaultPhonebook, names, &bytes, &count);
  }
  if (rc != ERROR_SUCCESS) return std::nullopt;
  std::vector<std::string> result;
  for (uint32_t i = 0; i < count && i < names.size(); ++i) result.push_back(names[i].szEntryName);
  return result;
}

// Returns the name of the first modem device that carries the card prefix, or "" when there is
// none. An error box is shown only when the retry after a too-small answer fails; any other
// failure of the first call returns "" silently.
std::string ProfileStore::FindCardDevice(WindowId owner) {
  std::vector<RasDevInfo> devices(1);
  devices[0].dwSize = kRasDevInfoSize;
  uint32_t bytes = kRasDevInfoSize;
  uint32_t count = 0;
  uint32_t rc = phonebook_.EnumDevices(devices, &bytes, &count);
  if (rc == ERROR_BUFFER_TOO_SMALL) {
    devices.assign(bytes / kRasDevInfoSize, RasDevInfo{kRasDevInfoSize, {}, {}, {}});
    rc = phonebook_.EnumDevices(devices, &bytes, &count);
    if (rc != ERROR_SUCCESS) {
      ShowError(owner, kTextConnectionInfoFailure);
      return "";
    }
  } else if (rc != ERROR_SUCCESS) {
    return "";
  }
  for (uint32_t i = 0; i < count && i < devices.size(); ++i) {
    if (devices[i].szDeviceType == RASDT_Modem && HasCardDevicePrefix(devices[i].szDeviceName)) {
      return devices[i].szDeviceName;
    }
  }
  return "";
}

// The entry keeps its old device when no card device is found. A failed read or write shows text
// 88 and leaves the phonebook as it was.
void ProfileStore::BindProfileToCard(WindowId owner, const std::string& name) {
  std::optional<RasEntry> entry = ReadEntry(kDefaultPhonebook, name);
  if (!entry) {
    ShowError(owner, kTextConnectionInfoFailure);
    return;
  }
  std::string device = FindCardDevice(owner);
  if (!device.empty()) entry->szDeviceName = std::move(device);
  if (phonebook_.SetEntryProperties(kDefaultPhonebook, name, *entry, entry->dwSize) !=
      ERROR_SUCCESS) {
    ShowError(owner, kTextConnectionInfoFailure);
  }
}

// Works in two phases on the user's phonebook file. First it writes a fresh entry under the
// carrier's name. Then it reads that entry back together with its credentials and dial parameters,
// puts the carrier's values in and writes everything again. Any failed step returns false at once
// without a box. Steps already done stay done, so a failure late in the run leaves the entry with
// only part of its values.
bool ProfileStore::CreateCarrierProfile() {
  const std::string_view book = userPhonebook_;
  if (book.empty()) return false;
  const std::string name(kCarrierProfileName);

  std::optional<RasEntry> entry = ReadEntry(book, "");
  if (!entry) return false;
  ApplyCommonSettings(*entry);
  entry->dwfOptions |= RASEO_SharedPhoneNumbers;
  if (phonebook_.SetEntryProperties(book, name, *entry, entry->dwSize) != ERROR_SUCCESS) {
    return false;
  }

  entry = ReadEntry(book, name);
  if (!entry) return false;
  RasCredentials credentials = CredentialsRecord();
  if (phonebook_.GetCredentials(book, name, credentials) != ERROR_SUCCESS) return false;
  RasDialParams params = DialParamsFor(name);
  if (phonebook_.GetEntryDialParams(book, params) != ERROR_SUCCESS) return false;

  // The carrier profile always uses its own DNS servers and asks for both PAP and CHAP, whatever
  // the starting entry held.
  entry->ipaddrDns = kCarrierDnsPrimary;
  entry->ipaddrDnsAlt = kCarrierDnsSecondary;
  SetBits(entry->dwfOptions, kUnwantedAuthBits, false);
  SetBits(entry->dwfOptions, RASEO_SpecificNameServers | RASEO_RequirePAP | RASEO_RequireCHAP,
          true);
  entry->szLocalPhoneNumber = std::string(kCarrierDialNumber);
  ApplyCommonSettings(*entry);
  std::string device = FindCardDevice(0);
  if (!device.empty()) entry->szDeviceName = std::move(device);
  if (phonebook_.SetEntryProperties(book, name, *entry, entry->dwSize) != ERROR_SUCCESS) {
    return false;
  }

  // User name and password go into both structures, so credentials and dial parameters agree.
  params.szUserName = credentials.szUserName = std::string(kCarrierUserName);
  params.szPassword = credentials.szPassword = std::string(kCarrierPassword);
  // Size and mask are set again because GetCredentials filled this structure, and the write must
  // name both fields.
  credentials.dwSize = kRasCredentialsSize;
  credentials.dwMask = RASCM_UserName | RASCM_Password;
  return phonebook_.SetCredentials(book, name, credentials, false) == ERROR_SUCCESS &&
         phonebook_.SetEntryDialParams(book, params, false) == ERROR_SUCCESS;
}

// nullopt when no starting entry can be read; ProfileEditorModel::Open then starts from an empty
// RasEntry.
std::optional<RasEntry> ProfileStore::NewProfileEntry() { return ReadEntry(kDefaultPhonebook, ""); }

// entry is overwritten as soon as the read succeeds, even when a later step fails; record is
// changed only on success. A failed credentials read returns false without a box, while the other
// two failures show text 90.
bool ProfileStore::LoadProfile(WindowId owner, const std::string& name, RasEntry& entry,
                               ProfileRecord& record) {
  std::optional<RasEntry> read = ReadEntry(kDefaultPhonebook, name);
  if (!read) {
    ShowError(owner, kTextProfileReadFailure);
    return false;
  }
  entry = std::move(*read);
  RasCredentials credentials = CredentialsRecord();
  if (phonebook_.GetCredentials(kDefaultPhonebook, name, credentials) != ERROR_SUCCESS) {
    return false;
  }
  RasDialParams params = DialParamsFor(name);
  if (phonebook_.GetEntryDialParams(kDefaultPhonebook, params) != ERROR_SUCCESS) {
    ShowError(owner, kTextProfileReadFailure);
    return false;
  }

  record.name = params.szEntryName;
  record.dialNumber = entry.szLocalPhoneNumber;
  record.userName = params.szUserName;
  record.password = params.szPassword;
  record.ipAddress = FromRas(entry.ipaddr);
  record.dnsPrimary = FromRas(entry.ipaddrDns);
  record.dnsSecondary = FromRas(entry.ipaddrDnsAlt);
  record.winsPrimary = FromRas(entry.ipaddrWins);
  record.winsSecondary = FromRas(entry.ipaddrWinsAlt);
  // IP counts as manual only when the bit is set and the address is not 0.0.0.0.
  record.ipManual = (entry.dwfOptions & RASEO_SpecificIpAddr) && !IsZero(entry.ipaddr) ? 1 : 0;
  // One option bit covers both DNS and WINS, so each is judged by its own addresses: any nonzero
  // server makes it manual.
  record.dnsManual = !IsZero(entry.ipaddrDns) || !IsZero(entry.ipaddrDnsAlt) ? 1 : 0;
  record.winsManual = !IsZero(entry.ipaddrWins) || !IsZero(entry.ipaddrWinsAlt) ? 1 : 0;
  const bool chap = entry.dwfOptions & RASEO_RequireCHAP;
  const bool pap = entry.dwfOptions & RASEO_RequirePAP;
  // CHAP is off only when PAP is required without CHAP. PAP only gives 0; both, or neither, give
  // 1.
  record.authChap = chap || !pap ? 1 : 0;
  return true;
}

// Returns 1 on success. On failure it shows text 92, returns 0 and sets *focusNameField to whether
// the name was at fault. Nothing is renamed or written until the name and the number pass.
int ProfileStore::SaveProfile(WindowId owner, ProfileRecord& record, RasEntry& entry, bool isNew,
                              std::string& oldName, const ProfileFieldTexts& editor,
                              bool* focusNameField) {
  // Cleared first, so a successful save always leaves it false.
  if (focusNameField) *focusNameField = false;
  auto fail = [&](bool nameAtFault) {
    if (focusNameField) *focusNameField = nameAtFault;
    ShowError(owner, kTextProfileSaveFailure);
    return 0;
  };
  const std::string& name = editor.name;
  if (name.empty()) return fail(true);
  // The number goes to the modem as "ATD<number>": a ';' or a line end would
  // let the rest run as commands of its own, and the field holds 128
  // characters. It is refused before anything is renamed or written.
  if (!IsDialableNumber(editor.dialNumber)) return fail(false);

  // An existing profile must still exist under oldName. The phonebook then refuses oldName as a
  // new name; success means the entry has vanished. A rename onto a name that is taken fails here
  // too: editing "Work" into "Home" while "Home" exists.
  if (!isNew) {
    // Non-zero means the name is taken, i.e. the entry is still there.
    if (phonebook_.ValidateEntryName(kDefaultPhonebook, oldName) == ERROR_SUCCESS) {
      return fail(true);
    }
    if (name != oldName &&
        phonebook_.RenameEntry(kDefaultPhonebook, oldName, name) != ERROR_SUCCESS) {
      return fail(true);
    }
  } else if (phonebook_.ValidateEntryName(kDefaultPhonebook, name) != ERROR_SUCCESS) {
    return fail(true);
  }

  // From here on, oldName holds the saved name, so the next Apply from the same editor renames or
  // rewrites this entry instead of creating another.
  oldName = name;
  record.name = editor.name;
  record.dialNumber = editor.dialNumber;
  record.userName = editor.userName;
  record.password = editor.password;

  ApplyCommonSettings(entry);
  SetBits(entry.dwfOptions, RASEO_SpecificIpAddr, record.ipManual == 1);
  SetBits(entry.dwfOptions, RASEO_SpecificNameServers,
          record.dnsManual == 1 || record.winsManual == 1);
  // PAP is always required; CHAP follows authChap, so authChap 0 gives PAP alone and 1 gives both.
  SetBits(entry.dwfOptions, RASEO_RequirePAP, true);
  SetBits(entry.dwfOptions, RASEO_RequireCHAP, record.authChap == 1);
  SetBits(entry.dwfOptions, kUnwantedAuthBits, false);
  std::string device = FindCardDevice(owner);
  if (!device.empty()) entry.szDeviceName = std::move(device);
  entry.szLocalPhoneNumber = record.dialNumber;
  // The IP address is written only when it is set by hand, so an automatic profile keeps its old
  // address. DNS and WINS are always written, so zero octets clear them.
  if (record.ipManual == 1) entry.ipaddr = ToRas(record.ipAddress);
  entry.ipaddrDns = ToRas(record.dnsPrimary);
  entry.ipaddrDnsAlt = ToRas(record.dnsSecondary);
  entry.ipaddrWins = ToRas(record.winsPrimary);
  entry.ipaddrWinsAlt = ToRas(record.winsSecondary);

  // A new profile is written once to create it, then read back, and the read-back entry (with the
  // unwanted bits cleared again) replaces the caller's entry for the write below. The entry
  // therefore holds what the phonebook stored.
  if (isNew) {
    if (phonebook_.SetEntryProperties(kDefaultPhonebook, name, entry, entry.dwSize) !=
        ERROR_SUCCESS) {
      return fail(false);
    }
    std::optional<RasEntry> readBack = ReadEntry(kDefaultPhonebook, name);
    if (!readBack) return fail(false);
    entry = std::move(*readBack);
    SetBits(entry.dwfOptions, kUnwantedAuthBits, false);
    RasCredentials credentials = CredentialsRecord();
    if (phonebook_.GetCredentials(kDefaultPhonebook, name, credentials) != ERROR_SUCCESS) {
      return fail(false);
    }
    RasDialParams params = DialParamsFor(name);
    if (phonebook_.GetEntryDialParams(kDefaultPhonebook, params) != ERROR_SUCCESS) {
      return fail(false);
    }
  }
  if (phonebook_.SetEntryProperties(kDefaultPhonebook, name, entry, entry.dwSize) !=
      ERROR_SUCCESS) {
    return fail(false);
  }

  RasDialParams params = DialParamsFor(name);
  params.szUserName = record.userName;
  params.szPassword = record.password;
  RasCredentials credentials = CredentialsRecord();
  credentials.szUserName = record.userName;
  credentials.szPassword = record.password;
  // Computed once, so both writes get the same flag.
  const bool passwordEmpty = record.password.empty();
  if (phonebook_.SetCredentials(kDefaultPhonebook, name, credentials, passwordEmpty) !=
          ERROR_SUCCESS ||
      phonebook_.SetEntryDialParams(kDefaultPhonebook, params, passwordEmpty) != ERROR_SUCCESS) {
    return fail(false);
  }
  return 1;
}

// The phonebook's code is returned as it is; the caller decides what to show.
uint32_t ProfileStore::DeleteProfile(const std::string& name) {
  return phonebook_.DeleteEntry(kDefaultPhonebook, name);
}

// name is left untouched when the value is missing, empty or longer than kConnectEntryMaxChars
// UTF-16 units, which is how a stored empty name reads as "none". The text ends at its first NUL:
// "Work\0x" gives "Work", and text without a NUL is kept whole.
void ProfileStore::ReadDefaultProfileName(std::string& name) {
  std::optional<platform::RegValue> value = registry_.ReadValue(kSettingsKey, kConnectEntryValue);
  if (!value) return;
  // The name ends at a terminator a writer may have stored with it.
  std::string_view text = value->data;
  text = text.substr(0, text.find('\0'));
  if (text.empty() || Utf16Length(text) > kConnectEntryMaxChars) return;
  name = std::string(text);
}

void ProfileStore::WriteDefaultProfileName(const std::string& name) {
  // Nothing is written, and nothing is reported, when the settings key is missing.
  if (!registry_.KeyExists(kSettingsKey)) return;
  registry_.WriteValue(kSettingsKey, kConnectEntryValue, platform::RegValue::String(name));
}

// The remembered name wins if it is listed, matched exactly, case included. Otherwise the
// carrier's profile, otherwise the first name in phonebook order. "" when the list is empty or
// cannot be read. Deleting a default "Work" therefore gives the carrier's profile, and deleting
// that gives "Alpha" when it is listed first.
std::string ProfileStore::ResolveDefaultProfile(const std::string& remembered) {
  std::optional<std::vector<std::string>> names = EnumProfiles();
  if (!names) return "";
  auto has = [&](std::string_view wanted) {
    return std::find(names->begin(), names->end(), wanted) != names->end();
  };
  if (has(remembered)) return remembered;
  if (has(kCarrierProfileName)) return std::string(kCarrierProfileName);
  return names->empty() ? "" : names->front();
}

}  // namespace vireo::profiles
