#include "windows/error.h"

namespace cfgconv {
namespace {

// Windows codes of the device faults, which DOS reports as 150 to 162.
constexpr std::uint32_t kWriteProtect = 19;  // ERROR_WRITE_PROTECT
constexpr std::uint32_t kGenFailure = 31;    // ERROR_GEN_FAILURE
constexpr ErrorNumber kDeviceFaultBase = 131;
// The last of the codes Windows has kept from DOS (ERROR_NET_WRITE_FAULT).
constexpr std::uint32_t kLastDosCode = 88;

}  // namespace

ErrorNumber ErrorNumberFromWindowsError(std::uint32_t code, FailedCall call) {
  switch (code) {
    case 0:  // a failure that left no code
      return kGeneralFailure;
    case 39:    // ERROR_HANDLE_DISK_FULL
    case 112:   // ERROR_DISK_FULL
    case 223:   // ERROR_FILE_TOO_LARGE
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
      return kDiskFull;
    case 1117:  // ERROR_IO_DEVICE, as EIO
      return IoErrorOf(call);
    case 1112:  // ERROR_NO_MEDIA_IN_DRIVE
      return kDriveNotReady;
    case 1314:  // ERROR_PRIVILEGE_NOT_HELD
    case 1921:  // ERROR_CANT_RESOLVE_FILENAME
      return kAccessDenied;
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS: DOS refuses a name in use with 5
      return kAccessDenied;
    case 123:  // ERROR_INVALID_NAME
    case 161:  // ERROR_BAD_PATHNAME
    case 206:  // ERROR_FILENAME_EXCED_RANGE
    case 267:  // ERROR_DIRECTORY
      return kPathNotFound;
    default:
      break;
  }
  if (code >= kWriteProtect && code <= kGenFailure) {
    return static_cast<ErrorNumber>(code) + kDeviceFaultBase;
  }
  if (code <= kLastDosCode) return static_cast<ErrorNumber>(code);
  return kGeneralFailure;
}

}  // namespace cfgconv
