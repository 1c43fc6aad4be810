// Where the per-user directories of a Linux desktop are, by the XDG base
// directory rules, with the environment injectable for tests.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vireo::platform {

// Looks up an environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The environment of this process.
EnvLookup ProcessEnvironment();

// $HOME, or the user's home directory from the password database; "" when
// neither is known.
std::string HomeDirectory(const EnvLookup& env);
// $XDG_CONFIG_HOME when set to an absolute path, else ~/.config; "" when the
// home directory is unknown.
std::string ConfigHome(const EnvLookup& env);
// $XDG_DATA_HOME when set to an absolute path, else ~/.local/share; "" when
// the home directory is unknown.
std::string DataHome(const EnvLookup& env);

}  // namespace vireo::platform
