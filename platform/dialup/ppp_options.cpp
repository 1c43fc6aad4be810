#include "platform/dialup/ppp_options.h"

namespace vireo::platform::dialup {
namespace {

bool IsZero(const RasIpAddr& a) { return a == RasIpAddr{}; }

std::string Dotted(const RasIpAddr& a) {
  return std::to_string(a.a) + "." + std::to_string(a.b) + "." + std::to_string(a.c) + "." +
         std::to_string(a.d);
}

}  // namespace

std::vector<std::string> BuildPppArguments(const RasEntry& entry, const RasDialParams& params,
                                           const PppLinkSettings& settings) {
  const uint32_t options = entry.dwfOptions;
  std::vector<std::string> args = {settings.daemon};
  auto add = [&args](std::initializer_list<std::string> words) {
    args.insert(args.end(), words.begin(), words.end());
  };

  if (!settings.peersName.empty()) {
    add({"call", settings.peersName});
  } else {
    // The peer is the carrier's network, which does not authenticate itself.
    add({"noauth"});
    if (settings.passwordFd >= 0) add({"plugin", "passwordfd.so"});
  }
  // Stay in the foreground, as the dialler's child; the line is stdin/stdout.
  add({"nodetach", std::to_string(settings.speed), "modem"});
  if (settings.unit >= 0) add({"unit", std::to_string(settings.unit)});
  if (!params.szEntryName.empty()) add({"ipparam", params.szEntryName});

  // "CHAP" allows CHAP and PAP; "PAP" (RequirePAP without RequireCHAP)
  // allows PAP only. The Microsoft variants and EAP are never offered.
  add({"refuse-eap", "refuse-mschap", "refuse-mschap-v2"});
  const bool papOnly = (options & RASEO_RequirePAP) && !(options & RASEO_RequireCHAP);
  if (papOnly) add({"refuse-chap"});

  if ((options & RASEO_SpecificIpAddr) && !IsZero(entry.ipaddr)) {
    add({Dotted(entry.ipaddr) + ":"});  // our address fixed, the peer's its own choice
  } else {
    add({"noipdefault"});
  }
  const bool fixedDns = (options & RASEO_SpecificNameServers) &&
                        !(IsZero(entry.ipaddrDns) && IsZero(entry.ipaddrDnsAlt));
  if (!fixedDns) add({"usepeerdns"});
  add({(options & RASEO_RemoteDefaultGateway) ? "defaultroute" : "nodefaultroute"});
  if (!(options & RASEO_IpHeaderCompression)) add({"novj"});
  if (!(options & RASEO_SwCompression)) add({"nobsdcomp", "nodeflate"});

  if (!params.szUserName.empty()) add({"user", params.szUserName});
  if (settings.passwordFd >= 0) add({"passwordfd", std::to_string(settings.passwordFd)});
  return args;
}

}  // namespace vireo::platform::dialup
