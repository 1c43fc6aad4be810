// The dialling side of the dial-up service: an asynchronous dial over an
// entry's device, the status and statistics of a connection, hang-up, and the
// list of active connections.
//
// Connections belong to the user, not to one process: every program of ours
// sees every connection any of them made (also while it is being dialled),
// can read its status and statistics and can hang it up. A connection's
// handle is the same number in every process. A connection whose owning
// process has died reads as disconnected.
//
// Results are the service's error numbers (0 = success), as the phonebook's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialup/phonebook.h"

namespace vireo::platform::dialup {

using ConnHandle = std::uint64_t;  // 0 = no connection

// Connection states reported to the notifier and by GetConnectStatus. The
// intermediate states keep the platform's numbering.
inline constexpr uint32_t RASCS_OpenPort = 0;
inline constexpr uint32_t RASCS_PortOpened = 1;
inline constexpr uint32_t RASCS_ConnectDevice = 2;
inline constexpr uint32_t RASCS_DeviceConnected = 3;
inline constexpr uint32_t RASCS_Authenticate = 5;
inline constexpr uint32_t RASCS_Authenticated = 14;
inline constexpr uint32_t RASCS_Connected = 0x2000;
inline constexpr uint32_t RASCS_Disconnected = 0x2001;

// The notifier's message id (the value the platform passes as "message").
inline constexpr unsigned WM_RASDIALEVENT = 0xCCCD;

// Dial errors: one distinct code per way a dial ends without a line.
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;  // the connections' state cannot be read
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_PORT_ALREADY_OPEN = 602;      // the device is held by someone else
inline constexpr uint32_t ERROR_PORT_NOT_AVAILABLE = 633;     // no such device / it went away
inline constexpr uint32_t ERROR_DEVICE_DOES_NOT_EXIST = 657;  // the device is no terminal
inline constexpr uint32_t ERROR_NO_CONNECTION = 668;          // the handle names no connection
inline constexpr uint32_t ERROR_NO_CARRIER = 679;             // "NO CARRIER"
inline constexpr uint32_t ERROR_NO_DIALTONE = 680;            // "NO DIALTONE"
inline constexpr uint32_t ERROR_LINE_BUSY = 676;              // "BUSY"
inline constexpr uint32_t ERROR_FROM_DEVICE = 651;            // "ERROR" from the modem
inline constexpr uint32_t ERROR_NO_ANSWER = 678;              // no CONNECT within the time-out
inline constexpr uint32_t ERROR_USER_DISCONNECTION = 631;     // hung up while dialling
inline constexpr uint32_t ERROR_DISCONNECTION = 628;          // the line dropped after CONNECT
inline constexpr uint32_t ERROR_HARDWARE_FAILURE = 630;       // the port failed while dialling
inline constexpr uint32_t ERROR_AUTHENTICATION_FAILURE =
    691;                                               // the PPP peer refused the credentials
inline constexpr uint32_t ERROR_PORT_OR_DEVICE = 692;  // the modem did not answer its init
inline constexpr uint32_t ERROR_PPP_TIMEOUT = 718;     // the PPP link did not come up
// Also reported by a dial: ERROR_CANNOT_FIND_PHONEBOOK_ENTRY and the other
// phonebook errors (the entry cannot be read), ERROR_INVALID_PARAMETER (the
// entry's number cannot be sent to a modem), ERROR_GEN_FAILURE (the
// connection cannot be registered in the runtime directory).

// Called on a thread of the service, never on the caller's thread:
// (message, connection state, error). error != 0 ends the dial.
using DialNotifier = std::function<void(unsigned message, uint32_t state, uint32_t error)>;

struct ConnectionStatus {
  uint32_t rasconnstate = RASCS_Disconnected;
  uint32_t dwError = 0;
  std::string szDeviceType;
  std::string szDeviceName;
};

struct ConnectionStatistics {
  uint32_t dwBytesXmited = 0;
  uint32_t dwBytesRcved = 0;
  uint32_t dwConnectDuration = 0;  // milliseconds since the line came up
};

struct ActiveConnection {
  ConnHandle hrasconn = 0;
  std::string szEntryName;
  std::string szDeviceType;
  std::string szDeviceName;
};

class DialService {
 public:
  virtual ~DialService() = default;

  // Starts dialling the entry named in `params` (credentials from `params`)
  // and returns at once. The new connection's handle is stored in `handle`
  // before the call returns, also when the dial then fails; the notifier
  // reports the states and the final error on the service's thread.
  virtual uint32_t Dial(const RasDialParams& params, DialNotifier notifier, ConnHandle& handle) = 0;
  virtual uint32_t GetConnectStatus(ConnHandle handle, ConnectionStatus& status) = 0;
  virtual uint32_t GetConnectionStatistics(ConnHandle handle, ConnectionStatistics& stats) = 0;
  // Ends the connection, or the dial in progress. Never waits for the
  // notifier thread, so it may be called from a handler of a message that
  // thread sent.
  virtual uint32_t HangUp(ConnHandle handle) = 0;
  // Every active connection of the user (dialling or up), oldest first.
  virtual uint32_t EnumConnections(std::vector<ActiveConnection>& connections) = 0;
};

}  // namespace vireo::platform::dialup
