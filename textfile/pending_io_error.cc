/*
 * Gives the shared error number its storage, starting with none pending.
 */
#include "textfile/pending_io_error.h"

namespace cfgconv {

ErrorNumber PendingIoError = kNoError;

}  // namespace cfgconv
