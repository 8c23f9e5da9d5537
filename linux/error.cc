/*
 * Maps errno values through one switch, where an unlisted value becomes kGeneralFailure; the kind
 * of call matters only for a lock held elsewhere and for EIO, and a flush's result is screened
 * before it gets there.
 */
#include "linux/error.h"

#include <cerrno>

namespace cfgconv {

ErrorNumber ErrorNumberFromErrno(int error, FailedCall call,
                                 bool directory_missing) {
  // Tested ahead of the switch, which has no case for EWOULDBLOCK and would return
  // kGeneralFailure.
  if (call == FailedCall::kLock && error == EWOULDBLOCK) {
    return kSharingViolation;  // another program holds the lock
  }
  switch (error) {
    case ENOENT:
      return directory_missing ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kNoHandleLeft;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EEXIST:  // as DOS refuses to rename onto a name in use
      return kAccessDenied;
    case EXDEV:
      return kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDriveNotReady;
    case EIO:
      return IoErrorOf(call);
    default:
      return kGeneralFailure;
  }
}

ErrorNumber ErrorNumberOfFlush(int error) {
  // EINVAL has to be caught here, as the switch would make it kGeneralFailure.
  if (error == 0 || error == EINVAL) return kNoError;
  return ErrorNumberFromErrno(error, FailedCall::kWrite, false);
}

}  // namespace cfgconv
