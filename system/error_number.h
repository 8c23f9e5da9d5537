#ifndef CFGCONV_SYSTEM_ERROR_NUMBER_H_
#define CFGCONV_SYSTEM_ERROR_NUMBER_H_

namespace cfgconv {

// The number a failed file operation reports; 0 means success. The values are
// the classic DOS error codes, as they appear in the report and exit status.
using ErrorNumber = int;

inline constexpr ErrorNumber kNoError = 0;
inline constexpr ErrorNumber kFileNotFound = 2;
inline constexpr ErrorNumber kPathNotFound = 3;
inline constexpr ErrorNumber kNoHandleLeft = 4;
inline constexpr ErrorNumber kAccessDenied = 5;
inline constexpr ErrorNumber kNotSameDevice = 17;
// Another program holds the file (DOS's and Windows' sharing violation).
inline constexpr ErrorNumber kSharingViolation = 32;
inline constexpr ErrorNumber kDiskFull = 101;
inline constexpr ErrorNumber kFileNotBound = 102;
inline constexpr ErrorNumber kFileNotOpen = 103;
inline constexpr ErrorNumber kNotOpenForReading = 104;
inline constexpr ErrorNumber kNotOpenForWriting = 105;
inline constexpr ErrorNumber kWriteProtected = 150;
inline constexpr ErrorNumber kDriveNotReady = 152;
inline constexpr ErrorNumber kWriteFault = 160;
inline constexpr ErrorNumber kReadFault = 161;
inline constexpr ErrorNumber kGeneralFailure = 162;

// What kind of call met a system's error; an I/O error is numbered by it.
enum class FailedCall {
  kRead,
  kWrite,  // also a flush to stable storage and a close
  kOther,  // opening, erasing, renaming, asking for attributes
  kLock,   // taking a lock, which another program may hold
};

// The error number of an I/O error of the device (EIO, ERROR_IO_DEVICE) met
// by a call of kind `call`: a read fault, a write fault, or else a general
// failure, as DOS tells them apart.
constexpr ErrorNumber IoErrorOf(FailedCall call) {
  switch (call) {
    case FailedCall::kRead:
      return kReadFault;
    case FailedCall::kWrite:
      return kWriteFault;
    case FailedCall::kOther:
    case FailedCall::kLock:
      return kGeneralFailure;
  }
  return kGeneralFailure;
}

}  // namespace cfgconv

#endif  // CFGCONV_SYSTEM_ERROR_NUMBER_H_
