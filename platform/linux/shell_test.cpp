/*
 * Tests PosixShell's locale language, path, file, spawn and runtime-directory behaviour, and
 * InstanceLock's single-holder lock and lock-file naming. Env and ShellWith build a PosixShell
 * whose environment is a fixed map and whose program path can be injected, so most cases do not
 * depend on the real process; a default-constructed PosixShell uses the real one. TempDir holds
 * the files, fifos and locks each test makes, and Eventually polls for effects that a spawned
 * child produces later.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "platform/linux/instance_lock.h"
#include "platform/linux/posix_shell.h"
#include "platform/testing/bounded_wait.h"
#include "platform/testing/test_temp_dir.h"

namespace vireo::platform {
namespace {

using test_support::TempDir;

// The lambda owns its own copy of the map, so the lookup stays valid after the caller's map is
// gone; a name not in the map gives nullopt, while a name mapped to a blank value is returned as
// that value, not as absent.
EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Only the environment lookup and, optionally, the program path are set on the options; every
// other PosixShellOptions field keeps its default.
PosixShell ShellWith(std::map<std::string, std::string> vars,
                     std::optional<std::string> programPath = std::nullopt) {
  PosixShellOptions options;
  options.env = Env(std::move(vars));
  options.programPath = std::move(programPath);
  return PosixShell(std::move(options));
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

using platform::test_support::Eventually;

// With LC_ALL blank, LC_MESSAGES decides over LANG, so a blank variable counts as unset; with
// LC_MESSAGES=fr_FR and LANG=ja_JP the result is English, because the first set variable decides
// even when a later one is Japanese; a stray high byte, a space or a control character gives
// nullopt, and no variables at all gives English.
TEST(LocaleLanguageName, FirstSetVariableDecides) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    Vars vars;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{}, "English"},
      {{{"LANG", "ja_JP.UTF-8"}}, "Japanese"},
      {{{"LANG", "ja"}}, "Japanese"},
      {{{"LANG", "japanese"}}, "Japanese"},
      {{{"LANG", "en_US.UTF-8"}}, "English"},
      {{{"LANG", "C"}}, "English"},
      {{{"LANG", "POSIX"}}, "English"},
      {{{"LANG", "de_DE@euro"}}, "English"},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, "English"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "ja_JP.eucJP"}, {"LANG", "en_GB"}}, "Japanese"},
      {{{"LC_MESSAGES", "fr_FR"}, {"LANG", "ja_JP"}}, "English"},
      {{{"LANG", "ja_JP.UTF-8\xff"}}, std::nullopt},
      {{{"LANG", "ja JP"}}, std::nullopt},
      {{{"LC_ALL", "\x01"}, {"LANG", "ja_JP"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    PosixShell shell = ShellWith(c.vars);
    std::string desc;
    // The variables are listed in the failure message so a failing case can be told apart from the
    // others.
    for (const auto& [k, v] : c.vars) desc += k + "=" + v + " ";
    EXPECT_EQ(shell.LocaleLanguageName(), c.expected) << desc;
  }
}

TEST(PosixShell, PathsComeFromTheProgramAndTheEnvironment) {
  PosixShell real;
  // The real program path must end in this test binary's name, and ProgramDir must be everything
  // before the final slash.
  EXPECT_EQ(real.ProgramPath().substr(real.ProgramPath().rfind('/') + 1), "platform_linux_tests");
  EXPECT_EQ(real.ProgramDir() + "/platform_linux_tests", real.ProgramPath());
  EXPECT_TRUE(real.UserName().has_value());

  PosixShell injected =
      ShellWith({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/opt/vireo dir/VireoUtility");
  EXPECT_EQ(injected.ProgramDir(), "/opt/vireo dir");
  EXPECT_EQ(injected.AppDataDir(), "/data");
  // A program directly under the root gives an empty ProgramDir rather than "/".
  EXPECT_EQ(ShellWith({}, "/VireoMng").ProgramDir(), "");
  // A relative XDG_DATA_HOME is ignored and the directory is derived from HOME instead.
  EXPECT_EQ(ShellWith({{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}}).AppDataDir(),
            "/home/u/.local/share");
}

TEST(PosixShell, FileTests) {
  TempDir dir;
  PosixShell shell;
  const std::string sub = dir / "sub";
  EXPECT_FALSE(shell.FileExists(sub));
  EXPECT_TRUE(shell.CreateDir(sub));
  // CreateDir reports false for a directory that already exists, and it does not make missing
  // parents.
  EXPECT_FALSE(shell.CreateDir(sub));
  EXPECT_TRUE(shell.FileExists(sub));
  EXPECT_TRUE(shell.DirExists(sub));
  test_support::WriteFile(dir / "file", "x");
  EXPECT_TRUE(shell.FileExists(dir / "file"));
  EXPECT_FALSE(shell.DirExists(dir / "file"));
  EXPECT_FALSE(shell.CreateDir(dir / "missing/deeper"));
}

TEST(PosixShell, SpawnAndWaitPassesOneArgumentWithoutAShell) {
  TempDir dir;
  PosixShell shell;
  // Blanks, quotes and shell syntax all arrive as one argument, so touch
  // makes exactly this file.
  const std::string name = dir / "a b \"c\" 'd' $(e) ; f";
  ASSERT_TRUE(shell.SpawnAndWait("/usr/bin/touch", name));
  EXPECT_TRUE(Exists(name));
  EXPECT_FALSE(Exists(dir / "a"));
  EXPECT_FALSE(shell.SpawnAndWait(dir / "no-such-program", "x"));
  // An empty program path fails rather than running anything.
  EXPECT_FALSE(shell.SpawnAndWait("", "x"));
}

TEST(PosixShell, SpawnStartsWithoutWaitingAndReapsTheChild) {
  TempDir dir;
  PosixShell shell;
  const std::string marker = dir / "spawned marker";
  ASSERT_TRUE(shell.Spawn("touch", {marker}));  // found on PATH
  EXPECT_TRUE(Eventually([&] { return Exists(marker); }));
  // No child is left as a zombie (looked at without reaping it here).
  EXPECT_TRUE(Eventually([] {
    siginfo_t info{};
    // WNOWAIT inspects any exited child without consuming its status; a nonzero return (no
    // children at all) or a zero si_pid (children, but none exited) both mean no zombie is left.
    int rc = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
    return rc != 0 || info.si_pid == 0;
  }));
  EXPECT_FALSE(shell.Spawn("vireo-no-such-program", {}));
}

// Without a session runtime directory the fallback is in the home, where no
// other user can squat it first; the locks are there whatever the session.
TEST(PosixShell, RuntimeDirIsTheSessionDirOrAPrivateOne) {
  TempDir dir;
  const std::string home = dir / "home";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  // The fallback name carries the host name, so homes shared between machines get one directory
  // per host.
  const std::string expected = home + "/.cache/vireo-run-" + host;
  EXPECT_EQ(ShellWith({{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", home}}).RuntimeDir(),
            "/run/user/1000");
  // LockDir ignores XDG_RUNTIME_DIR and always uses the home fallback.
  EXPECT_EQ(ShellWith({{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"HOME", home}}).LockDir(), expected);

  PosixShell shell = ShellWith({{"HOME", home}});
  ASSERT_EQ(shell.RuntimeDir(), expected);
  EXPECT_EQ(shell.LockDir(), expected);
  struct stat st;
  ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Readable by others is put right; writable by others is refused.
  ASSERT_EQ(::chmod(expected.c_str(), 0755), 0);
  EXPECT_EQ(shell.RuntimeDir(), expected);
  ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::chmod(expected.c_str(), 0777), 0);
  EXPECT_EQ(shell.RuntimeDir(), "");

  // A link someone put in its place is refused.
  ASSERT_EQ(::rmdir(expected.c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0700), 0);
  // LockDir makes the directory again when it has been removed.
  EXPECT_EQ(shell.LockDir(), expected);  // made afresh
  ASSERT_EQ(::rmdir(expected.c_str()), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), expected.c_str()), 0);
  EXPECT_EQ(shell.RuntimeDir(), "");
  ASSERT_EQ(::unlink(expected.c_str()), 0);

  // Another user's directory is refused (only root can make one to test).
  if (::geteuid() == 0) {
    ASSERT_EQ(::mkdir(expected.c_str(), 0700), 0);
    ASSERT_EQ(::chown(expected.c_str(), 65534, 65534), 0);
    EXPECT_EQ(shell.RuntimeDir(), "");
  }
}

TEST(InstanceLock, OneHolderAtATime) {
  TempDir dir;
  // The program name has non-ASCII characters, which InstanceLockPath has to turn into a usable
  // file name.
  const std::string path = InstanceLockPath(dir.path(), "Vireo ユーティリティ");
  LockAttempt first = InstanceLock::TryAcquire(path);
  ASSERT_EQ(first.result, LockResult::Acquired);
  ASSERT_TRUE(first.lock);

  LockAttempt second = InstanceLock::TryAcquire(path);
  EXPECT_EQ(second.result, LockResult::HeldElsewhere);
  EXPECT_FALSE(second.lock);

  // A forked child is a separate process, so it checks that the lock holds between processes and
  // not only within this one.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::_exit(InstanceLock::TryAcquire(path).result == LockResult::HeldElsewhere ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first.lock.reset();
  EXPECT_EQ(InstanceLock::TryAcquire(path).result, LockResult::Acquired);
  // A lock in a missing directory or at an empty path reports Failed, distinct from HeldElsewhere.
  EXPECT_EQ(InstanceLock::TryAcquire(dir / "missing/x.lock").result, LockResult::Failed);
  EXPECT_EQ(InstanceLock::TryAcquire("").result, LockResult::Failed);
}

TEST(InstanceLock, ProgramsStartedByTheHolderDoNotInheritIt) {
  TempDir dir;
  const std::string path = dir / "held.lock";
  LockAttempt held = InstanceLock::TryAcquire(path);
  ASSERT_EQ(held.result, LockResult::Acquired);
  // A long-lived child keeps any inherited descriptor open; the lock must
  // still be free once this process lets go.
  PosixShell shell;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the fifo for reading blocks until a writer appears, so cat is still alive, holding
  // whatever it inherited, when the lock is released.
  ASSERT_TRUE(shell.Spawn("/bin/cat", {fifo}));  // blocks until the fifo is written
  held.lock.reset();
  EXPECT_EQ(InstanceLock::TryAcquire(path).result, LockResult::Acquired);
  // Opening the write end lets cat's open return; closing it gives cat end of file.
  int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);  // lets cat end
}

TEST(InstanceLockPath, MakesDistinctSafeFileNames) {
  const std::string a = InstanceLockPath("/run/user/1", "Vireo ユーティリティ");
  EXPECT_EQ(a.rfind("/run/user/1/", 0), 0u);
  // Twelve is the length of "/run/user/1/", so only the generated file name is checked against the
  // allowed characters.
  const std::string file = a.substr(12);
  EXPECT_EQ(
      file.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
      std::string::npos)
      << file;
  // A literal name must not encode to the same file as the escaped form of another name.
  EXPECT_NE(InstanceLockPath("/r/", "a b"), InstanceLockPath("/r/", "a_20b"));
  EXPECT_NE(InstanceLockPath("/r", ".."), "/r/...lock");
  EXPECT_EQ(InstanceLockPath("", "x"), "");
  const std::string longName(300, 'x');
  const std::string longer = InstanceLockPath("/r", longName);
  // Subtracting the three characters of "/r/" leaves the file name, which must fit a 255-byte name
  // limit; the next check shows that shortening still keeps names that differ only past the limit
  // apart.
  EXPECT_LE(longer.size() - 3, 255u);
  EXPECT_NE(longer, InstanceLockPath("/r", longName + "y"));
}

}  // namespace
}  // namespace vireo::platform
