/*
 * Provides shell services for a POSIX process: starting programs, finding the program's own path,
 * the user name, the locale's language and per-user directories. StartProcess runs a program
 * through posix_spawn with its signals reset and, on newer glibc, inherited descriptors closed.
 * SpawnAndWait then blocks on waitpid, while Spawn leaves the wait to a detached thread. Values
 * given in PosixShellOptions replace the system lookups, and RuntimeDir falls back to LockDir's
 * per-host directory in the home.
 */
#include "platform/linux/posix_shell.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "platform/linux/atomic_file.h"

// The current environment, passed unchanged to each started program.
extern char** environ;

namespace vireo::platform {
namespace {

// Starts a program without a shell; returns its pid, or -1.
pid_t StartProcess(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return -1;
  // argv points into program and args, which outlive the spawn call; argv[0] is the program
  // exactly as given.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The child starts with default signal handling and nothing blocked,
  // whatever this program's threads have set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // A full set here resets every signal's disposition to the default in the child.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // No descriptor beyond the standard three leaks into the child, even one
  // opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

  pid_t pid = -1;
  // A name without '/' is searched for along PATH; anything else is used as a path.
  const bool searchPath = program.find('/') == std::string::npos;
  int err = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                       : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns an error number instead of setting errno; pid means something only when it
  // is 0.
  return err == 0 ? pid : -1;
}

void WaitForExit(pid_t pid) {
  // ECHILD (children reaped automatically) also means it has ended.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string HostName() {
  char name[256] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating NUL even when gethostname
  // truncates.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  std::string host;
  for (const char* c = name; *c; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                       (*c >= '0' && *c <= '9') || *c == '-' || *c == '.';
    // Each other byte becomes '_', so "my host/x" gives "my_host_x" and the name cannot add a '/'
    // to the lock directory's path.
    host += plain ? *c : '_';
  }
  return host;
}

}  // namespace

std::optional<std::string> LanguageNameFromLocale(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value = env(name);
    // An unset or empty variable passes the choice to the next one; the first non-empty one
    // decides, even when it is rejected below.
    if (!value || value->empty()) continue;
    for (char c : *value) {
      // A non-ASCII byte fails either way: as a signed char it is negative and so <= ' ', and as
      // an unsigned char it is above '~'.
      if (c <= ' ' || c > '~') return std::nullopt;
    }
    // OR-ing 0x20 folds an ASCII capital to lower case: 'J' (0x4A) becomes 'j' (0x6A), so "JA_JP"
    // also counts.
    const bool japanese =
        value->size() >= 2 && (((*value)[0] | 0x20) == 'j') && (((*value)[1] | 0x20) == 'a');
    return japanese ? "Japanese" : "English";
  }
  return "English";
}

PosixShell::PosixShell(PosixShellOptions options) : options_(std::move(options)) {}

std::string PosixShell::AppDataDir() { return DataHome(options_.env); }

std::string PosixShell::ProgramPath() {
  if (options_.programPath) return *options_.programPath;
  std::string buf(256, '\0');
  while (true) {
    // readlink adds no NUL and truncates silently, so a result that fills the buffer may be cut.
    // For example, a 300-byte path returns 256, the buffer grows to 512, and the second read fits.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

std::string PosixShell::ProgramDir() {
  std::string path = ProgramPath();
  std::size_t slash = path.rfind('/');
  // A path with no slash, or one whose only slash is at the start such as "/prog", gives "".
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::optional<std::string> PosixShell::UserName() {
  if (options_.userName) return options_.userName;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no fixed limit; 16384 is used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 with found null when the user has no entry, so both results are checked.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found ||
      !found->pw_name || !*found->pw_name) {
    return std::nullopt;
  }
  return std::string(found->pw_name);
}

std::optional<std::string> PosixShell::LocaleLanguageName() {
  return LanguageNameFromLocale(options_.env);
}

std::string PosixShell::RuntimeDir() {
  std::optional<std::string> dir = options_.env("XDG_RUNTIME_DIR");
  // An empty or relative XDG_RUNTIME_DIR is ignored.
  if (dir && !dir->empty() && (*dir)[0] == '/') return *dir;
  return LockDir();
}

// In the home, which no other user can squat, unlike a shared /tmp; one per
// host, as a home may be shared between machines.
std::string PosixShell::LockDir() {
  const std::string home = HomeDirectory(options_.env);
  if (home.empty()) return "";
  // Avoids a doubled slash when the home ends in '/'.
  const std::string cache = home + (home.back() == '/' ? "" : "/") + ".cache";
  if (!MakeDirectories(cache, 0700)) return "";
  const std::string dir = cache + "/vireo-run-" + HostName();
  return MakePrivateDirectory(dir) ? dir : "";
}

bool PosixShell::SpawnAndWait(const std::string& program, const std::string& argument) {
  std::vector<std::string> args;
  // An empty argument gives the child no argument at all, not an empty one.
  if (!argument.empty()) args.push_back(argument);
  pid_t pid = StartProcess(program, args);
  if (pid < 0) return false;
  // The result says only that the program started; its exit status is not looked at.
  WaitForExit(pid);
  return true;
}

bool PosixShell::Spawn(const std::string& program, const std::vector<std::string>& args) {
  pid_t pid = StartProcess(program, args);
  if (pid < 0) return false;
  try {
    // The thread captures pid by value and reaps the child, so it does not stay a zombie.
    std::thread([pid] { WaitForExit(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: the child still runs; it stays a zombie
    // until this program ends.
  }
  return true;
}

bool PosixShell::FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool PosixShell::DirExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a directory counts.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixShell::CreateDir(const std::string& path) {
  // Only the last component is made; an existing path or a missing parent makes this false.
  return !path.empty() && ::mkdir(path.c_str(), 0700) == 0;
}

}  // namespace vireo::platform
