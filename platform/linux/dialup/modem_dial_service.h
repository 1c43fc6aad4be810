// The dial-up service over a modem port: the dialling side of DialService.
//
// A dial runs on a thread of its own:
//   1. RASCS_OpenPort: the entry is read; its device (szDeviceType and
//      szDeviceName as the DeviceSource lists them) gives the port. The port
//      is opened exclusively, 115200 8N1 raw, the way every program of ours
//      opens it; while another program holds it (the utility's own AT
//      exchanges take it for a moment every second) the open is retried for
//      `busyRetry` before the dial fails with ERROR_PORT_ALREADY_OPEN.
//   2. RASCS_PortOpened: "ATE0V1Q0\r" must be answered OK.
//   3. RASCS_ConnectDevice: "ATD<number>\r", then CONNECT; NO CARRIER, BUSY,
//      NO DIALTONE, NO ANSWER, ERROR or no answer within `connectTimeout`
//      end the dial, each with its own error.
//   4. RASCS_DeviceConnected, then the link:
//      - where the PPP daemon can run, the line becomes its standard input
//        and output (options from the entry, ppp_options.h); Authenticate,
//        then Connected once its interface is up; statistics are the
//        interface's counters;
//      - elsewhere, Connected at once: the service holds the line and counts
//        the bytes that cross it (a small frame is sent every
//        `keepAliveInterval`, so both directions carry traffic).
// The notifier hears every state up to RASCS_Connected and, instead, the
// error that ends a dial; nothing after RASCS_Connected. A line that drops
// later ("NO CARRIER" in-band, the port failing or vanishing, the daemon
// ending) reads RASCS_Disconnected with ERROR_DISCONNECTION for
// `droppedLinger`, then the connection is gone.
//
// Every connection is registered in the runtime directory
// (connection_registry.h), so all processes of the user list it, read its
// status and statistics and hang it up. HangUp marks the connection and
// returns: the dial's thread closes the port (which is the modem's hang-up),
// removes the connection and ends. A hang-up before CONNECT ends the dial
// with ERROR_USER_DISCONNECTION to the notifier.
//
// Results of reads: an unknown handle gives ERROR_INVALID_HANDLE; a
// connection being hung up, dropped, or whose owner died reads as
// RASCS_Disconnected (the last gives ERROR_NO_CONNECTION for statistics).
// Statistics of a connection not yet up are zeros.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialup/devices.h"
#include "platform/dialup/dial_service.h"
#include "platform/dialup/phonebook.h"
#include "platform/dialup/ppp_options.h"
#include "platform/linux/dialup/connection_registry.h"
#include "platform/linux/posix_serial_port.h"

namespace vireo::platform::dialup {

struct ModemDialOptions {
  std::chrono::milliseconds connectTimeout{60000};    // ATD until CONNECT
  std::chrono::milliseconds replyTimeout{5000};       // the init command's OK
  std::chrono::milliseconds busyRetry{3000};          // how long a held port is waited for
  std::chrono::milliseconds requestPoll{100};         // how often hang-up requests are looked for
  std::chrono::milliseconds publishInterval{1000};    // counters to the shared record
  std::chrono::milliseconds keepAliveInterval{1000};  // 0: the counted line sends nothing
  std::chrono::milliseconds droppedLinger{5000};
  std::chrono::milliseconds pppUpTimeout{60000};  // CONNECT until the interface is up
  PppLinkSettings ppp;  // ppp.daemon empty: the line is never handed to a daemon
  std::string pppDeviceNode = "/dev/ppp";
  // When this peers file exists (and ppp.peersName is empty), the daemon is
  // started with "call <its name>" and takes its privileged options from it.
  std::string pppPeersFile = "/etc/ppp/peers/vireo";
};

class ModemDialService : public DialService {
 public:
  // `phonebook` and `devices` must outlive the service; `runtimeDir` is the
  // user's runtime directory (Shell::RuntimeDir).
  ModemDialService(Phonebook& phonebook, DeviceSource& devices, const std::string& runtimeDir,
                   ModemDialOptions options = {});
  // Hangs up this process's connections and waits for their threads (without
  // telling their notifiers). A notifier that waits for a window thread must
  // not be waiting for the thread that destroys the service.
  ~ModemDialService() override;
  ModemDialService(const ModemDialService&) = delete;
  ModemDialService& operator=(const ModemDialService&) = delete;

  // Returns 0 once the dial's thread runs; only when the connection cannot
  // be registered is `handle` 0 and the result ERROR_GEN_FAILURE (the
  // notifier hears that error too).
  uint32_t Dial(const RasDialParams& params, DialNotifier notifier, ConnHandle& handle) override;
  uint32_t GetConnectStatus(ConnHandle handle, ConnectionStatus& status) override;
  uint32_t GetConnectionStatistics(ConnHandle handle, ConnectionStatistics& stats) override;
  uint32_t HangUp(ConnHandle handle) override;
  uint32_t EnumConnections(std::vector<ActiveConnection>& connections) override;

  // Whether a line would go to the PPP daemon (else it is counted).
  bool PppAvailable() const;

 private:
  struct Call;
  struct LinkEnd;

  void RunCall(Call& call);
  uint32_t DialModem(Call& call, int& fd, std::string& leftover);
  uint32_t OpenPort(Call& call, const std::string& path, int& fd);
  uint32_t Command(Call& call, int fd, const std::string& command, bool dialling,
                   std::string* leftover);
  LinkEnd CountedLink(Call& call, int fd, std::string leftover);
  LinkEnd PppLink(Call& call, int fd);
  void Linger(Call& call);

  bool HangUpAsked(Call& call);
  void SetState(Call& call, uint32_t state, uint32_t error = 0);
  void Change(Call& call, const std::function<void(ConnectionRecord&)>& change);
  void Publish(Call& call);
  void Notify(Call& call, uint32_t state, uint32_t error);
  // Waits up to `timeout` for the port (fd >= 0) or the call's wake-up;
  // the poll's revents of the port.
  short WaitPort(Call& call, int fd, std::chrono::milliseconds timeout);

  std::shared_ptr<Call> FindOwn(ConnHandle handle);
  // The record as this process or the registry knows it.
  ConnectionRegistry::Lookup Lookup(ConnHandle handle);
  void ReapFinished();

  Phonebook& phonebook_;
  DeviceSource& devices_;
  ConnectionRegistry registry_;
  ModemDialOptions options_;
  PosixSerialPorts serial_;
  std::atomic<bool> closing_{false};

  std::mutex mu_;
  std::vector<std::shared_ptr<Call>> calls_;
};

}  // namespace vireo::platform::dialup
