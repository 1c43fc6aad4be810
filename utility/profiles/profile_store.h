// The profile store: connection profiles are entries of the dial-up
// phonebook, and this is the one place that knows how a profile maps onto an
// entry — which fields and option bits are written, how credentials are kept,
// how the card's modem is found and bound, how the carrier's profile is made,
// and which profile is the default. The program itself stores only the
// default profile's name (`CONNECT_ENTRY`).
//
// Every operation runs on the window thread; failures that the user must see
// are shown here, through the message-box service, with the error icon and
// the application title.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_box.h"
#include "common/settings.h"
#include "platform/dialup/phonebook.h"
#include "platform/registry.h"

namespace vireo::profiles {

using Ipv4Octets = std::array<uint8_t, 4>;  // first octet first

// `ProfileRecord`: one profile as the Setting page and the editor dialogs pass
// it around (copied whole). A default-constructed record is the reset state.
struct ProfileRecord {
  std::string name;
  std::string dialNumber;
  std::string userName;
  std::string password;
  int ipManual = 0;
  int authChap = 1;
  int dnsManual = 0;
  int winsManual = 0;
  int isDefault = 0;
  Ipv4Octets ipAddress{};
  Ipv4Octets dnsPrimary{};
  Ipv4Octets dnsSecondary{};
  Ipv4Octets winsPrimary{};
  Ipv4Octets winsSecondary{};
  friend bool operator==(const ProfileRecord&, const ProfileRecord&) = default;
};

// The profile editor's four text fields at the moment of saving.
struct ProfileFieldTexts {
  std::string name;
  std::string dialNumber;
  std::string userName;
  std::string password;
};

// Registry value (under kSettingsKey) holding the default profile.
inline constexpr std::string_view kConnectEntryValue = "CONNECT_ENTRY";
// Longest `CONNECT_ENTRY` that reads back, in characters.
inline constexpr std::size_t kConnectEntryMaxChars = 256;

class ProfileStore {
 public:
  // `userPhonebook` is the user's own phonebook file, which the carrier
  // profile is written into by name; empty when the user has no per-user
  // folder, and the carrier profile is then not created.
  ProfileStore(platform::dialup::Phonebook& phonebook, platform::Registry& registry,
               MessageBoxService& messageBox, std::string userPhonebook);

  // `EnumProfiles`: entry names in the phonebook's order; nullopt on failure.
  std::optional<std::vector<std::string>> EnumProfiles();

  // `FindCardDevice`: the name of the card's modem device, or "" (a failed
  // listing after the size query shows text 88).
  std::string FindCardDevice(WindowId owner);

  // `BindProfileToCard`: points the entry at the card's modem (when one is
  // listed) and writes it back; failures show text 88.
  void BindProfileToCard(WindowId owner, const std::string& name);

  // `CreateCarrierProfile`: writes the carrier's profile into the user's own
  // phonebook. Silent; false when any step failed (what was written stays).
  bool CreateCarrierProfile();

  // `NewProfileEntry`: the default properties for a profile not yet saved;
  // nullopt when the phonebook gives none.
  std::optional<platform::dialup::RasEntry> NewProfileEntry();

  // `LoadProfile`: reads the entry into `entry` and fills `record` from it and
  // its stored user name and password (isDefault is left alone). An unreadable
  // entry or dial parameters show text 90; unreadable credentials are silent.
  // True when the record was filled.
  bool LoadProfile(WindowId owner, const std::string& name, platform::dialup::RasEntry& entry,
                   ProfileRecord& record);

  // `SaveProfile`: validates the name (and gives the entry its new name),
  // copies the field texts into `record`, then writes the entry, the
  // credentials and the dial parameters. Returns 1 on success; 0 after
  // showing text 92 for whichever step failed. `oldName` becomes the saved
  // name once validation and renaming succeeded. `focusNameField`, when
  // given, tells whether the failure was the name's (empty, invalid, taken,
  // or not given to the entry) so the editor can put the focus there.
  int SaveProfile(WindowId owner, ProfileRecord& record, platform::dialup::RasEntry& entry,
                  bool isNew, std::string& oldName, const ProfileFieldTexts& editor,
                  bool* focusNameField = nullptr);

  // `DeleteProfile`: the phonebook's result (0 = deleted); the caller reports.
  uint32_t DeleteProfile(const std::string& name);

  // `ReadDefaultProfileName`: replaces `name` with the stored `CONNECT_ENTRY`;
  // a missing, unreadable, empty or over-long value leaves it unchanged.
  void ReadDefaultProfileName(std::string& name);
  // `WriteDefaultProfileName`: stores `name`; nothing when the settings key
  // does not exist.
  void WriteDefaultProfileName(const std::string& name);

  // `ResolveDefaultProfile`: `remembered` when that entry exists, else the
  // carrier profile when it exists, else the first entry listed; "" when the
  // listing fails or is empty.
  std::string ResolveDefaultProfile(const std::string& remembered);

 private:
  // Size query, then the read into a fresh record; nullopt on failure.
  std::optional<platform::dialup::RasEntry> ReadEntry(std::string_view phonebook,
                                                      std::string_view name);
  void ShowError(WindowId owner, int textKey);

  platform::dialup::Phonebook& phonebook_;
  platform::Registry& registry_;
  MessageBoxService& messageBox_;
  std::string userPhonebook_;
};

}  // namespace vireo::profiles
