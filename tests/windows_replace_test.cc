// The order in which the converted file takes the old one's place on
// Windows, over a fake of the Windows calls it makes: Wine offers only the
// second way, so the first is tested here.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "windows/replace_order.h"

namespace cfgconv {
namespace {

class FakeSteps final : public ReplaceSteps {
 public:
  FakeSteps(unsigned long rename, unsigned long move)
      : rename_(rename), move_(move) {}
  unsigned long RenameOverOpenFile() override {
    calls.push_back(locked_ ? "rename, locked" : "rename, unlocked");
    return rename_;
  }
  void ReleaseLocks() override {
    calls.push_back("release");
    locked_ = false;
  }
  unsigned long MoveOverClosedFile() override {
    calls.push_back(locked_ ? "move, locked" : "move, unlocked");
    return move_;
  }
  std::vector<std::string> calls;

 private:
  unsigned long rename_;
  unsigned long move_;
  bool locked_ = true;
};

TEST(WindowsReplaceTest, TheFirstWayOfferedIsTakenAndNothingIsRetried) {
  struct Case {
    const char* title;
    unsigned long rename;
    unsigned long move;
    unsigned long result;
    std::vector<std::string> calls;
  };
  for (const Case& c : {
           Case{"the rename over the open file",
                ERROR_SUCCESS,
                ERROR_SUCCESS,
                ERROR_SUCCESS,
                {"rename, locked", "release"}},
           Case{"no such rename (Wine)",
                ERROR_INVALID_PARAMETER,
                ERROR_SUCCESS,
                ERROR_SUCCESS,
                {"rename, locked", "release", "move, unlocked"}},
           Case{"no such rename (FAT)",
                ERROR_NOT_SUPPORTED,
                ERROR_SUCCESS,
                ERROR_SUCCESS,
                {"rename, locked", "release", "move, unlocked"}},
           Case{"no such rename (older Windows)",
                ERROR_INVALID_FUNCTION,
                ERROR_SUCCESS,
                ERROR_SUCCESS,
                {"rename, locked", "release", "move, unlocked"}},
           Case{"the rename refused",
                ERROR_ACCESS_DENIED,
                ERROR_SUCCESS,
                ERROR_ACCESS_DENIED,
                {"rename, locked", "release"}},
           Case{"the rename meets another program",
                ERROR_SHARING_VIOLATION,
                ERROR_SUCCESS,
                ERROR_SHARING_VIOLATION,
                {"rename, locked", "release"}},
           Case{"the move fails",
                ERROR_INVALID_PARAMETER,
                ERROR_SHARING_VIOLATION,
                ERROR_SHARING_VIOLATION,
                {"rename, locked", "release", "move, unlocked"}},
       }) {
    SCOPED_TRACE(c.title);
    FakeSteps steps(c.rename, c.move);
    EXPECT_EQ(ReplaceInOneStep(steps), c.result);
    EXPECT_EQ(steps.calls, c.calls);
  }
}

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
