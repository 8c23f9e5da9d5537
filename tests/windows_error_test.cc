#include "textfile/windows_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace cfgconv {
namespace {

TEST(WindowsErrorTest, MapsEachWindowsCodeToItsErrorNumber) {
  for (const auto& [code, expected] : {
           std::pair<std::uint32_t, ErrorNumber>{0, 0},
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
       }) {
    EXPECT_EQ(ErrorNumberFromWindowsError(code), expected) << "code " << code;
  }
}

}  // namespace
}  // namespace cfgconv
