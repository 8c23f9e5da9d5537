#ifndef CFGCONV_WINDOWS_ERROR_H_
#define CFGCONV_WINDOWS_ERROR_H_

#include <cstdint>

#include "system/error_number.h"

namespace cfgconv {

// The one place where a Windows error code (GetLastError) of a failed call
// of kind `call` becomes an error number. Windows keeps DOS's codes, so most
// pass as they are; the others mean what the same failure means on Linux.
// A failed call that left no code (0) is a general failure, never success.
ErrorNumber ErrorNumberFromWindowsError(std::uint32_t code,
                                        FailedCall call = FailedCall::kOther);

}  // namespace cfgconv

#endif  // CFGCONV_WINDOWS_ERROR_H_
