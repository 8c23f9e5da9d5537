/*
 * Alternates Create and MakeRoom, so that even a name just freed is taken only by a Create that
 * can still find it taken.
 */
#include "system/create_exclusively.h"

namespace cfgconv {

ErrorNumber CreateExclusively(CreateSteps& steps) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    bool taken = false;
    if (ErrorNumber error = steps.Create(&taken)) return error;
    if (!taken) return kNoError;
    bool opened = false;
    if (ErrorNumber error = steps.MakeRoom(&opened)) return error;
    if (opened) return kNoError;
  }
  return kAccessDenied;
}

}  // namespace cfgconv
