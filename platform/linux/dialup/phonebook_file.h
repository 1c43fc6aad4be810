// The phonebook kept in files of the user's own:
//   <directory>/phonebook.ini    the entries (text form: phonebook_text.h)
//   <directory>/credentials.ini  user names and passwords, mode 0600; only
//                                this class reads it
//   <directory>/phonebook.lock   serialises writers (flock)
//
// Every operation reads the files afresh, so several programs of the user see
// one phonebook. Every change is a locked read-modify-write that replaces the
// file atomically, so a crash leaves the old or the new file, never a part.
// A file that does not parse is never rewritten: listing and reading fail
// with ERROR_CORRUPT_PHONEBOOK and every change to it is refused, so nothing
// in it is lost.
//
// Where a change spans both files (rename, delete, a new entry), the steps
// are ordered so that an interruption can leave at most stray credentials
// under a name with no entry, which are dropped when an entry of that name is
// made, and never an entry with someone else's credentials.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dialup/devices.h"
#include "platform/dialup/phonebook.h"
#include "platform/dialup/phonebook_text.h"
#include "platform/linux/atomic_file.h"
#include "platform/linux/xdg_dirs.h"

namespace vireo::platform::dialup {

class FilePhonebook : public Phonebook {
 public:
  // `devices` must outlive the phonebook. The directory is made on the
  // first change; an empty `directory` gives a phonebook whose every entry
  // operation fails with ERROR_CANNOT_OPEN_PHONEBOOK (and an empty Path()).
  FilePhonebook(std::string directory, DeviceSource& devices);

  // The user's own phonebook file: the only file a caller may name.
  const std::string& Path() const { return entriesPath_; }
  const std::string& CredentialsPath() const { return credentialsPath_; }

  uint32_t ValidateEntryName(std::string_view phonebook, std::string_view name) override;
  uint32_t GetEntryProperties(std::string_view phonebook, std::string_view name, RasEntry* entry,
                              uint32_t* entrySize) override;
  uint32_t SetEntryProperties(std::string_view phonebook, std::string_view name,
                              const RasEntry& entry, uint32_t entrySize) override;
  uint32_t RenameEntry(std::string_view phonebook, std::string_view oldName,
                       std::string_view newName) override;
  uint32_t DeleteEntry(std::string_view phonebook, std::string_view name) override;
  uint32_t EnumEntries(std::string_view phonebook, std::span<RasEntryName> names, uint32_t* bytes,
                       uint32_t* entries) override;
  uint32_t GetEntryDialParams(std::string_view phonebook, RasDialParams& params) override;
  uint32_t SetEntryDialParams(std::string_view phonebook, const RasDialParams& params,
                              bool removePassword) override;
  uint32_t GetCredentials(std::string_view phonebook, std::string_view name,
                          RasCredentials& credentials) override;
  uint32_t SetCredentials(std::string_view phonebook, std::string_view name,
                          const RasCredentials& credentials, bool clear) override;
  uint32_t EnumDevices(std::span<RasDevInfo> devices, uint32_t* bytes, uint32_t* count) override;

 private:
  uint32_t CheckPhonebook(std::string_view phonebook) const;
  // Makes the directory and takes the writers' lock; every change holds it
  // from its first read to its last write.
  std::optional<FileLock> LockForChange();
  uint32_t LoadEntries(std::vector<StoredEntry>& entries) const;
  uint32_t LoadCredentials(std::vector<StoredCredentials>& credentials) const;
  uint32_t SaveEntries(const std::vector<StoredEntry>& entries);
  uint32_t SaveCredentials(const std::vector<StoredCredentials>& credentials);
  // Reads the entries and checks that `name` has one.
  uint32_t RequireEntry(std::string_view name) const;
  // Applies `change` to the stored credentials of `name` and writes them back
  // when anything changed; an all-empty record is removed.
  template <typename Change>
  uint32_t ChangeCredentials(std::string_view name, Change change);

  std::string directory_;
  std::string entriesPath_;
  std::string credentialsPath_;
  std::string lockPath_;
  DeviceSource& devices_;
};

// The default directory of the user's phonebook: $XDG_CONFIG_HOME/vireo (or
// ~/.config/vireo); "" when the home directory is unknown.
std::string DefaultPhonebookDirectory(const EnvLookup& env);

// The properties a new entry starts with.
RasEntry DefaultEntryProperties();

}  // namespace vireo::platform::dialup
