#include "platform/linux/dialup/connection_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>
#include <string_view>

#include "platform/linux/atomic_file.h"

namespace vireo::platform::dialup {
namespace {

constexpr std::string_view kHeader = "vireo-dialup-connection 1";
constexpr std::string_view kRecordSuffix = ".conn";
constexpr std::string_view kRequestSuffix = ".hangup";
constexpr std::string_view kTempPrefix = ".tmp-";
constexpr std::size_t kMaxRecordBytes = 64 * 1024;
// A writer that died between making its temporary file and renaming it
// leaves the file behind; one this old is certainly not being written.
constexpr time_t kStaleTempSeconds = 60;

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Values stay on one line: backslash and control bytes are written as \\ and
// \xNN; everything else (UTF-8 included) as it is.
std::string Escape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    // "\xNN": the 'x' and two hex digits must follow.
    if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
    if (ec != std::errc() || end != text.data() + i + 4) return std::nullopt;
    out += static_cast<char>(value);
    i += 3;
  }
  return out;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The handle a file name "<digits><suffix>" stands for; nullopt otherwise.
std::optional<ConnHandle> HandleOf(std::string_view name, std::string_view suffix) {
  if (!EndsWith(name, suffix)) return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - suffix.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  auto handle = ParseNumber<ConnHandle>(digits);
  if (!handle || *handle == 0) return std::nullopt;
  return handle;
}

// Writes `contents` whole to a temporary file in `dir` and then puts it at
// `path`: renamed over it, or, with `exclusive`, linked there only when
// nothing is there yet. No flush to disk: these files describe the running
// session only.
bool PublishFile(const std::string& dir, const std::string& path, std::string_view contents,
                 bool exclusive) {
  std::string temp = dir + "/" + std::string(kTempPrefix) + "XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  bool ok = true;
  for (std::string_view rest = contents; ok && !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  ok = (::close(fd) == 0) && ok;
  if (ok) {
    ok = exclusive ? ::link(temp.c_str(), path.c_str()) == 0
                   : ::rename(temp.c_str(), path.c_str()) == 0;
  }
  const int failure = errno;  // for the caller: EEXIST when the place was taken
  if (exclusive || !ok) ::unlink(temp.c_str());
  errno = failure;
  return ok;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::int64_t WallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::vector<std::string>> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

}  // namespace

std::optional<ProcessIdentity> IdentifyProcess(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const ReadResult stat = ReadFileContents("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (stat.status != ReadStatus::Ok) return std::nullopt;
  // "pid (comm) state ppid …": comm may hold blanks and parentheses, so the
  // fields are counted from the last ')'.
  const std::size_t close = stat.contents.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(stat.contents).substr(close + 1);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    fields.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  // fields[0] is field 3 (the state), so field 22 is fields[19].
  if (fields.size() < 20) return std::nullopt;
  if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") return std::nullopt;
  auto start = ParseNumber<std::uint64_t>(fields[19]);
  if (!start) return std::nullopt;
  return ProcessIdentity{pid, *start};
}

bool IsRunning(const ProcessIdentity& owner) {
  const std::optional<ProcessIdentity> now = IdentifyProcess(owner.pid);
  return now && *now == owner;
}

std::int64_t BootClockMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string FormatConnectionRecord(const ConnectionRecord& r) {
  std::string out(kHeader);
  out += '\n';
  auto line = [&out](std::string_view key, const std::string& value) {
    out.append(key).append("=").append(value).append("\n");
  };
  line("handle", std::to_string(r.handle));
  line("pid", std::to_string(r.owner.pid));
  line("start", std::to_string(r.owner.startTicks));
  line("entry", Escape(r.entryName));
  line("deviceType", Escape(r.deviceType));
  line("deviceName", Escape(r.deviceName));
  line("state", std::to_string(r.state));
  line("error", std::to_string(r.error));
  line("sent", std::to_string(r.bytesSent));
  line("received", std::to_string(r.bytesReceived));
  line("connectedAt", std::to_string(r.connectedAtMs));
  line("endedAt", std::to_string(r.endedAtMs));
  return out;
}

std::optional<ConnectionRecord> ParseConnectionRecord(const std::string& text) {
  std::string_view rest = text;
  auto nextLine = [&rest]() -> std::optional<std::string_view> {
    if (rest.empty()) return std::nullopt;
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // a record ends with a line end
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
  };
  if (nextLine() != kHeader) return std::nullopt;

  ConnectionRecord r;
  std::set<std::string, std::less<>> seen;
  while (auto line = nextLine()) {
    const std::size_t eq = line->find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = line->substr(0, eq);
    const std::string_view value = line->substr(eq + 1);
    bool ok = true;
    auto number = [&](auto& field) {
      auto v = ParseNumber<std::remove_reference_t<decltype(field)>>(value);
      if (v) field = *v;
      ok = v.has_value();
    };
    auto textField = [&](std::string& field) {
      auto v = Unescape(value);
      if (v) field = std::move(*v);
      ok = v.has_value();
    };
    if (key == "handle") {
      number(r.handle);
    } else if (key == "pid") {
      number(r.owner.pid);
    } else if (key == "start") {
      number(r.owner.startTicks);
    } else if (key == "entry") {
      textField(r.entryName);
    } else if (key == "deviceType") {
      textField(r.deviceType);
    } else if (key == "deviceName") {
      textField(r.deviceName);
    } else if (key == "state") {
      number(r.state);
    } else if (key == "error") {
      number(r.error);
    } else if (key == "sent") {
      number(r.bytesSent);
    } else if (key == "received") {
      number(r.bytesReceived);
    } else if (key == "connectedAt") {
      number(r.connectedAtMs);
    } else if (key == "endedAt") {
      number(r.endedAtMs);
    } else {
      continue;  // written by a later version: not ours to judge
    }
    if (!ok || !seen.emplace(key).second) return std::nullopt;
  }
  if (!rest.empty()) return std::nullopt;
  for (std::string_view key : {"handle", "pid", "start", "entry", "state"}) {
    if (!seen.contains(key)) return std::nullopt;
  }
  if (r.handle == 0) return std::nullopt;
  return r;
}

ConnectionRegistry::ConnectionRegistry(const std::string& runtimeDir)
    : dir_(runtimeDir.empty() ? std::string() : runtimeDir + "/vireo-dialup") {}

std::string ConnectionRegistry::RecordPath(ConnHandle handle) const {
  return dir_ + "/" + std::to_string(handle) + std::string(kRecordSuffix);
}

std::string ConnectionRegistry::RequestPath(ConnHandle handle) const {
  return dir_ + "/" + std::to_string(handle) + std::string(kRequestSuffix);
}

bool ConnectionRegistry::EnsureDirectory() const {
  return !dir_.empty() && MakeDirectories(dir_, 0700) && MakePrivateDirectory(dir_);
}

ConnectionRegistry::DirState ConnectionRegistry::State() const {
  if (dir_.empty()) return DirState::Absent;
  struct stat st;
  if (::lstat(dir_.c_str(), &st) != 0)
    return errno == ENOENT ? DirState::Absent : DirState::Refused;
  const bool own = S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
  return own ? DirState::Private : DirState::Refused;
}

// Called with the registry lock held.
ConnHandle ConnectionRegistry::NextHandle() {
  const std::string path = dir_ + "/last-handle";
  ConnHandle last = 0;
  const ReadResult read = ReadFileContents(path, 64);
  if (read.status == ReadStatus::Ok) {
    std::string_view text = read.contents;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    last = ParseNumber<ConnHandle>(text).value_or(0);
  }
  const ConnHandle next = std::max<ConnHandle>(last + 1, static_cast<ConnHandle>(WallClockMs()));
  if (!PublishFile(dir_, path, std::to_string(next) + "\n", false)) return 0;
  return next;
}

ConnHandle ConnectionRegistry::Create(ConnectionRecord& record) {
  if (!EnsureDirectory()) return 0;
  const std::optional<ProcessIdentity> self = IdentifyProcess(::getpid());
  if (!self) return 0;
  std::optional<FileLock> lock = FileLock::Acquire(dir_ + "/registry.lock");
  if (!lock) return 0;
  // A handle's file can only be there already if the counter file was lost;
  // the next handle then serves.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const ConnHandle handle = NextHandle();
    if (handle == 0) return 0;
    record.handle = handle;
    record.owner = *self;
    if (PublishFile(dir_, RecordPath(handle), FormatConnectionRecord(record), true)) return handle;
    if (errno != EEXIST) break;
  }
  record.handle = 0;
  return 0;
}

bool ConnectionRegistry::Write(const ConnectionRecord& record) {
  if (dir_.empty() || record.handle == 0) return false;
  return PublishFile(dir_, RecordPath(record.handle), FormatConnectionRecord(record), false);
}

void ConnectionRegistry::Remove(ConnHandle handle) {
  if (dir_.empty() || handle == 0) return;
  // The record first: a reader looks for the request before it reads the
  // record (Read), so one that misses a request this removal took away also
  // misses the record, and never sees the connection as live and not asked.
  ::unlink(RecordPath(handle).c_str());
  ::unlink(RequestPath(handle).c_str());
}

ConnectionRegistry::Lookup ConnectionRegistry::Read(ConnHandle handle) {
  Lookup result;
  if (handle == 0 || State() != DirState::Private) return result;
  // The request before the record: the owner removes the record first, so a
  // request missing here and a record found after mean the request was not
  // there while the record was. The other order would take a record read
  // just before its removal, with its request removed just after, for a
  // live connection that no one asked to hang up.
  const bool requested = HangUpRequested(handle);
  const ReadResult read = ReadFileContents(RecordPath(handle), kMaxRecordBytes);
  if (read.status != ReadStatus::Ok) return result;
  std::optional<ConnectionRecord> record = ParseConnectionRecord(read.contents);
  // A record that does not parse was not written by us; it is left alone.
  if (!record || record->handle != handle) return result;
  result.record = std::move(*record);
  if (!IsRunning(result.record.owner)) {
    Remove(handle);
    result.found = Found::OwnerGone;
    return result;
  }
  result.found = Found::Live;
  result.hangUpRequested = requested;
  return result;
}

std::optional<std::vector<ConnectionRecord>> ConnectionRegistry::ListActive() {
  std::vector<ConnectionRecord> active;
  switch (State()) {
    case DirState::Absent:
      return active;
    case DirState::Refused:
      return std::nullopt;
    case DirState::Private:
      break;
  }
  std::vector<ConnHandle> records;
  std::vector<ConnHandle> requests;
  const std::optional<std::vector<std::string>> names = DirectoryNames(dir_);
  if (!names) return std::nullopt;
  for (const std::string& name : *names) {
    if (auto handle = HandleOf(name, kRecordSuffix)) {
      records.push_back(*handle);
    } else if (auto request = HandleOf(name, kRequestSuffix)) {
      requests.push_back(*request);
    } else if (name.starts_with(kTempPrefix)) {
      const std::string path = dir_ + "/" + name;
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && ::time(nullptr) - st.st_mtime > kStaleTempSeconds) {
        ::unlink(path.c_str());
      }
    }
  }
  std::sort(records.begin(), records.end());
  for (ConnHandle handle : records) {
    Lookup found = Read(handle);
    if (found.found != Found::Live || found.hangUpRequested) continue;
    if (found.record.state == RASCS_Disconnected) continue;
    active.push_back(std::move(found.record));
  }
  // A request can only be made for a record that exists, and a handle's
  // record is made before anyone learns the handle: a request without its
  // record belongs to a connection that is over.
  for (ConnHandle handle : requests) {
    if (!Exists(RecordPath(handle))) ::unlink(RequestPath(handle).c_str());
  }
  return active;
}

bool ConnectionRegistry::RequestHangUp(ConnHandle handle) {
  const Lookup found = Read(handle);
  if (found.found == Found::Missing) return false;
  if (found.found == Found::OwnerGone) return true;  // over already; its files are gone
  const int fd = OpenRegularFile(RequestPath(handle), O_WRONLY | O_CREAT, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool ConnectionRegistry::HangUpRequested(ConnHandle handle) const {
  return handle != 0 && State() == DirState::Private && Exists(RequestPath(handle));
}

}  // namespace vireo::platform::dialup
