/*
 * Checks names converted both ways between UTF-16 and UTF-8: Utf8FromWide works with a caller's
 * buffer and gives nothing on failure, while WideName reports failure through ok().
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "windows/wide_name.h"

namespace cfgconv {
namespace {

TEST(WideNameTest, AnArgumentIsTakenInUtf8OrNotAtAll) {
  struct Case {
    const wchar_t* argument;
    std::optional<std::string> expected;
  };
  // 0xD800 needs a low surrogate after it but meets "b", and 0xDC00 has no high one before it, so
  // neither has a UTF-8 form.
  const wchar_t unpaired_high[] = {L'a', 0xD800, L'b', 0};
  const wchar_t unpaired_low[] = {0xDC00, 0};
  for (const Case& c : {
           Case{L"app", "app"},
           Case{L"\x0142\x00f3\x64\x017a",
                "\xc5\x82\xc3\xb3"
                "d\xc5\xba"},
           Case{L"\xff21\xff22\xff23", "\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3"},
           Case{L"\xd83d\xde00", "\xf0\x9f\x98\x80"},  // a pair: one letter
           Case{unpaired_high, std::nullopt},
           Case{unpaired_low, std::nullopt},
           Case{L"", ""},
       }) {
    char room[64];
    const std::optional<std::string_view> got =
        Utf8FromWide(c.argument, room, sizeof room);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(std::string(*got), *c.expected);
    }
  }
}

TEST(WideNameTest, ANameThatDoesNotFitIsRefused) {
  char room[4];
  // Four letters fill the room exactly and are still refused; three fit, so one byte must stay
  // free.
  EXPECT_FALSE(Utf8FromWide(L"abcd", room, sizeof room).has_value());
  EXPECT_EQ(Utf8FromWide(L"abc", room, sizeof room), "abc");
}

TEST(WideNameTest, AUtf8NameReachesTheWideCallsWhole) {
  const WideName name(
      "\xc5\x82\xc3\xb3"
      "d\xc5\xba.CFG");
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(std::wstring(name.get()), L"\x0142\x00f3\x64\x017a.CFG");
  // The byte 0xff occurs in no valid UTF-8.
  const WideName invalid("a\xff.CFG");
  EXPECT_FALSE(invalid.ok());
}

}  // namespace
}  // namespace cfgconv
