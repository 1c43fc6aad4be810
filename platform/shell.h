// The operating-system services the programs use besides settings, files
// and devices: where their files go, who the user is, which language the
// user's locale has, starting other programs and simple path tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vireo::platform {

class Shell {
 public:
  virtual ~Shell() = default;

  // The user's application-data folder ($XDG_DATA_HOME, default
  // ~/.local/share); "" when it cannot be had.
  virtual std::string AppDataDir() = 0;
  // The running program's full path; "" when it cannot be had.
  virtual std::string ProgramPath() = 0;
  // ProgramPath() cut at its last '/' (the '/' goes too); "" when unknown.
  virtual std::string ProgramDir() = 0;
  // The user's login name; nullopt when it cannot be had.
  virtual std::optional<std::string> UserName() = 0;
  // The English name of the user's language: "Japanese" for a Japanese
  // locale, "English" for any other (including "C", "POSIX" and none set);
  // nullopt when the locale setting cannot be read.
  virtual std::optional<std::string> LocaleLanguageName() = 0;
  // The directory for per-session files such as the dial-up connections'
  // state; "" when no safe one can be had.
  virtual std::string RuntimeDir() = 0;
  // The directory for locks that hold for the user on this machine, whatever
  // the session's environment (an instance lock must be found by a copy
  // started with or without a session runtime directory); "" when no safe
  // one can be had.
  virtual std::string LockDir() = 0;

  // Starts `program` (a path; no shell is involved) with `argument` as its
  // one argument, however many blanks or quotes it holds, or with no
  // argument when it is empty, and waits without time limit until it ends.
  // False when it cannot be started; its exit status is not looked at.
  virtual bool SpawnAndWait(const std::string& program, const std::string& argument) = 0;
  // Starts `program` with `args` and does not wait; the ended child is
  // reaped. A program name without '/' is looked up on PATH. False when it
  // cannot be started.
  virtual bool Spawn(const std::string& program, const std::vector<std::string>& args) = 0;

  // Whether anything (file, directory, link, device) exists at the path.
  virtual bool FileExists(const std::string& path) = 0;
  // Whether a directory exists at the path.
  virtual bool DirExists(const std::string& path) = 0;
  // Creates one directory level (mode 0700: the user's own data); false
  // when it cannot be created or something already exists there.
  virtual bool CreateDir(const std::string& path) = 0;
};

}  // namespace vireo::platform
