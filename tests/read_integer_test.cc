/*
 * Runs ReadInteger on decimal and hexadecimal texts and checks both parts of its answer, the value
 * and the error position. The two tables at the end feed one parameterized test, so a text that
 * reads well and one that fails pass through the same two checks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "convert/key_rules.h"

namespace cfgconv {
namespace {

// Positions count bytes from 1, and 0 means the whole text was read. A failed reading has value 0,
// so only the position tells "0" from "".
struct IntegerCase {
  std::string text;
  std::int32_t value;
  std::uint16_t error_position;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its text alone,
// with unprintable bytes escaped.
void PrintTo(const IntegerCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.text);
}

class ReadIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(ReadIntegerTest, ReadsValueAndErrorPosition) {
  const IntegerCase& c = GetParam();
  const IntegerReading reading = ReadInteger(LineText(c.text));
  EXPECT_EQ(reading.value, c.value) << "text \"" << c.text << "\"";
  EXPECT_EQ(reading.error_position, c.error_position)
      << "text \"" << c.text << "\"";
}

// Hexadecimal digits fill 32 bits that are then taken as signed: "$FFFFFFFF" is -1, so
// "-$FFFFFFFF" is 1, and negating $80000000 gives INT32_MIN again. Leading zeros do not count
// towards the eight digits allowed.
INSTANTIATE_TEST_SUITE_P(
    Valid, ReadIntegerTest,
    testing::Values(IntegerCase{"1", 1, 0}, IntegerCase{"42", 42, 0},
                    IntegerCase{"007", 7, 0}, IntegerCase{"0", 0, 0},
                    IntegerCase{"-0", 0, 0}, IntegerCase{"+0", 0, 0},
                    IntegerCase{"-3", -3, 0}, IntegerCase{"+5", 5, 0},
                    IntegerCase{" 12", 12, 0}, IntegerCase{"   +7", 7, 0},
                    IntegerCase{"2147483647", 2147483647, 0},
                    IntegerCase{"-2147483648", INT32_MIN, 0},
                    IntegerCase{"268435456", 268435456, 0},
                    IntegerCase{"0000000000000000000", 0, 0},
                    IntegerCase{"$1F", 31, 0}, IntegerCase{"$ff", 255, 0},
                    IntegerCase{"-$A", -10, 0}, IntegerCase{"$FFFFFFFF", -1, 0},
                    IntegerCase{"$80000000", INT32_MIN, 0},
                    IntegerCase{"-$80000000", INT32_MIN, 0},
                    IntegerCase{"-$FFFFFFFF", 1, 0},
                    IntegerCase{"$000000001", 1, 0},
                    IntegerCase{"$00000000FF", 255, 0}));

// A text that ends too early fails one past its last byte, so "-$" gives 3. For "2684354559" the
// magnitude before the last digit is 268435455, so that digit is still taken and the range fails
// at 11; "4294967295" has 429496729 by then and fails at the tenth digit itself.
INSTANTIATE_TEST_SUITE_P(
    Invalid, ReadIntegerTest,
    testing::Values(
        IntegerCase{"", 0, 1}, IntegerCase{" ", 0, 2}, IntegerCase{"   ", 0, 4},
        IntegerCase{"12 ", 0, 3},  // nothing may follow the number
        IntegerCase{"\t5", 0, 1},  // only blanks are skipped
        IntegerCase{"1.5", 0, 2}, IntegerCase{"1E3", 0, 2},
        IntegerCase{"12a", 0, 3}, IntegerCase{"+", 0, 2},
        IntegerCase{"-", 0, 2}, IntegerCase{"  -", 0, 4},
        IntegerCase{"$", 0, 2}, IntegerCase{"-$", 0, 3},
        IntegerCase{"$G", 0, 2}, IntegerCase{"$1G", 0, 3},
        IntegerCase{"$-1", 0, 2}, IntegerCase{"+-1", 0, 2},
        IntegerCase{"- 1", 0, 2}, IntegerCase{"0x10", 0, 2},
        IntegerCase{std::string("1\0", 2), 0, 2},
        // A ninth significant hexadecimal digit fails where it stands.
        IntegerCase{"$123456789", 0, 10}, IntegerCase{"$100000000", 0, 10},
        IntegerCase{"$0FFFFFFFF0", 0, 11},
        // Out of range once every byte is used: length + 1.
        IntegerCase{"2147483648", 0, 11}, IntegerCase{"-2147483649", 0, 12},
        IntegerCase{"2684354559", 0, 11}, IntegerCase{"-2684354559", 0, 12},
        IntegerCase{"4294967295", 0, 10},
        // A digit that comes when the magnitude is 268435456 or more.
        IntegerCase{"2684354560", 0, 10}, IntegerCase{"12345678901", 0, 11},
        IntegerCase{"99999999999", 0, 10}, IntegerCase{"-99999999999", 0, 11}));

}  // namespace
}  // namespace cfgconv
