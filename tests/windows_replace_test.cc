// The order in which the converted file takes the old one's place on
// Windows, over a fake of the Windows calls it makes: Wine offers only the
// second way, so the others are tested here.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "windows/replace_order.h"

namespace cfgconv {
namespace {

// Answers each step with the error code given at construction and records the step in `calls`, in
// order, with whether the original was still held. ReleaseOriginal clears that flag, so a rename
// or move made on the wrong side of the release leaves a different text in the record.
class FakeSteps final : public ReplaceSteps {
 public:
  FakeSteps(unsigned long rename_open, unsigned long rename_closed,
            unsigned long move)
      : rename_open_(rename_open), rename_closed_(rename_closed), move_(move) {}
  unsigned long RenameOverOpenFile() override {
    calls.push_back(original_held_ ? "rename ex, held" : "rename ex, free");
    return rename_open_;
  }
  void ReleaseOriginal() override {
    calls.push_back("release");
    original_held_ = false;
  }
  unsigned long RenameOverClosedFile() override {
    calls.push_back(original_held_ ? "rename, held" : "rename, free");
    return rename_closed_;
  }
  unsigned long MoveOverClosedFile() override {
    calls.push_back(original_held_ ? "move, held" : "move, free");
    return move_;
  }
  std::vector<std::string> calls;

 private:
  unsigned long rename_open_;
  unsigned long rename_closed_;
  unsigned long move_;
  bool original_held_ = true;
};

// A code that means "not offered" leads on to the next way, and any other failure ends the attempt
// and is returned. With ERROR_INVALID_LEVEL and then ERROR_NOT_SUPPORTED, the move is reached and
// its ERROR_SUCCESS is the result; with ERROR_ACCESS_DENIED from the first rename, nothing else is
// tried. The original is released in each case, even after a refusal.
TEST(WindowsReplaceTest, TheFirstWayOfferedIsTakenAndNothingIsRetried) {
  struct Case {
    const char* title;
    unsigned long rename_open;
    unsigned long rename_closed;
    unsigned long move;
    unsigned long result;
    std::vector<std::string> calls;
  };
  // Each call, with whether the old file's lock was still held ("ex": the
  // rename over the open file).
  const std::vector<std::string> first = {"rename ex, held", "release"};
  const std::vector<std::string> second = {"rename ex, held", "release",
                                           "rename, free"};
  const std::vector<std::string> third = {"rename ex, held", "release",
                                          "rename, free", "move, free"};
  // Steps that must not be reached are set to ERROR_SUCCESS, so going on after a refusal would
  // change the result as well as the recorded calls.
  for (const Case& c : {
           Case{"the rename over the open file", ERROR_SUCCESS, ERROR_SUCCESS,
                ERROR_SUCCESS, ERROR_SUCCESS, first},
           Case{"no POSIX rename (Wine)", ERROR_INVALID_PARAMETER,
                ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, second},
           Case{"no POSIX rename (FAT)", ERROR_NOT_SUPPORTED, ERROR_SUCCESS,
                ERROR_SUCCESS, ERROR_SUCCESS, second},
           Case{"no POSIX rename (older Windows)", ERROR_INVALID_FUNCTION,
                ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, second},
           Case{"no such information class", ERROR_INVALID_LEVEL, ERROR_SUCCESS,
                ERROR_SUCCESS, ERROR_SUCCESS, second},
           Case{"the rename refused", ERROR_ACCESS_DENIED, ERROR_SUCCESS,
                ERROR_SUCCESS, ERROR_ACCESS_DENIED, first},
           Case{"the rename meets another program", ERROR_SHARING_VIOLATION,
                ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SHARING_VIOLATION, first},
           Case{"the second rename refused", ERROR_INVALID_PARAMETER,
                ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED,
                second},
           Case{"no rename by handle at all", ERROR_INVALID_LEVEL,
                ERROR_NOT_SUPPORTED, ERROR_SUCCESS, ERROR_SUCCESS, third},
           Case{"the move fails", ERROR_INVALID_PARAMETER,
                ERROR_INVALID_FUNCTION, ERROR_SHARING_VIOLATION,
                ERROR_SHARING_VIOLATION, third},
       }) {
    SCOPED_TRACE(c.title);
    // Made anew for each case, because the record and the held flag carry over from call to call.
    FakeSteps steps(c.rename_open, c.rename_closed, c.move);
    EXPECT_EQ(ReplaceInOneStep(steps), c.result);
    EXPECT_EQ(steps.calls, c.calls);
  }
}

// When the flags were told, FILE_PERSISTENT_ACLS decides and the call succeeds. When they were
// not, ERROR_INVALID_FUNCTION and ERROR_NOT_SUPPORTED count as a volume without access lists,
// which is no failure, while other errors are handed back.
TEST(WindowsReplaceTest, AnAccessListIsKeptWhereTheVolumeSaysItKeepsOne) {
  struct Case {
    const char* title;
    bool told;
    unsigned long flags;
    unsigned long error;
    bool kept;
    unsigned long result;
  };
  constexpr unsigned long kNtfs =
      FILE_PERSISTENT_ACLS | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  // Differs from kNtfs only in FILE_PERSISTENT_ACLS, so the two rows show that this bit alone
  // makes the difference.
  constexpr unsigned long kFat =
      FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  for (const Case& c : {
           Case{"NTFS", true, kNtfs, ERROR_SUCCESS, true, ERROR_SUCCESS},
           Case{"FAT", true, kFat, ERROR_SUCCESS, false, ERROR_SUCCESS},
           Case{"no flags told", false, 0, ERROR_INVALID_FUNCTION, false,
                ERROR_SUCCESS},
           Case{"no such question", false, 0, ERROR_NOT_SUPPORTED, false,
                ERROR_SUCCESS},
           Case{"a failure", false, 0, ERROR_ACCESS_DENIED, false,
                ERROR_ACCESS_DENIED},
           Case{"a failure of the device", false, 0, ERROR_GEN_FAILURE, false,
                ERROR_GEN_FAILURE},
       }) {
    SCOPED_TRACE(c.title);
    // Starts as the opposite of what is expected, so a call that leaves it unset fails the test,
    // even where an error is returned.
    bool kept = !c.kept;
    EXPECT_EQ(KeepsAccessLists(c.told, c.flags, c.error, &kept), c.result);
    EXPECT_EQ(kept, c.kept);
  }
}

// A protected list takes no inheritable entries from the directory, an unprotected one does. The
// two bits contradict each other, so each value must hold its own and not the other.
TEST(WindowsReplaceTest, AnAccessListIsSetProtectedAsTheOriginalsWas) {
  const unsigned long protected_list = AccessListInformation(true);
  const unsigned long open_list = AccessListInformation(false);
  for (const unsigned long information : {protected_list, open_list}) {
    EXPECT_NE(information & DACL_SECURITY_INFORMATION, 0u);
    // Nothing but the access list is set: not the owner, not the audit list.
    EXPECT_EQ(
        information & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                       SACL_SECURITY_INFORMATION),
        0u);
  }
  EXPECT_NE(protected_list & PROTECTED_DACL_SECURITY_INFORMATION, 0u);
  EXPECT_EQ(protected_list & UNPROTECTED_DACL_SECURITY_INFORMATION, 0u);
  EXPECT_NE(open_list & UNPROTECTED_DACL_SECURITY_INFORMATION, 0u);
  EXPECT_EQ(open_list & PROTECTED_DACL_SECURITY_INFORMATION, 0u);
}

}  // namespace
}  // namespace cfgconv
