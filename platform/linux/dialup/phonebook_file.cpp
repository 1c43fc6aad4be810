/*
 * Keeps dial-up entries and their credentials in two text files under one directory, with a lock
 * file that serialises changes. Each read parses the whole file afresh and each change rewrites it
 * whole through an atomic replace, so there is no in-memory cache to keep in step. Public calls
 * first check the phonebook path and the caller's size fields, then load, change and save. Every
 * changing call takes the lock before loading. Credentials are always changed by name through
 * ChangeCredentials, ordered so an interruption leaves at most stray credentials, never an entry
 * pointing at another entry's secrets.
 */
#include "platform/linux/dialup/phonebook_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/linux/atomic_file.h"

namespace vireo::platform::dialup {
namespace {

// Returns the first record whose name matches exactly, or end(); callers use the iterator to edit
// or erase in place.
template <typename Record>
auto FindByName(std::vector<Record>& records, std::string_view name) {
  return std::find_if(records.begin(), records.end(),
                      [name](const Record& r) { return r.name == name; });
}

// Fills out with the parsed records of one file; out is cleared first, so it is empty on every
// error path.
template <typename Record>
uint32_t ParseFile(const std::string& path, std::vector<Record>& out,
                   std::optional<std::vector<Record>> (*parse)(std::string_view)) {
  out.clear();
  // Asking for one byte past the bound lets an oversized file show up as longer than
  // kMaxPhonebookBytes rather than passing unnoticed.
  ReadResult read = ReadFileContents(path, kMaxPhonebookBytes + 1);
  // A file not yet written is an empty phonebook, not an error.
  if (read.status == ReadStatus::Missing) return ERROR_SUCCESS;
  if (read.status != ReadStatus::Ok) return ERROR_CANNOT_LOAD_PHONEBOOK;
  if (read.contents.size() > kMaxPhonebookBytes) return ERROR_CORRUPT_PHONEBOOK;
  std::optional<std::vector<Record>> parsed = parse(read.contents);
  if (!parsed) return ERROR_CORRUPT_PHONEBOOK;
  out = std::move(*parsed);
  return ERROR_SUCCESS;
}

// Checks the size field of every record handed in for a listing.
template <typename Record>
bool SizesAre(std::span<Record> records, uint32_t size) {
  // An empty span passes, so a zero-length listing still reaches the size query.
  return std::all_of(records.begin(), records.end(),
                     [size](const Record& r) { return r.dwSize == size; });
}

}  // namespace

// The properties reported for an empty entry name: a phone-type PPP/IP entry on a modem.
RasEntry DefaultEntryProperties() {
  RasEntry entry;
  entry.dwType = RASET_Phone;
  entry.dwfNetProtocols = RASNP_Ip;
  entry.dwFramingProtocol = RASFP_Ppp;
  entry.szDeviceType = std::string(RASDT_Modem);
  entry.dwfOptions = RASEO_RemoteDefaultGateway | RASEO_IpHeaderCompression | RASEO_ModemLights |
                     RASEO_SwCompression | RASEO_PreviewUserPw | RASEO_ShowDialingProgress;
  return entry;
}

// An empty config home gives an empty directory, which the constructor turns into a phonebook
// where every entry call fails.
std::string DefaultPhonebookDirectory(const EnvLookup& env) {
  const std::string config = ConfigHome(env);
  return config.empty() ? "" : config + "/vireo";
}

FilePhonebook::FilePhonebook(std::string directory, DeviceSource& devices)
    : directory_(std::move(directory)), devices_(devices) {
  // Without a directory there is no phonebook: every entry operation fails.
  if (directory_.empty()) return;
  entriesPath_ = directory_ + "/phonebook.ini";
  credentialsPath_ = directory_ + "/credentials.ini";
  lockPath_ = directory_ + "/phonebook.lock";
}

// The directory is made first so the lock file can be created on first use; callers keep the
// result in a local for the whole load-change-save.
std::optional<FileLock> FilePhonebook::LockForChange() {
  if (!MakeDirectories(directory_)) return std::nullopt;
  return FileLock::Acquire(lockPath_);
}

// Only the empty path (meaning the default) or this phonebook's own entries path is accepted.
uint32_t FilePhonebook::CheckPhonebook(std::string_view phonebook) const {
  if (directory_.empty()) return ERROR_CANNOT_OPEN_PHONEBOOK;
  return phonebook.empty() || phonebook == entriesPath_ ? ERROR_SUCCESS
                                                        : ERROR_CANNOT_OPEN_PHONEBOOK;
}

// Missing file gives success with no entries; see ParseFile.
uint32_t FilePhonebook::LoadEntries(std::vector<StoredEntry>& entries) const {
  return ParseFile(entriesPath_, entries, &ParsePhonebookText);
}

uint32_t FilePhonebook::LoadCredentials(std::vector<StoredCredentials>& credentials) const {
  return ParseFile(credentialsPath_, credentials, &ParseCredentialsText);
}

uint32_t FilePhonebook::SaveEntries(const std::vector<StoredEntry>& entries) {
  AtomicWriteOptions options;
  options.newFileMode = 0644;
  return WriteFileAtomically(entriesPath_, FormatPhonebookText(entries), options)
             ? ERROR_SUCCESS
             : ERROR_CANNOT_WRITE_PHONEBOOK;
}

uint32_t FilePhonebook::SaveCredentials(const std::vector<StoredCredentials>& credentials) {
  // The replacement takes the old file's mode; make sure that mode is private.
  struct stat st;
  if (::stat(credentialsPath_.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    if (::chmod(credentialsPath_.c_str(), 0600) != 0) return ERROR_CANNOT_WRITE_PHONEBOOK;
  }
  AtomicWriteOptions options;
  // Applies only when the credentials file does not exist yet.
  options.newFileMode = 0600;
  return WriteFileAtomically(credentialsPath_, FormatCredentialsText(credentials), options)
             ? ERROR_SUCCESS
             : ERROR_CANNOT_WRITE_PHONEBOOK;
}

// Success only if the entry exists; load errors pass through unchanged.
uint32_t FilePhonebook::RequireEntry(std::string_view name) const {
  std::vector<StoredEntry> entries;
  if (uint32_t rc = LoadEntries(entries)) return rc;
  return FindByName(entries, name) == entries.end() ? ERROR_CANNOT_FIND_PHONEBOOK_ENTRY
                                                    : ERROR_SUCCESS;
}

// Loads all credentials, applies change to a copy of the named record (or a fresh one), then
// saves. A record with no user name, password or other keys counts as absent: a new empty one is
// not added, an existing one that becomes empty is erased. An unchanged record skips the write.
// Every caller holds the lock first.
template <typename Change>
uint32_t FilePhonebook::ChangeCredentials(std::string_view name, Change change) {
  std::vector<StoredCredentials> all;
  if (uint32_t rc = LoadCredentials(all)) return rc;
  auto it = FindByName(all, name);
  StoredCredentials record;
  if (it != all.end()) record = *it;
  record.name = std::string(name);
  change(record);
  const bool empty = record.userName.empty() && record.password.empty() && record.otherKeys.empty();
  if (it == all.end()) {
    if (empty) return ERROR_SUCCESS;
    all.push_back(std::move(record));
  } else if (empty) {
    all.erase(it);
  } else if (*it == record) {
    return ERROR_SUCCESS;
  } else {
    *it = std::move(record);
  }
  return SaveCredentials(all);
}

// Success means the name is well formed and free; an existing entry gives ERROR_ALREADY_EXISTS,
// and any other load error is passed on.
uint32_t FilePhonebook::ValidateEntryName(std::string_view phonebook, std::string_view name) {
  if (uint32_t rc = CheckPhonebook(phonebook)) return rc;
  if (!IsValidEntryName(name)) return ERROR_INVALID_NAME;
  const uint32_t rc = RequireEntry(name);
  if (rc == ERROR_SUCCESS) return ERROR_ALREADY_EXISTS;
  return rc == ERROR_CANNOT_FIND_PHONEBOOK_ENTRY ? ERROR_SUCCESS : rc;
}

// Standard size query: with a null entry or *entrySize below kRasEntrySize, the needed size is
// written back with ERROR_BUFFER_TOO_SMALL.
uint32_t FilePhonebook::GetEntryProperties(std::string_view phonebook, std::string_view name,
                                           RasEntry* entry, uint32_t* entrySize) {
  if (uint32_t rc = CheckPhonebook(phonebook)) return rc;
  if (entrySize == nullptr) return ERROR_INVALID_PARAMETER;
  RasEntry found;
  // The entry is looked up before the buffer is checked, so a missing entry is reported even to a
  // size query.
  if (name.empty()) {
    found = DefaultEntryProperties();
  } else {
    std::vector<StoredEntry> entries;
    if (uint32_t rc = LoadEntries(entries)) return rc;
    auto it = FindByName(entries, name);
    if (it == entries.end()) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    found = it->entry;
  }
  if (entry == nullptr || *entrySize < kRasEntrySize) {
    *entrySize = kRasEntrySize;
    return ERROR_BUFFER_TOO_SMALL;
  }
  if (entry->dwSize != kRasEntrySize) return ERROR_INVALID_SIZE;
  // Stored entries keep dwSize as zero, so the caller's size is put back before the copy.
  found.dwSize = entry->dwSize;
  *entry = std::move(found);
  return ERROR_SUCCESS;
}

uint32_t FilePhonebook::SetEntryProperties(std::string_view phonebook, std::string_view name,
                                           const RasEntry& entry, uint32_t entrySize) {
  if (uint32_t rc = CheckPhonebook(phonebook)) return rc;
  if (!IsValidEntryName(name)) return ERROR_INVALID_NAME;
  // Both the structure's own size and the size argument must cover a full RasEntry.
  if (entry.dwSize != kRasEntrySize || entrySize < kRasEntrySize) return ERROR_INVALID_SIZE;
  if (!IsDialableNumber(entry.szLocalPhoneNumber)) return ERROR_INVALID_PARAMETER;
  std::optional<FileLock> lock = LockForChange();
  if (!lock) return ERROR_CANNOT_WRITE_PHONEBOOK;

  std::vector<StoredEntry> entries;
  if (uint32_t rc = LoadEntries(entries)) return rc;
  RasEntry stored = entry;
  // The size field is not kept in the file; GetEntryProperties restores it from the caller.
  stored.dwSize = 0;
  auto it = FindByName(entries, name);
  if (it != entries.end()) {
    it->entry = std::move(stored);
  } else {
    // Credentials left behind under this name by an interrupted change must
    // not become the new entry's. Unreadable credentials stay as they are.
    ChangeCredentials(name, [](StoredCredentials& c) { c = {c.name, {}, {}, {}}; });
    entries.push_back({std::string(name), std::move(stored), {}});
  }
  return SaveEntries(entries);
}

uint32_t FilePhonebook::RenameEntry(std::string_view phonebook, std::string_view oldName,
                                    std::string_view newName) {
  if (uint32_t rc = CheckPhonebook(phonebook)) return rc;
  if (!IsValidEntryName(newName)) return ERROR_INVALID_NAME;
  std::optional<FileLock> lock = LockForChange();
  if (!lock) return ERROR_CANNOT_WRITE_PHONEBOOK;

  std::vector<StoredEntry> entries;
  if (uint32_t rc = LoadEntries(entries)) return rc;
  auto it = FindByName(entries, oldName);
  if (it == entries.end()) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  // Renaming to the same name succeeds once the entry is known to exist, with nothing written.
  if (oldName == newName) return ERROR_SUCCESS;
  if (FindByName(entries, newName) != entries.end()) return ERROR_ALREADY_EXISTS;

  // Credentials first go under the new name as well, then the entry moves,
  // then the old name's copy goes.
  std::vector<StoredCredentials> credentials;
  // Only used to copy the old record; ChangeCredentials reloads the file itself.
  if (uint32_t rc = LoadCredentials(credentials)) return rc;
  auto old = FindByName(credentials, oldName);
  // With no old credentials the copy is empty, so ChangeCredentials erases any stray record under
  // the new name instead of adding one.
  StoredCredentials moved = old != credentials.end() ? *old : StoredCredentials{};
  if (uint32_t rc = ChangeCredentials(newName, [&](StoredCredentials& c) {
        c = moved;
        c.name = std::string(newName);
      })) {
    return rc;
  }
  it->name = std::string(newName);
  // If the entries cannot be saved the new name's copy is removed, leaving the credentials as they
  // were.
  if (uint32_t rc = SaveEntries(entries)) {
    ChangeCredentials(newName, [](StoredCredentials& c) { c = {c.name, {}, {}, {}}; });
    return rc;
  }
  // Failure here is ignored; a leftover old-name record is cleared if an entry of that name is
  // later created.
  ChangeCredentials(oldName, [](StoredCredentials& c) { c = {c.name, {}, {}, {}}; });
  return ERROR_SUCCESS;
}

uint32_t FilePhonebook::DeleteEntry(std::string_view phonebook, std::string_view name) {
  if (uint32_t rc = CheckPhonebook(phonebook)) return rc;
  std::optional<FileLock> lock = LockForChange();
  if (!lock) return ERROR_CANNOT_WRITE_PHONEBOOK;

  std::vector<StoredEntry> entries;
  if (uint32_t rc = LoadEntries(entries)) return rc;
  auto it = FindByName(entries, name);
  if (it == entries.end()) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  // The entry goes first, then its credentials; a failure to remove the credentials still returns
  // success.
  entries.erase(it);
  if (uint32_t rc = SaveEntries(entries)) return rc;
  ChangeCredentials(name, [](StoredCredentials& c) { c = {c.name, {}, {}, {}}; });
  return ERROR_SUCCESS;
}

uint32_t FilePhonebook::EnumEntries(std::string_view phonebook, std::span<RasEntryName> names,
                                    uint32_t* bytes, uint32_t* count) {
  if (uint32_t rc = CheckPhonebook(phonebook)) return rc;
  if (bytes == nullptr || count == nullptr) return ERROR_INVALID_PARAMETER;
  // Every element the caller supplies must carry kRasEntryNameSize, even those beyond the entries
  // written.
  if (!SizesAre(names, kRasEntryNameSize)) return ERROR_INVALID_SIZE;
  std::vector<StoredEntry> entries;
  if (uint32_t rc = LoadEntries(entries)) return rc;
  *bytes = static_cast<uint32_t>(entries.size()) * kRasEntryNameSize;
  *count = 0;
  // *bytes already holds the needed size, e.g. three entries into a span of two give 3 *
  // kRasEntryNameSize, count 0 and ERROR_BUFFER_TOO_SMALL.
  if (entries.size() > names.size()) return ERROR_BUFFER_TOO_SMALL;
  for (std::size_t i = 0; i < entries.size(); ++i) names[i].szEntryName = entries[i].name;
  *count = static_cast<uint32_t>(entries.size());
  return ERROR_SUCCESS;
}

uint32_t FilePhonebook::GetEntryDialParams(std::string_view phonebook, RasDialParams& params) {
  if (uint32_t rc = CheckPhonebook(phonebook)) return rc;
  if (params.dwSize != kRasDialParamsSize) return ERROR_INVALID_SIZE;
  if (uint32_t rc = RequireEntry(params.szEntryName)) return rc;
  std::vector<StoredCredentials> all;
  if (uint32_t rc = LoadCredentials(all)) return rc;
  auto it = FindByName(all, params.szEntryName);
  // An entry with no stored credentials yields an empty user name and password.
  params.szUserName = it != all.end() ? it->userName : "";
  params.szPassword = it != all.end() ? it->password : "";
  return ERROR_SUCCESS;
}

uint32_t FilePhonebook::SetEntryDialParams(std::string_view phonebook, const RasDialParams& params,
                                           bool removePassword) {
  if (uint32_t rc = CheckPhonebook(phonebook)) return rc;
  if (params.dwSize != kRasDialParamsSize) return ERROR_INVALID_SIZE;
  std::optional<FileLock> lock = LockForChange();
  if (!lock) return ERROR_CANNOT_WRITE_PHONEBOOK;
  // The entry check happens under the lock, so it cannot be deleted between the check and the
  // write.
  if (uint32_t rc = RequireEntry(params.szEntryName)) return rc;
  return ChangeCredentials(params.szEntryName, [&](StoredCredentials& c) {
    c.userName = params.szUserName;
    // Removing the password while leaving the user name empty and no other keys drops the record
    // entirely.
    c.password = removePassword ? "" : params.szPassword;
  });
}

uint32_t FilePhonebook::GetCredentials(std::string_view phonebook, std::string_view name,
                                       RasCredentials& credentials) {
  if (uint32_t rc = CheckPhonebook(phonebook)) return rc;
  if (credentials.dwSize != kRasCredentialsSize) return ERROR_INVALID_SIZE;
  if (uint32_t rc = RequireEntry(name)) return rc;
  std::vector<StoredCredentials> all;
  if (uint32_t rc = LoadCredentials(all)) return rc;
  auto it = FindByName(all, name);
  const StoredCredentials found = it != all.end() ? *it : StoredCredentials{};
  // Only fields selected in dwMask are written; the others keep what the caller put there.
  if (credentials.dwMask & RASCM_UserName) credentials.szUserName = found.userName;
  if (credentials.dwMask & RASCM_Password) credentials.szPassword = found.password;
  return ERROR_SUCCESS;
}

uint32_t FilePhonebook::SetCredentials(std::string_view phonebook, std::string_view name,
                                       const RasCredentials& credentials, bool clear) {
  if (uint32_t rc = CheckPhonebook(phonebook)) return rc;
  if (credentials.dwSize != kRasCredentialsSize) return ERROR_INVALID_SIZE;
  std::optional<FileLock> lock = LockForChange();
  if (!lock) return ERROR_CANNOT_WRITE_PHONEBOOK;
  if (uint32_t rc = RequireEntry(name)) return rc;
  return ChangeCredentials(name, [&](StoredCredentials& c) {
    // With clear set, the masked fields are emptied instead of copied from the caller.
    if (credentials.dwMask & RASCM_UserName) c.userName = clear ? "" : credentials.szUserName;
    if (credentials.dwMask & RASCM_Password) c.password = clear ? "" : credentials.szPassword;
  });
}

// Needs no phonebook directory; it only reports what the device source lists.
uint32_t FilePhonebook::EnumDevices(std::span<RasDevInfo> devices, uint32_t* bytes,
                                    uint32_t* count) {
  if (bytes == nullptr || count == nullptr) return ERROR_INVALID_PARAMETER;
  if (!SizesAre(devices, kRasDevInfoSize)) return ERROR_INVALID_SIZE;
  std::optional<std::vector<DialDevice>> listed = devices_.ListDevices();
  // A failed device listing is reported as a general failure, with bytes and count untouched.
  if (!listed) return ERROR_GEN_FAILURE;
  *bytes = static_cast<uint32_t>(listed->size()) * kRasDevInfoSize;
  *count = 0;
  // As in EnumEntries, the needed size is reported and count stays zero when the span is too
  // short.
  if (listed->size() > devices.size()) return ERROR_BUFFER_TOO_SMALL;
  for (std::size_t i = 0; i < listed->size(); ++i) {
    devices[i].szDeviceType = (*listed)[i].type;
    devices[i].szDeviceName = (*listed)[i].name;
    devices[i].port = (*listed)[i].port;
  }
  *count = static_cast<uint32_t>(listed->size());
  return ERROR_SUCCESS;
}

}  // namespace vireo::platform::dialup
