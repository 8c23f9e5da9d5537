#ifndef CFGCONV_TEXTFILE_WINDOWS_ERROR_H_
#define CFGCONV_TEXTFILE_WINDOWS_ERROR_H_

#include <cstdint>

#include "textfile/error_number.h"

namespace cfgconv {

// The one place where a Windows error code (GetLastError) becomes an error
// number. Windows keeps DOS's codes, so most pass as they are.
ErrorNumber ErrorNumberFromWindowsError(std::uint32_t code);

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_WINDOWS_ERROR_H_
