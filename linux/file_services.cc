#include "linux/file_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>  // renameat, renameat2
#include <cstring>
#include <string_view>

#include "linux/error.h"
#include "linux/scoped_fd.h"
#include "system/create_exclusively.h"
#include "system/replace_checks.h"

namespace cfgconv {
namespace {

constexpr mode_t kPrivateMode = S_IRUSR | S_IWUSR;
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kGroupBits = S_IRWXG;
constexpr mode_t kPermissionBits = 07777;

// The error number for the errno just left by a call of kind `call`.
ErrorNumber LastError(FailedCall call) {
  return ErrorNumberFromErrno(errno, call, false);
}

template <typename Call>
auto RetryInterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

int OpenIn(const LinuxDirectory& directory, const char* leaf, int flags,
           mode_t mode = 0) {
  return RetryInterrupted([&] {
    return openat(directory.fd(), leaf, flags | O_CLOEXEC | O_NOCTTY, mode);
  });
}

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino)};
}

// Whether OpenWrite may erase what lstat found under the name: a regular
// file that someone may write, and not `original`.
bool MayMakeRoom(const struct stat& found, const FileIdentity* original) {
  return S_ISREG(found.st_mode) && (found.st_mode & kAnyWriteBit) != 0 &&
         (original == nullptr || IdentityOf(found) != *original);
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

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileVersion VersionOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_size),
          Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
}

// Whether the exchange failed because the file system has none.
bool HasNoExchange(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// What `status` tells of a file, as GetAttributes tells it.
FileAttributes AttributesOf(const struct stat& status) {
  FileAttributes attributes;
  attributes.mode = status.st_mode & kPermissionBits;
  attributes.owner = status.st_uid;
  attributes.group = status.st_gid;
  attributes.identity = IdentityOf(status);
  attributes.version = VersionOf(status);
  attributes.regular = S_ISREG(status.st_mode);
  return attributes;
}

// 5 unless `status` tells of the regular, writable file `expected` tells
// of, as it was then; `renamed` as CheckUnchanged takes it.
ErrorNumber CheckOriginal(const struct stat& status,
                          const FileAttributes& expected, bool renamed) {
  return CheckStillOriginal(AttributesOf(status),
                            (status.st_mode & kAnyWriteBit) != 0, expected,
                            renamed);
}

// Makes a file just made its owner's alone: without the ACL a default ACL
// of its directory gave it, and readable and writable by its owner where
// the umask took those bits; a file system without modes is not asked.
ErrorNumber MakeNewFilePrivate(int fd) {
  if (const int error = RemoveAccessAcl(fd)) {
    return ErrorNumberFromErrno(error, FailedCall::kOther, false);
  }
  struct stat status;
  if (fstat(fd, &status) != 0) return LastError(FailedCall::kOther);
  if ((status.st_mode & kPrivateMode) == kPrivateMode) return kNoError;
  if (fchmod(fd, kPrivateMode) != 0 && !HoldsNoAttribute(errno)) {
    return LastError(FailedCall::kOther);
  }
  return kNoError;
}

// What the name an open file last had tells of it.
enum class LastName {
  kErasedUnderName,   // it was erased while it had the name asked about
  kErasedUnderOther,  // it was erased under another name
  kUnknown,           // it still has a name, or the system does not tell
};

// The kernel keeps the last name of an open file, as "/dir/leaf", with
// " (deleted)" after it once it has no name left; only a link count of 0
// tells that it has none, since a name may end in " (deleted)" too.
LastName LastNameOf(int fd, const char* leaf) {
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_nlink != 0) {
    return LastName::kUnknown;
  }
  char fd_path[32];
  if (std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd) < 0) {
    return LastName::kUnknown;
  }
  char target[4096];
  const ssize_t length = readlink(fd_path, target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) {
    return LastName::kUnknown;
  }
  std::string_view last(target, static_cast<std::size_t>(length));
  constexpr std::string_view kErased = " (deleted)";
  if (!last.ends_with(kErased)) return LastName::kUnknown;
  last.remove_suffix(kErased.size());
  const std::string_view name(leaf);
  const bool under_name = last.ends_with(name) && last.size() > name.size() &&
                          last[last.size() - name.size() - 1] == '/';
  return under_name ? LastName::kErasedUnderName : LastName::kErasedUnderOther;
}

ErrorNumber SyncHandle(int fd) {
  if (RetryInterrupted([&] { return fsync(fd); }) == 0) return kNoError;
  return ErrorNumberOfFlush(errno);
}

// OpenWrite's steps. Only a file made here by O_EXCL is written: nothing
// another program holds open, no link (O_EXCL follows none), no device and
// no FIFO, which could block the open. What stands under the name is
// erased, never opened.
class NewFileSteps final : public CreateSteps {
 public:
  NewFileSteps(const LinuxDirectory& directory, const char* leaf,
               const FileIdentity* original, FileHandle* handle)
      : directory_(directory),
        leaf_(leaf),
        original_(original),
        handle_(handle) {}

  ErrorNumber Create(bool* taken) override {
    ScopedFd fd(
        OpenIn(directory_, leaf_, O_WRONLY | O_CREAT | O_EXCL, kPrivateMode));
    if (!fd.valid()) {
      if (errno != EEXIST) return LastError(FailedCall::kOther);
      *taken = true;
      return kNoError;
    }
    // A umask that took the owner's bits would leave a file the next run
    // cannot replace, should this one fail.
    if (ErrorNumber error = MakeNewFilePrivate(fd.get())) return error;
    *handle_ = fd.Release();
    return kNoError;
  }

  ErrorNumber MakeRoom(bool* /*opened*/) override {
    struct stat found;
    if (fstatat(directory_.fd(), leaf_, &found, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return kNoError;  // gone in between
      return LastError(FailedCall::kOther);
    }
    if (!MayMakeRoom(found, original_)) return kAccessDenied;
    if (unlinkat(directory_.fd(), leaf_, 0) != 0 && errno != ENOENT) {
      return LastError(FailedCall::kOther);
    }
    return kNoError;
  }

 private:
  const LinuxDirectory& directory_;
  const char* const leaf_;
  const FileIdentity* const original_;
  FileHandle* const handle_;
};

}  // namespace

ErrorNumber LinuxFileServices::OpenRead(const char* name, FileHandle* handle) {
  const char* leaf = nullptr;
  if (ErrorNumber error = directory_.Reach(name, &leaf)) return error;
  ScopedFd fd(OpenIn(directory_, leaf, O_RDONLY));
  if (!fd.valid()) return LastError(FailedCall::kOther);
  struct stat status;
  if (fstat(fd.get(), &status) != 0) return LastError(FailedCall::kOther);
  if (S_ISDIR(status.st_mode)) return kAccessDenied;
  // What the name itself was: the file, or a link to it. A link put in the
  // file's place later is a change like any other.
  struct stat entry;
  read_file_ = IdentityOf(status);
  read_entry_ = fstatat(directory_.fd(), leaf, &entry, AT_SYMLINK_NOFOLLOW) == 0
                    ? IdentityOf(entry)
                    : FileIdentity{};
  *handle = fd.Release();
  return kNoError;
}

ErrorNumber LinuxFileServices::CheckEntry(
    const char* leaf, const FileAttributes& expected) const {
  if (expected.identity != read_file_) return kNoError;  // not read here
  struct stat entry;
  if (fstatat(directory_.fd(), leaf, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastError(FailedCall::kOther);
  }
  return IdentityOf(entry) == read_entry_ ? kNoError : kAccessDenied;
}

ErrorNumber LinuxFileServices::OpenWrite(const char* name,
                                         const FileIdentity* original,
                                         FileHandle* handle) {
  const char* leaf = nullptr;
  if (ErrorNumber error = directory_.Reach(name, &leaf)) return error;
  NewFileSteps steps(directory_, leaf, original, handle);
  return CreateExclusively(steps);
}

ErrorNumber LinuxFileServices::Read(FileHandle handle, unsigned char* buffer,
                                    std::size_t capacity, std::size_t* count) {
  const ssize_t got =
      RetryInterrupted([&] { return read(handle, buffer, capacity); });
  if (got < 0) return LastError(FailedCall::kRead);
  *count = static_cast<std::size_t>(got);
  return kNoError;
}

ErrorNumber LinuxFileServices::Write(FileHandle handle,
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

ErrorNumber LinuxFileServices::Sync(FileHandle handle) {
  return SyncHandle(handle);
}

ErrorNumber LinuxFileServices::Close(FileHandle handle) {
  // An interrupted close has still released the handle on Linux.
  if (close(handle) == 0 || errno == EINTR) return kNoError;
  return LastError(FailedCall::kWrite);
}

ErrorNumber LinuxFileServices::Lock(FileHandle handle, const char* name,
                                    FileHandle* lock) {
  *lock = -1;
  const char* leaf = nullptr;
  if (ErrorNumber error = directory_.Reach(name, &leaf)) return error;
  // A lock belongs to the open file, which stays open for as long as one of
  // its handles does.
  ScopedFd fd(fcntl(handle, F_DUPFD_CLOEXEC, 0));
  if (!fd.valid()) return LastError(FailedCall::kOther);
  if (RetryInterrupted([&] { return flock(fd.get(), LOCK_EX | LOCK_NB); }) !=
      0) {
    const int error = errno;
    // Without locks the handle is kept all the same: while it is open the
    // file cannot go, nor its number be given to another file that the
    // identity checks would then take for it.
    if (HasNoLocks(error)) {
      *lock = fd.Release();
      return kNoError;
    }
    return ErrorNumberFromErrno(error, FailedCall::kLock, false);
  }
  struct stat locked;
  struct stat named;
  if (fstat(fd.get(), &locked) != 0 ||
      fstatat(directory_.fd(), leaf, &named, 0) != 0) {
    return LastError(FailedCall::kOther);
  }
  if (ErrorNumber error =
          CheckLockedIsNamed(IdentityOf(locked), IdentityOf(named))) {
    return error;
  }
  *lock = fd.Release();
  return kNoError;
}

void LinuxFileServices::MakePrivate(FileHandle lock) {
  if (lock < 0) return;
  RemoveAccessAcl(lock);
  fchmod(lock, kPrivateMode);
}

void LinuxFileServices::Unlock(FileHandle lock) {
  if (lock >= 0) close(lock);
}

ErrorNumber LinuxFileServices::SyncDirectory() {
  // A directory this user may write but not read cannot be flushed; what
  // was done in it stands all the same.
  if (!directory_.readable()) return kNoError;
  if (RetryInterrupted([&] { return fsync(directory_.fd()); }) != 0) {
    return DirectoryFlushResult(errno);
  }
  return kNoError;
}

ErrorNumber LinuxFileServices::CheckReplace(const char* name,
                                            const FileAttributes& expected) {
  const char* leaf = nullptr;
  if (ErrorNumber error = directory_.Reach(name, &leaf)) return error;
  struct stat status;
  if (fstatat(directory_.fd(), leaf, &status, 0) != 0) {
    return LastError(FailedCall::kOther);
  }
  if (ErrorNumber error = CheckOriginal(status, expected, false)) return error;
  if (ErrorNumber error = CheckEntry(leaf, expected)) return error;
  return SyncDirectory();
}

ErrorNumber LinuxFileServices::Replace(const char* replacement, FileHandle made,
                                       const char* original, FileHandle kept,
                                       const FileAttributes& expected,
                                       ReplaceOutcome* outcome) {
  *outcome = ReplaceOutcome::kNotReplaced;
  const char* from = nullptr;
  if (ErrorNumber error = directory_.Reach(replacement, &from)) return error;
  // Both names are in the directory held, as a run's two names are.
  const auto directory_part = static_cast<std::size_t>(from - replacement);
  if (std::strncmp(replacement, original, directory_part) != 0 ||
      std::strchr(original + directory_part, '/') != nullptr) {
    return kNotSameDevice;
  }
  const char* const to = original + directory_part;
  const int directory = directory_.fd();
  struct stat written;
  if (fstat(made, &written) != 0) return LastError(FailedCall::kOther);
  // Where the file system keeps no locks, another program may have put a
  // file of its own under the replacement's name; only the one written here
  // takes the old one's place. The old file is looked at once more, now
  // that the directory's flush is done, so that a change to it (its owner,
  // group or ACL, which only its change time tells) leaves the instant of
  // the exchange itself as the only window.
  *outcome = ReplaceOutcome::kRefused;
  if (ErrorNumber error = CheckMade(from, IdentityOf(written))) return error;
  struct stat current;
  if (fstatat(directory, to, &current, 0) != 0) {
    return LastError(FailedCall::kOther);
  }
  if (ErrorNumber error = CheckOriginal(current, expected, false)) return error;
  if (ErrorNumber error = CheckEntry(to, expected)) return error;
  *outcome = ReplaceOutcome::kNotReplaced;
  if (renameat2(directory, from, directory, to, RENAME_EXCHANGE) != 0) {
    const int error = errno;
    if (HasNoExchange(error)) {
      return ReplaceWithoutExchange(from, IdentityOf(written), to, expected,
                                    outcome);
    }
    // The directory refuses to let the old name go, as an erase would.
    if (error == EACCES || error == EPERM) *outcome = ReplaceOutcome::kRefused;
    return ErrorNumberFromErrno(error, FailedCall::kOther, false);
  }
  return FinishExchange(from, made, to, kept, expected, outcome);
}

ErrorNumber LinuxFileServices::FinishExchange(const char* from, FileHandle made,
                                              const char* to, FileHandle kept,
                                              const FileAttributes& expected,
                                              ReplaceOutcome* outcome) {
  const int directory = directory_.fd();
  struct stat written;
  if (fstat(made, &written) != 0) {
    // Nothing is known of where the files stand: nothing is moved.
    *outcome = ReplaceOutcome::kSwapped;
    return LastError(FailedCall::kOther);
  }
  struct stat named;
  if (fstatat(directory, to, &named, AT_SYMLINK_NOFOLLOW) != 0 &&
      errno != ENOENT) {
    // Which file holds the name cannot be told: nothing is moved, and
    // neither file is touched, since either may hold it now.
    *outcome = ReplaceOutcome::kSwapped;
    return LastError(FailedCall::kOther);
  }
  const bool made_in_place = CheckMade(to, IdentityOf(written)) == kNoError;
  struct stat moved;
  if (fstatat(directory, from, &moved, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    // Another program took the old file away right after the exchange:
    // what was to be done is done, if the new file still holds the name.
    // Otherwise nothing stands there to move back.
    if (made_in_place && error == ENOENT) {
      if (CheckMade(to, IdentityOf(written)) != kNoError) {
        *outcome = ReplaceOutcome::kRefused;
        return kAccessDenied;
      }
      *outcome = ReplaceOutcome::kReplaced;
      return SyncDirectory();
    }
    *outcome =
        made_in_place ? ReplaceOutcome::kSwapped : ReplaceOutcome::kRefused;
    return made_in_place
               ? ErrorNumberFromErrno(error, FailedCall::kOther, false)
               : kAccessDenied;
  }
  if (made_in_place) {
    // The new file holds the name. The old one now stands under the
    // replacement's name, unless another program put a file in its place in
    // the instant before the exchange, as an editor saves: that file goes
    // back and is left alone.
    struct stat old;
    ErrorNumber error = fstatat(directory, from, &old, 0) == 0
                            ? CheckOriginal(old, expected, true)
                            : LastError(FailedCall::kOther);
    if (error == kNoError) error = CheckEntry(from, expected);
    if (error == kNoError) {
      if (unlinkat(directory, from, 0) == 0) {
        *outcome = ReplaceOutcome::kReplaced;
        return SyncDirectory();
      }
      error = LastError(FailedCall::kOther);
      *outcome = ReplaceOutcome::kNotReplaced;
      return ExchangeBack(from, to, error, true, outcome);
    }
    // Unless the old file, held open, went from under the replacement's
    // name: then the exchange moved it, and another program put its file
    // there after, erasing the old one or taking it away. The new file
    // holds the name, the old one is gone: what was to be done is done, and
    // that program's file is left alone. Where the old file's name tells
    // nothing, its change time does: it changed after the new one only
    // where it went after the exchange.
    struct stat old_now;
    const LastName old_name =
        kept >= 0 ? LastNameOf(kept, from) : LastName::kUnknown;
    const bool gone_after_exchange =
        old_name == LastName::kErasedUnderName ||
        (old_name != LastName::kErasedUnderOther && kept >= 0 &&
         fstat(kept, &old_now) == 0 &&
         Nanoseconds(old_now.st_ctim) > Nanoseconds(written.st_ctim));
    if (gone_after_exchange) {
      *outcome = ReplaceOutcome::kReplaced;
      return SyncDirectory();
    }
    *outcome = ReplaceOutcome::kRefused;
    return ExchangeBack(from, to, error, true, outcome);
  }
  // The name holds another file. Either the exchange brought it, from where
  // another program had put it under the replacement's name in the instant
  // before, or a program put it there after the exchange, as an editor
  // saves. Only in the first case is the exchange undone; otherwise the
  // name keeps what it holds, the newest save. Both come within an instant
  // of the exchange, in one tick of the clock, where change times look
  // alike; but the file written here, held open, keeps the name it last
  // had: only in the first case did it go from under the replacement's
  // name. Where that cannot be told, as for a file moved away and not
  // erased, the change times decide: a rename moves the change time of
  // what it moves and of what it displaces, so every change to the file
  // written here came before the exchange only in the first case. Within
  // one tick they tell nothing, and the name keeps what it holds.
  *outcome = ReplaceOutcome::kRefused;
  const LastName last = LastNameOf(made, from);
  const bool brought_by_exchange =
      last == LastName::kErasedUnderName ||
      (last != LastName::kErasedUnderOther &&
       Nanoseconds(written.st_ctim) < Nanoseconds(moved.st_ctim));
  if (brought_by_exchange) {
    return ExchangeBack(from, to, kAccessDenied, false, outcome);
  }
  return kAccessDenied;
}

ErrorNumber LinuxFileServices::ExchangeBack(const char* from, const char* to,
                                            ErrorNumber error, bool made_moved,
                                            ReplaceOutcome* outcome) {
  const int directory = directory_.fd();
  if (renameat2(directory, from, directory, to, RENAME_EXCHANGE) == 0) {
    // Durable like the exchange it undoes; the run fails all the same.
    SyncDirectory();
    return error;
  }
  if (made_moved) *outcome = ReplaceOutcome::kSwapped;
  return LastError(FailedCall::kOther);
}

ErrorNumber LinuxFileServices::ReplaceWithoutExchange(
    const char* from, const FileIdentity& made, const char* to,
    const FileAttributes& expected, ReplaceOutcome* outcome) {
  // One rename over the old name: every reader finds the old file or the
  // new one. The old file is looked at first, which leaves a window of the
  // two calls.
  const int directory = directory_.fd();
  *outcome = ReplaceOutcome::kRefused;
  struct stat status;
  if (fstatat(directory, to, &status, 0) != 0) {
    return LastError(FailedCall::kOther);
  }
  if (ErrorNumber error = CheckOriginal(status, expected, false)) return error;
  if (ErrorNumber error = CheckEntry(to, expected)) return error;
  if (ErrorNumber error = CheckMade(from, made)) return error;
  if (renameat(directory, from, directory, to) != 0) {
    if (errno != EACCES && errno != EPERM) {
      *outcome = ReplaceOutcome::kNotReplaced;
    }
    return LastError(FailedCall::kOther);
  }
  *outcome = ReplaceOutcome::kReplaced;
  return SyncDirectory();
}

bool LinuxFileServices::IsCharacterDevice(FileHandle handle) {
  struct stat status;
  return fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
}

ErrorNumber LinuxFileServices::CheckMade(const char* leaf,
                                         const FileIdentity& made) const {
  struct stat status;
  if (fstatat(directory_.fd(), leaf, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return LastError(FailedCall::kOther);
  }
  return S_ISREG(status.st_mode) && IdentityOf(status) == made ? kNoError
                                                               : kAccessDenied;
}

ErrorNumber LinuxFileServices::GetAttributes(FileHandle handle,
                                             FileAttributes* attributes) {
  struct stat status;
  if (fstat(handle, &status) != 0) return LastError(FailedCall::kOther);
  *attributes = AttributesOf(status);
  extended_.Take(handle);
  return kNoError;
}

ErrorNumber LinuxFileServices::SetAttributes(FileHandle handle,
                                             const FileAttributes& attributes) {
  struct stat status;
  if (fstat(handle, &status) != 0) return LastError(FailedCall::kOther);
  mode_t mode = static_cast<mode_t>(attributes.mode);
  const mode_t owner_had = (mode & S_IRWXU) >> 6;
  const mode_t group_had = (mode & kGroupBits) >> 3;
  // Owner first: handing a file over clears its set-id bits, so the mode is
  // then set again. Only root may hand a file to another owner; its owner
  // may give it any group it belongs to.
  bool handed_over = false;
  bool group_kept = true;
  const bool root = geteuid() == 0;
  // The copy is this user's; only root can make it the original owner's.
  bool owner_kept = root || status.st_uid == attributes.owner;
  const bool owner_differs = root && status.st_uid != attributes.owner;
  if (owner_differs || status.st_gid != attributes.group) {
    const uid_t owner = root ? attributes.owner : static_cast<uid_t>(-1);
    if (fchown(handle, owner, attributes.group) == 0) {
      handed_over = true;
    } else if ((!root && errno == EPERM) || (root && errno == EINVAL)) {
      // Not of that group, or (root of a user namespace) an owner that
      // cannot be named here: the file keeps its own owner and group.
      group_kept = false;
      if (root) owner_kept = false;
    } else if (!HoldsNoAttribute(errno)) {
      return LastError(FailedCall::kOther);
    }
  }
  // Whoever the copy does not keep counts as others on it: the original
  // owner, or the original group's members. Others then get no more than
  // those had, and no set-id bit names the one who now has the file.
  if (!owner_kept) {
    mode = (mode & ~static_cast<mode_t>(S_ISUID | S_IRWXO)) |
           (mode & S_IRWXO & owner_had);
    // Its new owner, this user, read it and may replace it.
    mode |= S_IRUSR | S_IWUSR;
  }
  if (!group_kept) {
    mode = (mode & ~static_cast<mode_t>(S_ISGID | kGroupBits | S_IRWXO)) |
           (mode & S_IRWXO & group_had);
  }
  // Never read-only: writable by its owner at least.
  if ((mode & kAnyWriteBit) == 0) mode |= S_IWUSR;
  // Until the ACL is set, no more than it will grant.
  const mode_t before_acl = extended_.ModeBeforeAcl(mode, group_kept);
  if ((handed_over || (status.st_mode & kPermissionBits) != before_acl) &&
      fchmod(handle, before_acl) != 0 && !HoldsNoAttribute(errno)) {
    return LastError(FailedCall::kOther);
  }
  // Last: a change of mode would rewrite the mask of the ACL.
  return extended_.ApplyTo(handle, mode, group_kept);
}

}  // namespace cfgconv
