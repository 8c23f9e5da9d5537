#include "textfile/posix_file_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "textfile/posix_error.h"

namespace cfgconv {
namespace {

constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR;
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;

// Longest directory part looked at when telling 2 from 3.
constexpr std::size_t kDirectoryCapacity = 4096;

// The directory part of `path` into `directory` ("." when it has none).
// False when it does not fit.
bool DirectoryOf(const char* path, char (&directory)[kDirectoryCapacity]) {
  std::string_view whole(path);
  const std::size_t slash = whole.rfind('/');
  std::string_view part = slash == std::string_view::npos
                              ? std::string_view(".")
                          : slash == 0 ? std::string_view("/")
                                       : std::string_view(path, slash);
  if (part.size() >= kDirectoryCapacity) return false;
  std::memcpy(directory, part.data(), part.size());
  directory[part.size()] = '\0';
  return true;
}

// True when a directory named in `path` does not exist.
bool DirectoryMissing(const char* path) {
  char directory[kDirectoryCapacity];
  if (!DirectoryOf(path, directory)) return false;
  struct stat status;
  if (stat(directory, &status) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

// The error number for the errno just left by a call on `path`.
ErrorNumber LastError(FailedCall call, const char* path = nullptr) {
  const int error = errno;
  const bool directory_missing =
      error == ENOENT && path != nullptr && DirectoryMissing(path);
  return ErrorNumberFromErrno(error, call, directory_missing);
}

template <typename Call>
auto RetryInterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

int OpenFile(const char* name, int flags, mode_t mode = 0) {
  return RetryInterrupted(
      [&] { return open(name, flags | O_CLOEXEC | O_NOCTTY, mode); });
}

// Closes a handle on a path that is being given up after a failure.
void Discard(int fd) { close(fd); }

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino)};
}

// How often OpenWrite erases what it finds under the name and tries again
// before it gives up, should something keep taking the name.
constexpr int kCreateAttempts = 3;

// Whether OpenWrite may erase what lstat found under the name: a regular
// file that someone may write, and not `spare`.
bool MayMakeRoom(const struct stat& found, const FileIdentity* spare) {
  return S_ISREG(found.st_mode) && (found.st_mode & kAnyWriteBit) != 0 &&
         (spare == nullptr || IdentityOf(found) != *spare);
}

// True when a lock call failed because the file system keeps no locks.
bool HasNoLocks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

// True when an owner or mode call failed because the file system cannot
// hold one at all (FAT through FUSE, shared folders).
bool HoldsNoAttribute(int error) {
  return error == ENOSYS || error == EOPNOTSUPP;
}

// The error number of a directory's flush, which some file systems cannot
// do at all.
ErrorNumber DirectoryFlushResult(int error) {
  if (error == ENOSYS || error == EOPNOTSUPP) return kNoError;
  return ErrorNumberOfFlush(error);
}

ErrorNumber SyncHandle(int fd) {
  if (RetryInterrupted([&] { return fsync(fd); }) == 0) return kNoError;
  return ErrorNumberOfFlush(errno);
}

}  // namespace

ErrorNumber PosixFileServices::OpenRead(const char* name, FileHandle* handle) {
  const int fd = OpenFile(name, O_RDONLY);
  if (fd < 0) return LastError(FailedCall::kOther, name);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    const ErrorNumber error = LastError(FailedCall::kOther);
    Discard(fd);
    return error;
  }
  if (S_ISDIR(status.st_mode)) {
    Discard(fd);
    return kAccessDenied;
  }
  *handle = fd;
  return kNoError;
}

ErrorNumber PosixFileServices::OpenWrite(const char* name,
                                         const FileIdentity* spare,
                                         FileHandle* handle) {
  // Only a file made here by O_EXCL is written: nothing another program
  // holds open, no link (O_EXCL follows none), no device and no FIFO, which
  // could block the open. What stands under the name is erased, never
  // opened.
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const int fd = OpenFile(name, O_WRONLY | O_CREAT | O_EXCL, kPrivateMode);
    if (fd >= 0) {
      *handle = fd;
      return kNoError;
    }
    if (errno != EEXIST) return LastError(FailedCall::kOther, name);
    struct stat found;
    if (lstat(name, &found) != 0) {
      if (errno == ENOENT) continue;  // gone in between
      return LastError(FailedCall::kOther, name);
    }
    if (!MayMakeRoom(found, spare)) return kAccessDenied;
    if (unlink(name) != 0 && errno != ENOENT) {
      return LastError(FailedCall::kOther, name);
    }
  }
  return kAccessDenied;
}

ErrorNumber PosixFileServices::Read(FileHandle handle, unsigned char* buffer,
                                    std::size_t capacity, std::size_t* count) {
  const ssize_t got =
      RetryInterrupted([&] { return read(handle, buffer, capacity); });
  if (got < 0) return LastError(FailedCall::kRead);
  *count = static_cast<std::size_t>(got);
  return kNoError;
}

ErrorNumber PosixFileServices::Write(FileHandle handle,
                                     const unsigned char* bytes,
                                     std::size_t count, std::size_t* stored) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = write(handle, bytes + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      *stored = done;
      return LastError(FailedCall::kWrite);
    }
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  *stored = done;
  return kNoError;
}

ErrorNumber PosixFileServices::Sync(FileHandle handle) {
  return SyncHandle(handle);
}

ErrorNumber PosixFileServices::Close(FileHandle handle) {
  // An interrupted close has still released the handle on Linux.
  if (close(handle) == 0 || errno == EINTR) return kNoError;
  return LastError(FailedCall::kWrite);
}

ErrorNumber PosixFileServices::Lock(FileHandle handle, const char* name,
                                    FileHandle* lock) {
  *lock = -1;
  // A lock belongs to the open file, which stays open for as long as one of
  // its handles does.
  const int fd = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return LastError(FailedCall::kOther);
  if (RetryInterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int error = errno;
    Discard(fd);
    if (HasNoLocks(error)) return kNoError;
    return ErrorNumberFromErrno(error, FailedCall::kOther, false);
  }
  // The program that held the lock until now may have put another file in
  // this one's place: it is as good as held.
  struct stat locked;
  struct stat named;
  if (fstat(fd, &locked) != 0 || stat(name, &named) != 0) {
    const ErrorNumber error = LastError(FailedCall::kOther, name);
    Discard(fd);
    return error;
  }
  if (IdentityOf(locked) != IdentityOf(named)) {
    Discard(fd);
    return kSharingViolation;
  }
  *lock = fd;
  return kNoError;
}

void PosixFileServices::Unlock(FileHandle lock) {
  if (lock >= 0) close(lock);
}

ErrorNumber PosixFileServices::Remove(const char* name,
                                      const FileIdentity* expected) {
  // A link is judged by the file it names; the link itself is erased.
  struct stat status;
  if (stat(name, &status) != 0) return LastError(FailedCall::kOther, name);
  if ((status.st_mode & kAnyWriteBit) == 0) return kAccessDenied;
  if (expected != nullptr && IdentityOf(status) != *expected) {
    return kAccessDenied;
  }
  if (unlink(name) != 0) return LastError(FailedCall::kOther, name);
  return kNoError;
}

ErrorNumber PosixFileServices::Rename(const char* from, const char* to) {
  if (std::rename(from, to) != 0) return LastError(FailedCall::kOther, from);
  return kNoError;
}

ErrorNumber PosixFileServices::SyncDirectoryOf(const char* name) {
  char directory[kDirectoryCapacity];
  if (!DirectoryOf(name, directory)) return kPathNotFound;
  const int fd = OpenFile(directory, O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    // A directory this user may write but not read cannot be opened to be
    // flushed; the rename in it stands all the same.
    if (errno == EACCES || errno == EPERM) return kNoError;
    return LastError(FailedCall::kOther, name);
  }
  ErrorNumber error = kNoError;
  if (RetryInterrupted([&] { return fsync(fd); }) != 0) {
    error = DirectoryFlushResult(errno);
  }
  if (close(fd) != 0 && errno != EINTR && error == kNoError) {
    error = LastError(FailedCall::kWrite);
  }
  return error;
}

bool PosixFileServices::IsCharacterDevice(FileHandle handle) {
  struct stat status;
  return fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
}

ErrorNumber PosixFileServices::GetAttributes(FileHandle handle,
                                             FileAttributes* attributes) {
  struct stat status;
  if (fstat(handle, &status) != 0) return LastError(FailedCall::kOther);
  attributes->mode = status.st_mode & kPermissionBits;
  attributes->owner = status.st_uid;
  attributes->group = status.st_gid;
  attributes->identity = IdentityOf(status);
  return kNoError;
}

ErrorNumber PosixFileServices::SetAttributes(FileHandle handle,
                                             const FileAttributes& attributes) {
  struct stat status;
  if (fstat(handle, &status) != 0) return LastError(FailedCall::kOther);
  // Owner first: handing a file over clears its set-id bits, so the mode is
  // then set again.
  bool handed_over = false;
  if (geteuid() == 0 &&
      (status.st_uid != attributes.owner || status.st_gid != attributes.group)) {
    if (fchown(handle, attributes.owner, attributes.group) == 0) {
      handed_over = true;
    } else if (!HoldsNoAttribute(errno)) {
      return LastError(FailedCall::kOther);
    }
  }
  if ((handed_over || (status.st_mode & kPermissionBits) != attributes.mode) &&
      fchmod(handle, static_cast<mode_t>(attributes.mode)) != 0 &&
      !HoldsNoAttribute(errno)) {
    return LastError(FailedCall::kOther);
  }
  return kNoError;
}

}  // namespace cfgconv
