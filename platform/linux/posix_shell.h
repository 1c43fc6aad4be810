// Shell services on a POSIX system. The program path, the environment, the
// user name and the parent of the fallback runtime directory can be given
// instead, so tests can run programs from a temporary directory and choose
// the locale.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/xdg_dirs.h"
#include "platform/shell.h"

namespace vireo::platform {

struct PosixShellOptions {
  // Instead of /proc/self/exe.
  std::optional<std::string> programPath;
  // Instead of the password database.
  std::optional<std::string> userName;
  EnvLookup env = ProcessEnvironment();
};

class PosixShell : public Shell {
 public:
  explicit PosixShell(PosixShellOptions options = {});

  std::string AppDataDir() override;
  std::string ProgramPath() override;
  std::string ProgramDir() override;
  std::optional<std::string> UserName() override;
  std::optional<std::string> LocaleLanguageName() override;
  // $XDG_RUNTIME_DIR when set to an absolute path; otherwise LockDir().
  std::string RuntimeDir() override;
  // <home>/.cache/vireo-run-<host name>, made with mode 0700 and used only
  // while it is a real directory (not a link) owned by this user that no one
  // else may write to (MakePrivateDirectory); "" otherwise.
  std::string LockDir() override;
  bool SpawnAndWait(const std::string& program, const std::string& argument) override;
  bool Spawn(const std::string& program, const std::vector<std::string>& args) override;
  bool FileExists(const std::string& path) override;
  bool DirExists(const std::string& path) override;
  bool CreateDir(const std::string& path) override;

 private:
  PosixShellOptions options_;
};

// The language name for a locale setting taken from the first non-empty of
// LC_ALL, LC_MESSAGES and LANG: "Japanese" when it begins with "ja" (in any
// letter case: "ja_JP.UTF-8", "ja", "japanese"), "English" for any other or
// none. nullopt when the setting cannot be a locale name: it holds a byte
// outside printable ASCII (a blank, a control byte, a non-ASCII byte).
std::optional<std::string> LanguageNameFromLocale(const EnvLookup& env);

}  // namespace vireo::platform
