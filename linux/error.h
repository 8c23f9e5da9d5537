#ifndef CFGCONV_LINUX_ERROR_H_
#define CFGCONV_LINUX_ERROR_H_

#include "system/error_number.h"

namespace cfgconv {

// The one place where an errno becomes an error number. `directory_missing`
// tells, for ENOENT, that a directory named in the path does not exist.
ErrorNumber ErrorNumberFromErrno(int error, FailedCall call,
                                 bool directory_missing);

// The error number of a flush to stable storage that ended with errno
// `error`: 0 for none, and for a device that keeps nothing to flush, such as
// a terminal (EINVAL).
ErrorNumber ErrorNumberOfFlush(int error);

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_ERROR_H_
