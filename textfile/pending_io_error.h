#ifndef CFGCONV_TEXTFILE_PENDING_IO_ERROR_H_
#define CFGCONV_TEXTFILE_PENDING_IO_ERROR_H_

#include "system/error_number.h"

namespace cfgconv {

// The error number left by the last failed file operation, 0 when none. One
// for the whole program: a failure replaces it, a success leaves it alone.
// While it is not 0, reads and writes on text files do nothing.
extern ErrorNumber PendingIoError;

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_PENDING_IO_ERROR_H_
