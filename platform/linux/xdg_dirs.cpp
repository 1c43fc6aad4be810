/*
 * Finds the per-user base directories. An absolute value from the injected environment wins;
 * otherwise the path is built under the home directory, which comes from $HOME or the password
 * database. Results that need an unknown home are "".
 */
#include "platform/linux/xdg_dirs.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace vireo::platform {
namespace {

// Unset, empty and relative values all count as unset, so the caller's fallback applies.
std::optional<std::string> AbsoluteVariable(const EnvLookup& env, const std::string& name) {
  std::optional<std::string> value = env(name);
  // The base directory rules say relative values are to be ignored.
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return value;
}

std::string UnderHome(const EnvLookup& env, const char* relative) {
  std::string home = HomeDirectory(env);
  if (home.empty()) return "";
  // "/home/u" gives "/home/u/.config"; a home of "/" gives "/.config".
  if (home.back() != '/') home += '/';
  return home + relative;
}

}  // namespace

EnvLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = ::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::string HomeDirectory(const EnvLookup& env) {
  if (auto home = AbsoluteVariable(env, "HOME")) return *home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, and 16384 bytes are used then; a lookup that
  // fails for any reason yields "".
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return "";
  }
  return found->pw_dir;
}

std::string ConfigHome(const EnvLookup& env) {
  if (auto dir = AbsoluteVariable(env, "XDG_CONFIG_HOME")) return *dir;
  return UnderHome(env, ".config");
}

std::string DataHome(const EnvLookup& env) {
  if (auto dir = AbsoluteVariable(env, "XDG_DATA_HOME")) return *dir;
  return UnderHome(env, ".local/share");
}

}  // namespace vireo::platform
