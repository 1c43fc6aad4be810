// vireo-dial: the user's dial-up connections from the command line.
//
//   vireo-dial                     lists the connections
//   vireo-dial ENTRY               dials the phonebook entry ENTRY with its
//                                  stored user name and password and holds
//                                  the connection until Ctrl-C, SIGTERM or
//                                  SIGHUP (hang-up, exit 0), a hang-up from
//                                  another program (exit 0) or the line
//                                  dropping (exit status non-zero)
//   vireo-dial ENTRY /disconnect   hangs up ENTRY's connection, whichever
//                                  program made it
//
// A password is never taken on the command line (every user of the machine
// can read command lines): it comes from the entry's stored credentials.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/card_modem.h"
#include "platform/dialup/devices.h"
#include "platform/linux/dialup/modem_dial_service.h"
#include "platform/linux/dialup/phonebook_file.h"
#include "platform/linux/posix_serial_port.h"
#include "platform/linux/posix_shell.h"

namespace {

using namespace vireo::platform;
using namespace vireo::platform::dialup;

// Returned when the command line is refused.
constexpr int kUsageStatus = 2;

// Shared by Say and Complain, since the dial notifier may print from a service thread while the
// main thread prints too.
std::mutex outputLock;

void Say(const std::string& line) {
  std::lock_guard lock(outputLock);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

void Complain(const std::string& line) {
  std::lock_guard lock(outputLock);
  std::fprintf(stderr, "vireo-dial: %s\n", line.c_str());
}

// Exit statuses hold 8 bits: an error number that fits is the status, any
// other failure is 1 (the message names the number).
int ExitStatus(uint32_t error) { return error >= 1 && error <= 255 ? static_cast<int>(error) : 1; }

// Every message ends with the number, so a failure whose exit status was folded to 1 still shows
// its error, as in "the line is busy (error 676)".
std::string ErrorText(uint32_t error) {
  std::string text;
  switch (error) {
    case ERROR_INVALID_HANDLE:
      text = "the connection does not exist";
      break;
    case ERROR_GEN_FAILURE:
      text = "the connection cannot be registered in the runtime directory";
      break;
    case ERROR_INVALID_PARAMETER:
      text = "the entry's phone number cannot be dialled";
      break;
    case ERROR_PORT_ALREADY_OPEN:
      text = "the modem port is in use by another program";
      break;
    case ERROR_CANNOT_OPEN_PHONEBOOK:
    case ERROR_CANNOT_LOAD_PHONEBOOK:
    case ERROR_CORRUPT_PHONEBOOK:
      text = "the phonebook cannot be read";
      break;
    case ERROR_CANNOT_FIND_PHONEBOOK_ENTRY:
      text = "the phonebook has no such entry";
      break;
    case ERROR_DISCONNECTION:
      text = "the line was disconnected";
      break;
    case ERROR_HARDWARE_FAILURE:
      text = "the modem port failed while dialling";
      break;
    case ERROR_USER_DISCONNECTION:
      text = "the dial was cancelled";
      break;
    case ERROR_PORT_NOT_AVAILABLE:
      text = "the entry's modem is not present";
      break;
    case ERROR_DEVICE_DOES_NOT_EXIST:
      text = "the entry's modem port is not a terminal device";
      break;
    case ERROR_ACCESS_DENIED:
      text = "the connections' state in the runtime directory cannot be read or is not private";
      break;
    case ERROR_FROM_DEVICE:
      text = "the modem reported an error";
      break;
    case ERROR_NO_CONNECTION:
      text = "there is no such connection";
      break;
    case ERROR_LINE_BUSY:
      text = "the line is busy";
      break;
    case ERROR_NO_ANSWER:
      text = "there was no answer";
      break;
    case ERROR_NO_CARRIER:
      text = "there was no carrier";
      break;
    case ERROR_NO_DIALTONE:
      text = "there was no dial tone";
      break;
    case ERROR_AUTHENTICATION_FAILURE:
      text = "the user name or password was refused";
      break;
    case ERROR_PORT_OR_DEVICE:
      text = "the modem does not respond";
      break;
    case ERROR_PPP_TIMEOUT:
      text = "the PPP link did not come up";
      break;
    default:
      text = "the dial-up service failed";
  }
  return text + " (error " + std::to_string(error) + ")";
}

// An unknown state is shown by its number rather than dropped.
std::string StateText(uint32_t state) {
  switch (state) {
    case RASCS_OpenPort:
      return "Opening the port...";
    case RASCS_PortOpened:
      return "Port opened.";
    case RASCS_ConnectDevice:
      return "Dialling...";
    case RASCS_DeviceConnected:
      return "Modem connected.";
    case RASCS_Authenticate:
      return "Verifying the user name and password...";
    case RASCS_Authenticated:
      return "User name and password accepted.";
    case RASCS_Connected:
      return "Connected.";
    case RASCS_Disconnected:
      return "Disconnected.";
  }
  return "State " + std::to_string(state) + ".";
}

// Any state other than connected or disconnected is listed as dialling.
std::string StateWord(uint32_t state) {
  if (state == RASCS_Connected) return "connected";
  if (state == RASCS_Disconnected) return "disconnected";
  return "dialling";
}

// Hours are not wrapped: 3725000 ms gives 01:02:05, and 100 hours shows as 100:00:00.
std::string Duration(uint32_t ms) {
  const uint32_t s = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", s / 3600, (s / 60) % 60, s % 60);
  return text;
}

// Case is ignored, so /DISCONNECT, /D, --Disconnect and -d all match.
bool IsDisconnectFlag(std::string_view arg) {
  std::string lower(arg);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "/disconnect" || lower == "/d" || lower == "--disconnect" || lower == "-d";
}

void Usage(FILE* to) {
  std::fputs(
      "Usage: vireo-dial                     list the dial-up connections\n"
      "       vireo-dial ENTRY               dial ENTRY and hold the connection\n"
      "                                      until Ctrl-C (which hangs up)\n"
      "       vireo-dial ENTRY /disconnect   hang up ENTRY's connection\n"
      "\n"
      "ENTRY is a phonebook entry; its stored user name and password are used.\n"
      "A password is never taken on the command line.\n",
      to);
}

// Members are built in declaration order: devices uses ports, and the phonebook uses devices and
// the environment's directory, so this order must stay.
struct Program {
  PosixSerialPorts ports;
  vireo::CardModemSource devices{ports};
  FilePhonebook phonebook{DefaultPhonebookDirectory(ProcessEnvironment()), devices};
  PosixShell shell;
};

int List(DialService& service) {
  std::vector<ActiveConnection> connections;
  // A failed listing is reported as an error, not as "No connections.", so an unreadable runtime
  // state is never mistaken for an empty one.
  if (uint32_t rc = service.EnumConnections(connections)) {
    Complain("the connections cannot be listed: " + ErrorText(rc));
    return ExitStatus(rc);
  }
  if (connections.empty()) {
    Say("No connections.");
    return 0;
  }
  for (const ActiveConnection& c : connections) {
    ConnectionStatus status;
    // A connection whose status cannot be read is still listed, as disconnected; each line gives
    // the handle, entry, device type, device name and state, separated by tabs.
    const std::string state = service.GetConnectStatus(c.hrasconn, status) == ERROR_SUCCESS
                                  ? StateWord(status.rasconnstate)
                                  : "disconnected";
    Say(std::to_string(c.hrasconn) + "\t" + c.szEntryName + "\t" + c.szDeviceType + "\t" +
        c.szDeviceName + "\t" + state);
  }
  return 0;
}

int Disconnect(DialService& service, const std::string& entry) {
  std::vector<ActiveConnection> connections;
  // A failed enumeration leaves the list empty and ends below as "no connection".
  service.EnumConnections(connections);
  std::vector<ConnHandle> handles;
  for (const ActiveConnection& c : connections) {
    if (c.szEntryName == entry) handles.push_back(c.hrasconn);
  }
  if (handles.empty()) {
    Complain("no connection to \"" + entry + "\" (error " + std::to_string(ERROR_NO_CONNECTION) +
             ")");
    return ExitStatus(ERROR_NO_CONNECTION);
  }
  // Stops at the first hang-up request that fails and reports that error.
  for (ConnHandle h : handles) {
    if (uint32_t rc = service.HangUp(h)) {
      Complain("the connection to \"" + entry + "\" cannot be hung up: " + ErrorText(rc));
      return ExitStatus(rc);
    }
  }
  // The owner hangs up within a fraction of a second; say so once it has,
  // and only then.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // One 5-second deadline covers all handles: each is polled every 50 ms until its status can no
  // longer be read, and one still readable after the deadline counts as not ended.
  bool allGone = true;
  for (ConnHandle h : handles) {
    ConnectionStatus status;
    while (service.GetConnectStatus(h, status) == ERROR_SUCCESS &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (service.GetConnectStatus(h, status) == ERROR_SUCCESS) allGone = false;
  }
  if (!allGone) {
    Complain("the connection to \"" + entry + "\" did not end: its owner has not hung it up");
    return 1;
  }
  Say("Disconnected \"" + entry + "\".");
  return 0;
}

// The dial parameters are the entry and its stored user name and password;
// when the entry reads but they do not, the credentials file is at fault.
std::string DialParamsErrorText(Phonebook& phonebook, const std::string& entry, uint32_t error) {
  // Only the three unreadable-phonebook errors are looked at further. If the entry's properties
  // still read, the phonebook itself is fine, so the credentials file is named as the fault.
  const bool unreadable = error == ERROR_CANNOT_OPEN_PHONEBOOK ||
                          error == ERROR_CANNOT_LOAD_PHONEBOOK || error == ERROR_CORRUPT_PHONEBOOK;
  RasEntry properties;
  properties.dwSize = kRasEntrySize;
  uint32_t size = kRasEntrySize;
  if (unreadable && phonebook.GetEntryProperties("", entry, &properties, &size) == ERROR_SUCCESS) {
    return "the stored user names and passwords (credentials.ini) cannot be read (error " +
           std::to_string(error) + ")";
  }
  return ErrorText(error);
}

int DialAndHold(DialService& service, Phonebook& phonebook, const std::string& entry, int signals) {
  // User name and password start empty and are filled from the entry's stored credentials.
  RasDialParams params{kRasDialParamsSize, entry, "", ""};
  if (uint32_t rc = phonebook.GetEntryDialParams("", params)) {
    Complain("cannot read the dial parameters of \"" + entry +
             "\": " + DialParamsErrorText(phonebook, entry, rc));
    return ExitStatus(rc);
  }

  // The notifier writes to this eventfd so the poll below wakes at once instead of at its 250 ms
  // timeout.
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::atomic<uint32_t> dialError{0};
  std::atomic<bool> connected{false};
  // An error only sets dialError for the loop to report. A state is printed here, and
  // RASCS_Connected also sets connected, which starts the status checks below.
  auto notifier = [&](unsigned, uint32_t state, uint32_t error) {
    if (error != 0) {
      dialError = error;
    } else {
      Say(state == RASCS_Connected ? "Connected to \"" + entry + "\"." : StateText(state));
      if (state == RASCS_Connected) connected = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
  };

  Say("Dialling \"" + entry + "\"...");
  ConnHandle handle = 0;
  service.Dial(params, notifier, handle);
  // Once Dial has been called, the local copy of the password is overwritten with NULs of the same
  // length.
  params.szPassword.assign(params.szPassword.size(), '\0');

  ConnectionStatistics last;
  int result = 0;
  for (;;) {
    pollfd fds[2] = {{signals, POLLIN, 0}, {wake, POLLIN, 0}};
    ::poll(fds, 2, 250);
    if (fds[1].revents & POLLIN) {
      std::uint64_t value;
      [[maybe_unused]] ssize_t n = ::read(wake, &value, sizeof value);
    }
    // A stop signal hangs up and ends with status 0. The statistics are read first, while the
    // connection still exists, so the summary has them.
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      [[maybe_unused]] ssize_t n = ::read(signals, &info, sizeof info);
      // The line may be up before the notifier has said so.
      ConnectionStatus status;
      if (!connected && service.GetConnectStatus(handle, status) == ERROR_SUCCESS &&
          status.rasconnstate == RASCS_Connected) {
        connected = true;
      }
      if (connected) service.GetConnectionStatistics(handle, last);
      Say("Hanging up...");
      service.HangUp(handle);
      break;
    }
    // A dial error from the notifier ends the program, with that error as its status.
    if (uint32_t error = dialError) {
      Complain("the dial failed: " + ErrorText(error));
      result = ExitStatus(error);
      break;
    }
    // Until connected, there is no connection status to watch.
    if (!connected) continue;
    ConnectionStatus status;
    const uint32_t rc = service.GetConnectStatus(handle, status);
    // While the line is up the statistics are refreshed each tick, so the summary holds the last
    // values seen.
    if (rc == ERROR_SUCCESS && status.rasconnstate != RASCS_Disconnected) {
      service.GetConnectionStatistics(handle, last);
      continue;
    }
    // An unreadable status, or a disconnect with no error, means another program hung up, which
    // exits 0. A disconnect carrying an error means the line dropped, and that error becomes the
    // status.
    if (rc != ERROR_SUCCESS || status.dwError == ERROR_SUCCESS) {
      Say("Hung up by another program.");
      break;
    }
    Complain(ErrorText(status.dwError));
    result = ExitStatus(status.dwError);
    break;
  }
  // The summary is printed only if the line was ever up.
  if (connected) {
    Say("Connected for " + Duration(last.dwConnectDuration) + "; " +
        std::to_string(last.dwBytesXmited) + " bytes sent, " + std::to_string(last.dwBytesRcved) +
        " bytes received.");
  }
  ::close(wake);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help is recognised only as the first argument.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) {
    Usage(stdout);
    return 0;
  }
  // Two arguments are accepted only as ENTRY and a disconnect flag; any other extra argument, as
  // in "Test user secret", is refused with status 2.
  const bool disconnect = args.size() == 2 && IsDisconnectFlag(args[1]);
  if (args.size() > 2 || (args.size() == 2 && !disconnect)) {
    Complain(
        "a user name or password is never taken on the command line; the entry's stored "
        "ones are used");
    Usage(stderr);
    return kUsageStatus;
  }

  // Stop signals are read from a descriptor. Blocked before the service
  // starts any thread, so that none of them takes a signal the ordinary way.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  const int signals = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signals < 0) {
    Complain("cannot watch for signals");
    return 1;
  }

  Program program;
  // Connection state is kept under the runtime directory, where the user's other programs see it,
  // so nothing can run without it, not even the listing.
  const std::string runtimeDir = program.shell.RuntimeDir();
  if (runtimeDir.empty()) {
    Complain("no runtime directory for the connection state ($XDG_RUNTIME_DIR)");
    return 1;
  }
  int status = 0;
  {
    // Scoped so the service's teardown finishes before the signal descriptor is closed and main
    // returns.
    ModemDialService service(program.phonebook, program.devices, runtimeDir);
    if (args.empty()) {
      status = List(service);
    } else if (disconnect) {
      status = Disconnect(service, args[0]);
    } else {
      status = DialAndHold(service, program.phonebook, args[0], signals);
    }
  }  // the service hangs up what it still holds and waits for its threads
  ::close(signals);
  return status;
}
