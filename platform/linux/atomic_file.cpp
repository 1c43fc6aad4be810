#include "platform/linux/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/linux/disk_space.h"

namespace vireo::platform {
namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = WriteFileData(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A link is replaced by its target's new contents, not by a plain file.
std::string ResolveLink(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems refuse fsync on a directory; the new file is already
  // what readers see, so this is best effort.
  ::fsync(fd);
  ::close(fd);
}

bool WriteAllAt(int fd, std::string_view data, off_t offset) {
  return ::lseek(fd, offset, SEEK_SET) == offset && WriteAll(fd, data);
}

bool RewriteInPlace(const std::string& path, std::string_view contents) {
  int fd = OpenRegularFile(path, O_WRONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  // The room a longer file needs is taken first, by writing its tail past
  // the old end: a full disk then fails the rewrite before any old byte is
  // overwritten, and the old bytes are cut back to as they were. Writing over
  // the old bytes takes no new room.
  const auto oldSize = static_cast<std::size_t>(st.st_size);
  if (contents.size() > oldSize &&
      !WriteAllAt(fd, contents.substr(oldSize), static_cast<off_t>(oldSize))) {
    [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size);
    ::close(fd);
    return false;
  }
  bool ok = WriteAllAt(fd, contents.substr(0, oldSize), 0) &&
            ::ftruncate(fd, static_cast<off_t>(contents.size())) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& path) {
  const std::string target = ResolveLink(path);
  const std::string dir = DirectoryOf(target);
  const std::size_t slash = target.find_last_of('/');
  const std::string prefix =
      (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    // mkostemp's names: the prefix and six characters.
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    ::unlinkat(::dirfd(d), entry->d_name, 0);
  }
  ::closedir(d);
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteFileAtomically(const std::string& path, std::string_view contents,
                         const AtomicWriteOptions& options) {
  if (path.empty()) return false;
  const std::string target = ResolveLink(path);

  struct stat st;
  const bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) return false;
  // A file its user made read-only stays as it is, though the directory
  // would let a rename replace it.
  if (existed && ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) return false;
  const mode_t mode = existed ? (st.st_mode & 07777) : options.newFileMode;

  std::string temp = target + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (options.inPlaceIfDirectoryReadOnly && existed &&
        (err == EACCES || err == EPERM || err == EROFS)) {
      return RewriteInPlace(target, contents);
    }
    return false;
  }
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, contents) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectory(DirectoryOf(target));
  return true;
}

ReadResult ReadFileContents(const std::string& path, std::size_t maxBytes) {
  ReadResult result;
  int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    result.status =
        (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
    return result;
  }
  char buf[8192];
  bool ok = true;
  while (result.contents.size() < maxBytes) {
    std::size_t want = std::min(sizeof buf, maxBytes - result.contents.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    result.contents.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) {
    result.contents.clear();
    return result;
  }
  result.status = ReadStatus::Ok;
  return result;
}

bool MakeDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string prefix = path.substr(0, pos);
    if (prefix.empty() || prefix == "/") continue;
    if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakePrivateDirectory(const std::string& path) {
  if (path.empty()) return false;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 022) == 0;
  if (ok && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

std::optional<FileLock> FileLock::Acquire(const std::string& lockPath, mode_t newFileMode) {
  if (lockPath.empty()) return std::nullopt;
  int fd = OpenRegularFile(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW, newFileMode);
  // A lock file another user created may be readable only; flock works on a
  // read-only descriptor too.
  if (fd < 0 && errno == EACCES) fd = OpenRegularFile(lockPath, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  return FileLock(fd);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  // Closing the only descriptor of the open file releases the lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vireo::platform
