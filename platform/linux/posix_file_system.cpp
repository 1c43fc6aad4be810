#include "platform/linux/posix_file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/linux/atomic_file.h"
#include "platform/linux/disk_space.h"

namespace vireo::platform {
namespace {

WallTime FromTimespec(const timespec& ts) {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

timespec ToTimespec(WallTime t) {
  const auto since = t.time_since_epoch();
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(secs.count());
  ts.tv_nsec = static_cast<long>(nanos.count());
  return ts;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool MakeDirectory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  struct stat st;
  return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> PosixFileSystem::ReadWholeFile(const std::string& path) {
  Fd fd(OpenRegularFile(path, O_RDONLY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;

  std::string contents;
  // One byte more than the size the file had, so that a file that has not
  // changed is read in one call and its end seen by the next.
  contents.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == contents.size()) contents.resize(contents.size() * 2);
    const ssize_t n = ::read(fd.get(), contents.data() + used, contents.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  contents.resize(used);
  return contents;
}

std::optional<FileInfo> PosixFileSystem::Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileInfo info;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.modified = FromTimespec(st.st_mtim);
  info.isDirectory = S_ISDIR(st.st_mode);
  return info;
}

std::optional<std::vector<std::string>> PosixFileSystem::ListDirectory(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  const bool failed = errno != 0;
  ::closedir(d);
  if (failed) return std::nullopt;
  // readdir's own order depends on the file system (hash order on many);
  // sorting makes the listing repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool PosixFileSystem::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool PosixFileSystem::CreateDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    if (slash > 0 && dir[slash - 1] != '/') MakeDirectory(dir.substr(0, slash));
  }
  return MakeDirectory(dir);
}

bool PosixFileSystem::AppendAndSync(const std::string& path, std::string_view bytes,
                                    std::optional<WallTime> modified) {
  Fd fd(OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600));
  if (fd.get() < 0) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return false;
  const off_t before = st.st_size;

  bool ok = true;
  if (!bytes.empty()) {
    ssize_t n;
    do {
      n = WriteFileData(fd.get(), bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    ok = n == static_cast<ssize_t>(bytes.size());
  }
  if (ok && modified) {
    const timespec times[2] = {ToTimespec(*modified), ToTimespec(*modified)};
    ::futimens(fd.get(), times);  // best effort: the bytes are in the file
  }
  if (ok) ok = ::fsync(fd.get()) == 0;
  if (!ok) {
    // Part of a line would join the next record into one malformed line.
    if (::ftruncate(fd.get(), before) != 0) {
      // Nothing more can be done; the caller reports the failure.
    }
    return false;
  }
  // Once flushed the bytes are on disk, whatever close reports.
  fd.Close();
  return true;
}

}  // namespace vireo::platform
