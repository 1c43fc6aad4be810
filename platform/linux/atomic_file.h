// Whole-file reads and writes that never leave a half-written file behind,
// and an advisory lock that serialises read-modify-write cycles between
// processes.
//
// Settings and bookkeeping files are shared by several programs of the suite
// (the utility, the update program, the bookkeeping tool), which may write at
// the same moment. A writer takes the FileLock beside the file, re-reads the
// file, applies its change and replaces the file with WriteFileAtomically; a
// reader needs no lock, because it sees either the old or the new file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vireo::platform {

struct AtomicWriteOptions {
  // Permission bits of a file that did not exist before; an existing file
  // keeps its own.
  mode_t newFileMode = 0600;
  // Where no temporary file can be made in the directory (a directory the
  // user may not write, holding a file the user may write), rewrite the
  // existing file in place instead of failing. This is not atomic; it is for
  // files that an installer made writable inside a read-only directory.
  bool inPlaceIfDirectoryReadOnly = false;
};

// Replaces the file at `path` with `contents`: writes a temporary file in the
// same directory, flushes it to disk, renames it over `path` and flushes the
// directory. A symbolic link at `path` is followed, so the link stays and its
// target is replaced. Returns false on any failure before the rename, leaving
// the old file as it was; the rename is the commit point. A file that is
// read-only (no write permission bit, or not writable by this user) is not
// replaced.
bool WriteFileAtomically(const std::string& path, std::string_view contents,
                         const AtomicWriteOptions& options = {});

enum class ReadStatus { Ok, Missing, Failed };

struct ReadResult {
  ReadStatus status = ReadStatus::Failed;
  std::string contents;  // at most maxBytes bytes when Ok
};

// Reads the file at `path` whole, or its first `maxBytes` bytes when it is
// longer. Missing: nothing exists at the path.
ReadResult ReadFileContents(const std::string& path, std::size_t maxBytes);

// Removes the temporary files WriteFileAtomically left for `path` when its
// writer died before the rename. Call it only while holding the FileLock that
// every writer of `path` takes: then no live writer has one.
void RemoveStaleTemporaries(const std::string& path);

// Opens a settings or data file (open(2) flags and mode) only when it is a
// regular file; -1 otherwise, with errno EINVAL when something else is there.
// A FIFO, a device or a socket in place of a file would block the open or
// the reads for good; it is opened without waiting and refused. The
// descriptor returned blocks as usual and is closed on exec.
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0);

// Creates `path` and any missing parent directories with `mode`. True when the
// path is a directory afterwards.
bool MakeDirectories(const std::string& path, mode_t mode = 0700);

// Makes `path` (its parent must exist) as a directory only this user may use,
// or checks the one already there: a real directory (not a link) owned by
// this user that no one else may write to. Readable or searchable by others
// is put right (mode 0700); writable by others is refused, as files may have
// been planted in it. False when it is not, or cannot be made, such a
// directory.
bool MakePrivateDirectory(const std::string& path);

// The directory part of `path` ("." when it has none).
std::string DirectoryOf(const std::string& path);

// An exclusive advisory lock (flock) on a lock file, held while the object
// lives. The lock file is created when missing and never removed, so that
// every process locks the same inode.
class FileLock {
 public:
  // Blocks until the lock is held. nullopt when the lock file cannot be opened
  // or locked.
  static std::optional<FileLock> Acquire(const std::string& lockPath, mode_t newFileMode = 0600);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  void Release();

  int fd_ = -1;
};

}  // namespace vireo::platform
