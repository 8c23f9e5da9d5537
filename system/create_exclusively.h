#ifndef CFGCONV_SYSTEM_CREATE_EXCLUSIVELY_H_
#define CFGCONV_SYSTEM_CREATE_EXCLUSIVELY_H_

#include "system/error_number.h"

namespace cfgconv {

// How often a new file is tried under a name, with what stood there erased
// in between, before the name counts as kept by another program.
inline constexpr int kCreateAttempts = 3;

// A system's calls that make a new file under a name another file may hold,
// in the order CreateExclusively makes them; a test's fake stands in for
// them.
class CreateSteps {
 public:
  virtual ~CreateSteps() = default;
  // Creates the file, only where no file has the name (O_EXCL, CREATE_NEW),
  // and opens it. Sets `*taken` and returns 0 where another file has the
  // name; otherwise returns 0 with the file open, or the error number of
  // the failure.
  virtual ErrorNumber Create(bool* taken) = 0;
  // Erases what has the name, where it may be erased; 0 also where nothing
  // has it any more. Sets `*opened` where what has the name was opened
  // instead, as it is (a device name of the system's own), which ends the
  // call; returns the error number of a refusal or a failure.
  virtual ErrorNumber MakeRoom(bool* opened) = 0;
};

// Creates the file; where another has the name, makes room and tries again,
// kCreateAttempts times in all. 5 when the name stays taken; otherwise the
// first failure of a step, or 0.
ErrorNumber CreateExclusively(CreateSteps& steps);

}  // namespace cfgconv

#endif  // CFGCONV_SYSTEM_CREATE_EXCLUSIVELY_H_
