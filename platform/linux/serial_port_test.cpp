// The termios ports over real pseudo-terminals: the test holds the master
// side, the code under test opens the slave as it would open the card's tty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/linux/posix_serial_port.h"

namespace vireo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Pty {
  int master = -1;
  std::string slave;

  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    slave = name;
    // Raw master, so the test sees the bytes exactly as sent.
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
  }
  ~Pty() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the slave side wrote, up to `count` bytes, waiting at most 5 s.
  std::string Receive(std::size_t count) const {
    std::string got;
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (got.size() < count && std::chrono::steady_clock::now() < limit) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      const ssize_t n = read(master, buf, std::min(sizeof buf, count - got.size()));
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// Waits (at most 5 s) until `done` holds, looking whenever `fd` has input or
// every 10 ms.
bool WaitFor(int fd, const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 10);
  }
  return true;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vireo-serial-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Runs `body` in a child process and returns its exit status (-1 when it
// did not exit normally).
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(PosixSerialPorts, OpenGivesRawLineWithTheDriversFlowControl) {
  Pty pty;
  {
    // The driver's state before us: cooked, with software flow control.
    const int plain = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(plain, 0);
    termios t{};
    tcgetattr(plain, &t);
    t.c_iflag |= IXON | IXOFF | ICRNL;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(tcsetattr(plain, TCSANOW, &t), 0);
    close(plain);
  }
  PosixSerialPorts ports("/nonexistent");
  const int fd = ports.Open(pty.slave, PortSettings{});
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
  EXPECT_TRUE(ports.Close(fd));
}

TEST(PosixSerialPorts, LineSettingsFromTheArguments) {
  struct Case {
    int speed, dataBits, parity, stopBits;
    int expectSpeed;  // termios constant, or -1: the open must fail
    tcflag_t expectBits;
  };
  const Case cases[] = {
      {9600, 8, 0, 2, B9600, CS8 | CSTOPB},
      {921600, 8, 0, 0, B921600, CS8},
      {12345, 8, 0, 0, -1, 0},   // no such speed
      {115200, 9, 0, 0, -1, 0},  // no such size
      {115200, 8, 3, 0, -1, 0},  // mark parity has no form here
      {115200, 8, 0, 1, -1, 0},  // nor one and a half stop bits
      // A pseudo-terminal carries 8 bits without parity only; a line that
      // does not take the settings asked for is refused, not half-set.
      {115200, 7, 2, 0, -1, 0},
      {115200, 8, 1, 0, -1, 0},
  };
  Pty pty;
  PosixSerialPorts ports("/nonexistent");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.speed << " " << c.dataBits << " " << c.parity << " " << c.stopBits);
    PortSettings s;
    s.speed = c.speed;
    s.dataBits = c.dataBits;
    s.parity = c.parity;
    s.stopBits = c.stopBits;
    const int fd = ports.Open(pty.slave, s);
    if (c.expectSpeed < 0) {
      EXPECT_EQ(fd, -1);
      continue;  // and the port is free again: the next case opens it
    }
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(c.expectSpeed));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.expectBits);
    ports.Close(fd);
  }
  const int fd = ports.Open(pty.slave, PortSettings{});
  EXPECT_GE(fd, 0);
  ports.Close(fd);
}

TEST(PosixSerialPorts, APortHasOneHolderAtATime) {
  Pty pty;
  TempDir map;
  fs::create_symlink(pty.slave, map.path / "vireomdm0");
  PosixSerialPorts ports(map.path.string());

  const int fd = ports.Open(pty.slave, PortSettings{});
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ports.Open(pty.slave, PortSettings{}), -1);
  EXPECT_EQ(ports.Open(*ports.LookupDevice("vireomdm0"), PortSettings{}), -1);  // via the link
  EXPECT_EQ(PosixSerialPorts::OpenExclusive(pty.slave), -1);
  // Another process, root included.
  EXPECT_EQ(InChild([&] { return PosixSerialPorts::OpenExclusive(pty.slave) < 0 ? 0 : 1; }), 0);

  ASSERT_TRUE(ports.Close(fd));
  const int again = ports.Open(pty.slave, PortSettings{});
  EXPECT_GE(again, 0);
  ports.Close(again);
}

// The exclusive mode of a pseudo-terminal outlives the descriptor that set
// it; an ordinary user must still get the port back after our close, as the
// dialogues open and close it every second.
TEST(PosixSerialPorts, ClosedPortOpensAgainForAnOrdinaryUser) {
  Pty pty;
  const auto openCloseOpen = [&]() -> int {
    PosixSerialPorts ports("/nonexistent");
    const int first = ports.Open(pty.slave, PortSettings{});
    if (first < 0) return 2;
    // A program that does not take the lock is kept out too.
    const int outsider = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (outsider >= 0) return 3;
    ports.Close(first);
    const int second = ports.Open(pty.slave, PortSettings{});
    if (second < 0) return 4;
    ports.Close(second);
    return 0;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(openCloseOpen(), 0);
    return;
  }
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chown(pty.slave.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(InChild([&] {
              if (setgid(kNobody) != 0 || setuid(kNobody) != 0) return 1;
              return openCloseOpen();
            }),
            0);
}

// A terminal another program holds is theirs: refused even to root when
// they hold it with TIOCEXCL alone, and their exclusive mode stays as it was.
TEST(PosixSerialPorts, AForeignExclusiveHolderKeepsItsPort) {
  Pty pty;
  const int foreign = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(foreign, 0);
  ASSERT_EQ(ioctl(foreign, TIOCEXCL), 0);
  PosixSerialPorts ports("/nonexistent");
  EXPECT_EQ(ports.Open(pty.slave, PortSettings{}), -1);
  EXPECT_EQ(errno, EBUSY);
  int exclusive = 0;
  ASSERT_EQ(ioctl(foreign, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  // Once they let it go, it is ours; and our close gives it back as found.
  ASSERT_EQ(ioctl(foreign, TIOCNXCL), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(foreign, &before), 0);
  before.c_lflag |= ICANON | ECHO;  // a terminal as a shell leaves it
  before.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(foreign, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(foreign, &before), 0);
  const int fd = ports.Open(pty.slave, PortSettings{});
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(ports.Close(fd));
  termios after{};
  ASSERT_EQ(tcgetattr(foreign, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  close(foreign);
}

// A device-map link to something that is not a terminal is never a port.
TEST(PosixSerialPorts, OnlyTerminalsOpen) {
  TempDir dir;
  const fs::path file = dir.path / "file";
  const fs::path fifo = dir.path / "fifo";
  { std::ofstream(file) << "x"; }
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PosixSerialPorts ports("/nonexistent");
  for (const std::string& path : {file.string(), fifo.string(), dir.path.string(),
                                  std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    errno = 0;
    EXPECT_EQ(ports.Open(path, PortSettings{}), -1);
    EXPECT_TRUE(errno == ENOTTY || errno == EISDIR) << errno;
  }
}

TEST(PosixSerialPorts, WritesArriveUnchanged) {
  Pty pty;
  PosixSerialPorts ports("/nonexistent");
  const int fd = ports.Open(pty.slave, PortSettings{});
  ASSERT_GE(fd, 0);
  const std::string command("ATE0V1Q0\r\n\0", 11);
  EXPECT_EQ(ports.Write(fd, command, 1000), WriteResult::Done);
  EXPECT_EQ(pty.Receive(11), command);
  ports.Close(fd);
}

TEST(PosixSerialPorts, CountsReadsAndPurgesWhatArrives) {
  Pty pty;
  PosixSerialPorts ports("/nonexistent");
  const int fd = ports.Open(pty.slave, PortSettings{});
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ports.BytesWaiting(fd), 0u);
  EXPECT_EQ(ports.Read(fd, 10), "");  // nothing there: no wait

  pty.Send(std::string("OK\r\n\0X", 6));
  ASSERT_TRUE(WaitFor(fd, [&] { return ports.BytesWaiting(fd) == 6u; }));
  EXPECT_EQ(ports.Read(fd, 2), "OK");
  EXPECT_EQ(ports.BytesWaiting(fd), 4u);
  EXPECT_EQ(ports.Read(fd, 100), std::string("\r\n\0X", 4));

  pty.Send("stale");
  ASSERT_TRUE(WaitFor(fd, [&] { return ports.BytesWaiting(fd) == 5u; }));
  EXPECT_TRUE(ports.PurgeInput(fd));
  EXPECT_EQ(ports.BytesWaiting(fd), 0u);

  // The card pulled: the other end is gone.
  pty.CloseMaster();
  EXPECT_EQ(ports.BytesWaiting(fd), std::nullopt);
  EXPECT_EQ(ports.Write(fd, "AT\r\n", 1000), WriteResult::Failed);
  EXPECT_TRUE(ports.Close(fd));
}

TEST(PosixSerialPorts, WriteToALineThatTakesNothingTimesOut) {
  Pty pty;  // the master never reads
  PosixSerialPorts ports("/nonexistent");
  const int fd = ports.Open(pty.slave, PortSettings{});
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ports.Write(fd, std::string(4 << 20, 'x'), 100), WriteResult::TimedOut);
  ports.Close(fd);
}

TEST(PosixSerialPorts, DeviceMapEntriesAreLinksInADirectory) {
  Pty pty;
  TempDir map;
  fs::create_symlink(pty.slave, map.path / "vireodiag0");
  fs::create_symlink("/nonexistent/tty", map.path / "vireomdm0");  // a stale link

  PosixSerialPorts ports(map.path.string());
  const auto diag = ports.LookupDevice("vireodiag0");
  ASSERT_TRUE(diag);
  EXPECT_EQ(*diag, (map.path / "vireodiag0").string());
  const int fd = ports.Open(*diag, PortSettings{});
  EXPECT_GE(fd, 0);
  ports.Close(fd);
  for (const char* absent : {"vireomdm0", "vireodiag1", "", ".", "../vireodiag0"}) {
    EXPECT_EQ(ports.LookupDevice(absent), std::nullopt) << absent;
  }
  EXPECT_EQ(PosixSerialPorts((map.path / "missing").string()).LookupDevice("vireodiag0"),
            std::nullopt);

  ASSERT_EQ(setenv("VIREO_DEVICE_MAP", map.path.c_str(), 1), 0);
  EXPECT_EQ(PosixSerialPorts().mapDir(), map.path.string());
  ASSERT_EQ(setenv("VIREO_DEVICE_MAP", "", 1), 0);
  EXPECT_EQ(PosixSerialPorts().mapDir(), "/dev/vireo");
  unsetenv("VIREO_DEVICE_MAP");
  EXPECT_EQ(DeviceMapDir(), "/dev/vireo");
}

}  // namespace
}  // namespace vireo::platform
