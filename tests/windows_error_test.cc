/*
 * Checks the mapping of Windows error codes to error numbers, first by a table of codes given
 * without the failed call, then by one code whose number depends on that call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "windows/error.h"

namespace cfgconv {
namespace {

TEST(WindowsErrorTest, MapsEachWindowsCodeToItsErrorNumber) {
  // Only the first row names the pair type; the list's type is deduced from it and the other rows
  // convert to it.
  for (const auto& [code, expected] : {
           std::pair<std::uint32_t, ErrorNumber>{0, 162},
           {2, 2},
           {3, 3},
           {4, 4},
           {5, 5},
           {17, 17},
           {19, 150},
           {20, 151},
           {21, 152},
           {29, 160},
           {30, 161},
           {31, 162},
           {32, 32},
           {33, 33},
           {39, 101},
           {112, 101},
           {80, 5},
           {183, 5},
           {123, 3},
           {206, 3},
           {87, 87},
           {6, 6},
           {1224, 162},
           {998, 162},
           {223, 101},
           {1295, 101},
           {1112, 152},
           {1314, 5},
           {1921, 5},
           {1117, 162},
       }) {
    // With the call left out, 1117 gives 162, the same as for FailedCall::kOther in the next test.
    EXPECT_EQ(ErrorNumberFromWindowsError(code), expected) << "code " << code;
  }
}

// An I/O error means what EIO means for the same call on Linux.
TEST(WindowsErrorTest, AnIoErrorIsNumberedByTheCallThatMetIt) {
  constexpr std::uint32_t kIoDevice = 1117;
  EXPECT_EQ(ErrorNumberFromWindowsError(kIoDevice, FailedCall::kRead), 161);
  EXPECT_EQ(ErrorNumberFromWindowsError(kIoDevice, FailedCall::kWrite), 160);
  EXPECT_EQ(ErrorNumberFromWindowsError(kIoDevice, FailedCall::kOther), 162);
}

}  // namespace
}  // namespace cfgconv
