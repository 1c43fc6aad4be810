/*
 * Checks BuildPppArguments, which builds the daemon's command line from an entry, dial parameters
 * and link settings. One test pins the whole argument list for the profile the program saves. A
 * table flips single option bits and addresses and checks which words appear or not. Other tests
 * check three things: the password text never lands in argv, a peers name replaces noauth and the
 * plugin, and an empty user name is left out. Has matches whole words; HasPair matches an option
 * directly followed by its value.
 */
#include "platform/dialup/ppp_options.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vireo::platform::dialup {
namespace {

// Distinctive text, so that finding it as a substring of any argument shows it leaked onto the
// command line.
constexpr char kPassword[] = "s3cr3t-Pw";

// Whole-word match, so "passwordfd" does not count as "password".
bool Has(const std::vector<std::string>& args, std::string_view word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

// `option` directly followed by `value`.
bool HasPair(const std::vector<std::string>& args, std::string_view option,
             std::string_view value) {
  // Written as i + 1 < size so an empty list does not wrap around. An option in the last place has
  // no value after it and never matches.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option && args[i + 1] == value) return true;
  }
  return false;
}

// The options the program writes for a saved profile (CHAP, automatic
// addresses), the carrier's DNS servers fixed.
RasEntry CarrierEntry() {
  RasEntry e;
  // Both RequirePAP and RequireCHAP are set, which the builder reads as CHAP, so no refuse-chap
  // appears. SwCompression and SpecificIpAddr stay clear, which gives nobsdcomp, nodeflate and
  // noipdefault.
  e.dwfOptions = RASEO_SpecificNameServers | RASEO_IpHeaderCompression |
                 RASEO_RemoteDefaultGateway | RASEO_DisableLcpExtensions | RASEO_RequirePAP |
                 RASEO_RequireCHAP;
  e.ipaddrDns = {192, 0, 2, 1};
  e.ipaddrDnsAlt = {192, 0, 2, 2};
  return e;
}

// The entry name becomes the ipparam value and the user name follows "user"; kPassword must never
// appear.
const RasDialParams kParams{kRasDialParamsSize, "Lumo.NET", "user@example.net", kPassword};

// An empty peersName makes the builder add noauth, plus the passwordfd plugin when passwordFd is 0
// or more.
PppLinkSettings Settings(int passwordFd, std::string peersName = "", int unit = -1) {
  PppLinkSettings s;
  s.passwordFd = passwordFd;
  s.peersName = std::move(peersName);
  s.unit = unit;
  return s;
}

// The expected order traces the builder. First come noauth and the plugin (no peers name,
// descriptor 3), then nodetach, the default speed and modem, unit 2 and ipparam. Next come the
// three refusals and noipdefault. usepeerdns is missing because both DNS addresses are fixed, and
// novj because header compression is on. The list ends with user and passwordfd 3.
TEST(PppOptionsTest, CarrierProfileGivesTheWholeCommandLine) {
  const PppLinkSettings settings = Settings(3, "", 2);
  const std::vector<std::string> expected = {"/usr/sbin/pppd",
                                             "noauth",
                                             "plugin",
                                             "passwordfd.so",
                                             "nodetach",
                                             "115200",
                                             "modem",
                                             "unit",
                                             "2",
                                             "ipparam",
                                             "Lumo.NET",
                                             "refuse-eap",
                                             "refuse-mschap",
                                             "refuse-mschap-v2",
                                             "noipdefault",
                                             "defaultroute",
                                             "nobsdcomp",
                                             "nodeflate",
                                             "user",
                                             "user@example.net",
                                             "passwordfd",
                                             "3"};
  EXPECT_EQ(BuildPppArguments(CarrierEntry(), kParams, settings), expected);
}

// Each case starts from CarrierEntry, adds and removes bits, and sets the local address and both
// DNS addresses. Only the presence or absence of words is checked, not their order.
TEST(PppOptionsTest, EntryFieldsAndOptionBitsSelectTheOptions) {
  struct Case {
    std::string what;
    uint32_t setBits = 0;
    uint32_t clearBits = 0;
    RasIpAddr ip{};
    RasIpAddr dns{};  // both DNS addresses
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Clearing both bits leaves no refuse-chap, because the builder refuses CHAP only for PAP set
  // without CHAP.
  const uint32_t kAuth = RASEO_RequirePAP | RASEO_RequireCHAP;
  const std::vector<Case> cases = {
      {"CHAP allows CHAP and PAP", 0, 0, {}, {192, 0, 2, 1}, {}, {"refuse-chap", "refuse-pap"}},
      {"PAP alone refuses CHAP",
       RASEO_RequirePAP,
       RASEO_RequireCHAP,
       {},
       {192, 0, 2, 1},
       {"refuse-chap"},
       {"refuse-pap"}},
      {"neither bit reads as CHAP", 0, kAuth, {}, {192, 0, 2, 1}, {}, {"refuse-chap"}},
      {"fixed DNS servers: none from the peer", 0, 0, {}, {192, 0, 2, 1}, {}, {"usepeerdns"}},
      {"DNS bit without addresses: the peer's", 0, 0, {}, {}, {"usepeerdns"}, {}},
      {"no fixed DNS: the peer's",
       0,
       RASEO_SpecificNameServers,
       {},
       {192, 0, 2, 1},
       {"usepeerdns"},
       {}},
      {"no default gateway",
       0,
       RASEO_RemoteDefaultGateway,
       {},
       {192, 0, 2, 1},
       {"nodefaultroute"},
       {"defaultroute"}},
      {"no header compression", 0, RASEO_IpHeaderCompression, {}, {192, 0, 2, 1}, {"novj"}, {}},
      {"software compression kept",
       RASEO_SwCompression,
       0,
       {},
       {192, 0, 2, 1},
       {},
       {"nobsdcomp", "nodeflate"}},
      {"fixed local address",
       RASEO_SpecificIpAddr,
       0,
       {10, 1, 2, 3},
       {192, 0, 2, 1},
       {"10.1.2.3:"},
       {"noipdefault"}},
      {"fixed-address bit with 0.0.0.0",
       RASEO_SpecificIpAddr,
       0,
       {},
       {192, 0, 2, 1},
       {"noipdefault"},
       {"0.0.0.0:"}},
      {"address without the bit",
       0,
       0,
       {10, 1, 2, 3},
       {192, 0, 2, 1},
       {"noipdefault"},
       {"10.1.2.3:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RasEntry entry = CarrierEntry();
    // Bits are set before they are cleared, so a bit named in both lists ends up clear.
    entry.dwfOptions = (entry.dwfOptions | c.setBits) & ~c.clearBits;
    entry.ipaddr = c.ip;
    // An all-zero pair counts as no fixed servers even with the DNS bit set, so usepeerdns is
    // added. Likewise a zero local address falls back to noipdefault.
    entry.ipaddrDns = entry.ipaddrDnsAlt = c.dns;
    const auto args = BuildPppArguments(entry, kParams, Settings(3));
    for (const std::string& word : c.present) EXPECT_TRUE(Has(args, word)) << word;
    for (const std::string& word : c.absent) EXPECT_FALSE(Has(args, word)) << word;
  }
}

// Covers a descriptor, no descriptor, a peers file, and a user name equal to the password. In each
// case the password must not appear inside any argument except the one after "user". "passwordfd
// <fd>" must appear exactly when the descriptor is 0 or more.
TEST(PppOptionsTest, PasswordNeverOnTheCommandLine) {
  struct Case {
    std::string what;
    RasDialParams params;
    PppLinkSettings settings;
  };
  const std::vector<Case> cases = {
      {"from a descriptor", kParams, Settings(3)},
      {"no descriptor", kParams, Settings(-1)},
      {"peers file", kParams, Settings(4, "vireo")},
      {"user name equal to the password", {kRasDialParamsSize, "e", kPassword, kPassword}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto args = BuildPppArguments(CarrierEntry(), c.params, c.settings);
    for (std::size_t i = 0; i < args.size(); ++i) {
      // Only as the user name may the same text appear.
      if (i > 0 && args[i - 1] == "user") continue;
      EXPECT_EQ(args[i].find(kPassword), std::string::npos) << args[i];
    }
    EXPECT_FALSE(Has(args, "password"));
    if (c.settings.passwordFd >= 0) {
      EXPECT_TRUE(HasPair(args, "passwordfd", std::to_string(c.settings.passwordFd)));
    } else {
      EXPECT_FALSE(Has(args, "passwordfd"));
    }
  }
}

// With a peers name, argv[1] and argv[2] are "call vireo" and the privileged noauth and plugin are
// left out. The descriptor and the user name still go on the command line.
TEST(PppOptionsTest, PeersFileCarriesThePrivilegedOptions) {
  const auto args = BuildPppArguments(CarrierEntry(), kParams, Settings(3, "vireo"));
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args[1], "call");
  EXPECT_EQ(args[2], "vireo");
  EXPECT_FALSE(Has(args, "noauth"));
  EXPECT_FALSE(Has(args, "plugin"));
  EXPECT_TRUE(HasPair(args, "passwordfd", "3"));
  EXPECT_TRUE(HasPair(args, "user", "user@example.net"));
}

// Default settings with an empty user name: the builder skips "user" entirely rather than passing
// an empty argument.
TEST(PppOptionsTest, AnEmptyUserNameIsLeftOut) {
  const RasDialParams params{kRasDialParamsSize, "x", "", ""};
  const auto args = BuildPppArguments(CarrierEntry(), params, {});
  EXPECT_FALSE(Has(args, "user"));
}

}  // namespace
}  // namespace vireo::platform::dialup
