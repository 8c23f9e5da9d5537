/*
 * Picks the next way to replace a file from the error code of the last, leaving the system calls
 * to the ReplaceSteps object.
 */
#include "windows/replace_order.h"

#include <windows.h>

namespace cfgconv {

unsigned long ReplaceInOneStep(ReplaceSteps& steps) {
  unsigned long renamed = steps.RenameOverOpenFile();
  steps.ReleaseOriginal();
  // Access denied, 5, stops here with the old file already unlocked; only an unsupported call
  // leads on.
  if (renamed == ERROR_SUCCESS || !Unsupported(renamed)) return renamed;
  renamed = steps.RenameOverClosedFile();
  if (renamed == ERROR_SUCCESS || !Unsupported(renamed)) return renamed;
  return steps.MoveOverClosedFile();
}

bool Unsupported(unsigned long error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_LEVEL;
}

unsigned long KeepsAccessLists(bool told, unsigned long flags,
                               unsigned long error, bool* kept) {
  *kept = told && (flags & FILE_PERSISTENT_ACLS) != 0;
  // An untold ERROR_NOT_SUPPORTED yields 0 with nothing kept, while an untold ERROR_ACCESS_DENIED
  // is returned.
  return told || Unsupported(error) ? ERROR_SUCCESS : error;
}

unsigned long AccessListInformation(bool original_protected) {
  return DACL_SECURITY_INFORMATION |
         (original_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                             : UNPROTECTED_DACL_SECURITY_INFORMATION);
}

}  // namespace cfgconv
