// The user's dial-up connections as every process of the user sees them: one
// small file per connection in the runtime directory, so that a connection
// made by any program of ours is listed, readable and can be hung up by the
// others, with no daemon in between.
//
// Files, all in <runtime>/vireo-dialup/ (mode 0700, files 0600):
//   <handle>.conn    the connection's record (ConnectionRecord, text
//                    "key=value" lines). Only the owning process writes it,
//                    always whole: a temporary file renamed over it, so a
//                    reader sees the old or the new record, never a part.
//                    It exists from the moment the dial starts until the
//                    connection is over.
//   <handle>.hangup  a hang-up request, made by any process (an empty file).
//                    The owner's line thread looks for it every ~100 ms and
//                    then hangs up and removes both files. A request counts
//                    at once: a connection with one is no longer listed and
//                    reads as disconnected, so nobody adopts a connection
//                    that is being hung up.
//   last-handle      the last handle given out, and
//   registry.lock    the flock that serialises giving handles out.
//
// Handles. A new handle is max(last handle + 1, the wall clock in ms), given
// out under the lock: unique for the user, never 0, growing, so a handle is
// never given again while anyone may still hold it, and handle order is the
// order the connections were made in. The handle is the file name, hence the
// same number in every process.
//
// Owners. A record names its owner by pid and by the process's start time
// (field 22 of /proc/<pid>/stat), so a pid the system has given to a new
// process is not taken for the owner. A reader that finds the owner gone (no
// such process, another process under the pid, or a zombie) reports the
// connection disconnected and removes its files. The removal is idempotent,
// so readers racing to it do no harm; only the owner ever writes a record.
//
// Times are milliseconds of the boot clock (CLOCK_BOOTTIME), which all
// processes share.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialup/dial_service.h"

namespace vireo::platform::dialup {

// A process as it can be told apart from a later one under the same pid.
struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t startTicks = 0;  // /proc/<pid>/stat field 22
  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// The identity of a running process; nullopt when no such process runs (a
// zombie does not count as running).
std::optional<ProcessIdentity> IdentifyProcess(pid_t pid);
// Whether the process named by `owner` still runs (same pid, same start).
bool IsRunning(const ProcessIdentity& owner);

// Milliseconds of the boot clock.
std::int64_t BootClockMs();

struct ConnectionRecord {
  ConnHandle handle = 0;
  ProcessIdentity owner;
  std::string entryName;
  std::string deviceType;
  std::string deviceName;
  std::uint32_t state = RASCS_OpenPort;
  std::uint32_t error = 0;
  std::uint64_t bytesSent = 0;
  std::uint64_t bytesReceived = 0;
  std::int64_t connectedAtMs = 0;  // boot clock when the line came up; 0 = not yet
  std::int64_t endedAtMs = 0;      // boot clock when the line went down; 0 = not yet
  friend bool operator==(const ConnectionRecord&, const ConnectionRecord&) = default;
};

// The record's file form and back; nullopt for text that is not a whole record.
std::string FormatConnectionRecord(const ConnectionRecord& record);
std::optional<ConnectionRecord> ParseConnectionRecord(const std::string& text);

class ConnectionRegistry {
 public:
  // `runtimeDir` empty: a registry where nothing can be created (Create
  // fails, nothing is found). The same when <runtime>/vireo-dialup is there
  // but not private (see State).
  explicit ConnectionRegistry(const std::string& runtimeDir);

  // <runtime>/vireo-dialup, or "".
  const std::string& directory() const { return dir_; }

  // Registers a new connection owned by this process: gives out a handle and
  // writes the record with it (record.handle and record.owner are filled in).
  // Returns the handle, 0 when the files cannot be made.
  ConnHandle Create(ConnectionRecord& record);
  // Rewrites the connection's record (owner only); false on failure.
  bool Write(const ConnectionRecord& record);
  // Removes the connection's files; fine when they are gone already.
  void Remove(ConnHandle handle);

  enum class Found { Live, OwnerGone, Missing };
  struct Lookup {
    Found found = Found::Missing;
    ConnectionRecord record;  // the record as last written (Live, OwnerGone)
    bool hangUpRequested = false;
  };
  // Reads a connection. OwnerGone: its files have been removed.
  Lookup Read(ConnHandle handle);

  // The connections being dialled or up whose owners run and that no one has
  // asked to hang up, oldest first. Removes the files of connections whose
  // owners are gone and hang-up requests left without a connection. nullopt
  // when the directory is there but cannot be read or is not private.
  std::optional<std::vector<ConnectionRecord>> ListActive();

  // Asks the owner to hang up. False when there is no such connection.
  bool RequestHangUp(ConnHandle handle);
  bool HangUpRequested(ConnHandle handle) const;

 private:
  std::string RecordPath(ConnHandle handle) const;
  std::string RequestPath(ConnHandle handle) const;
  bool EnsureDirectory() const;
  // The directory is this user's alone: a real directory (not a link) owned
  // by this user that no one else may write to. Another user could
  // otherwise plant records (fake connections) and hang-up requests in a
  // shared runtime directory; nothing in such a directory is trusted.
  enum class DirState { Absent, Private, Refused };
  DirState State() const;
  ConnHandle NextHandle();

  std::string dir_;
};

}  // namespace vireo::platform::dialup
