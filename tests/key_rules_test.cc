#include "convert/key_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "convert/text_split.h"

namespace cfgconv {
namespace {

struct RuleCase {
  std::string key;
  std::string value;
  std::string expected;
};

std::vector<RuleCase> RuleCases() {
  std::vector<RuleCase> cases = {
      // Integer keys gain ",1".
      {"1", "abc", "abc,1"},
      {"42", "x", "x,1"},
      {"007", "x", "x,1"},
      {"0", "x", "x,1"},
      {"-0", "x", "x,1"},
      {"-3", "x", "x,1"},
      {"+5", "x", "x,1"},
      {" 12", "x", "x,1"},
      {"2147483647", "x", "x,1"},
      {"-2147483648", "x", "x,1"},
      {"$1F", "x", "x,1"},
      {"$ff", "x", "x,1"},
      {"-$A", "x", "x,1"},
      {"$FFFFFFFF", "x", "x,1"},
      {"$000000001", "x", "x,1"},
      {"42", "", ",1"},
      {"1", "a,1", "a,1,1"},
      {"123456789", "x", "x,1"},  // nine digits
      {"000000000", "x", "x,1"},
      {"1000000000", "x", "x,1"},  // ten digits
      {"0000000000007", "x", "x,1"},
      // Keys that are not integers keep their value.
      {"", "v", "v"},
      {"12 ", "v", "v"},
      {"\t5", "v", "v"},
      {"1.5", "v", "v"},
      {"1E3", "v", "v"},
      {"12a", "v", "v"},
      {"+", "v", "v"},
      {"-", "v", "v"},
      {"$", "v", "v"},
      {"$G", "v", "v"},
      {"$123456789", "v", "v"},
      {"2147483648", "v", "v"},
      {"-2147483649", "v", "v"},
      {"12345678901", "v", "v"},
      {"12345678/", "v", "v"},  // the bytes just below and above the digits
      {":23456789", "v", "v"},
      {"/", "v", "v"},
      {"9:", "v", "v"},
      {std::string("1234\0", 5), "v", "v"},
      {"Alpha", "v", "v"},
      {"Port", "v", "v"},
      {" O ", " 5 ", " 5 "},  // the first byte is a blank
      {"\xcf", "v", "v"},     // bytes above 127 are never upper-cased
      // ";" keeps the value, even before an integer.
      {";1", "v", "v"},
      {";", "", ""},
      // O or o, alone or beginning a word, puts "1," in front.
      {"O", "5", "1,5"},
      {"o", "5", "1,5"},
      {"O2", "5", "1,5"},
      {"Options", "5", "1,5"},
      {"o", "", "1,"},
      {"O", "1,5", "1,1,5"},
  };
  // Keys beginning with a letter of the third row keep their value, in
  // either case, even when the rest would be a number.
  for (char letter : std::string("HWQRKBCSNDU")) {
    cases.push_back({std::string(1, letter) + "1", "v", "v"});
    cases.push_back(
        {std::string(1, static_cast<char>(letter + 32)) + "2", "v", "v"});
  }
  cases.push_back({"Host", "x", "x"});
  cases.push_back({"b2", "x", "x"});
  return cases;
}

void PrintTo(const RuleCase& c, std::ostream* out) {
  *out << "key " << testing::PrintToString(c.key);
}

class KeyRulesTest : public testing::TestWithParam<RuleCase> {};

TEST_P(KeyRulesTest, YieldsTheValueToWrite) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(KeyRules(LineText(c.key), LineText(c.value)).view(), c.expected)
      << "key \"" << c.key << "\" value \"" << c.value << "\"";
}

INSTANTIATE_TEST_SUITE_P(Table, KeyRulesTest, testing::ValuesIn(RuleCases()));

// A key cut from a longer text still has the text's bytes behind it; only
// the key's own bytes may count.
TEST(KeyRulesLengthTest, OnlyTheKeysOwnBytesCount) {
  const LineText line("12a=v");
  EXPECT_EQ(KeyRules(TextBefore(line, 3), LineText("v")).view(), "v,1");
  EXPECT_EQ(KeyRules(TextBefore(line, 4), LineText("v")).view(), "v");
}

TEST(KeyRulesLengthTest, TheLongestJoinedValuesAreKeptWhole) {
  // A 255-byte line "1=" + 253 bytes, and "O=" + 253 bytes.
  const std::string value(253, 'v');
  EXPECT_EQ(KeyRules(LineText("1"), LineText(value)).view(), value + ",1");
  EXPECT_EQ(KeyRules(LineText("O"), LineText(value)).view(), "1," + value);
}

struct SplitCase {
  std::string text;
  std::uint8_t position;
  std::string before;
  std::string after;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.text.substr(0, 12)) << " at "
       << int{c.position};
}

class TextSplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(TextSplitTest, SplitsAroundThePosition) {
  const SplitCase& c = GetParam();
  const LineText text(c.text);
  EXPECT_EQ(TextBefore(text, c.position).view(), c.before);
  EXPECT_EQ(TextAfter(text, c.position).view(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextSplitTest,
    testing::Values(
        SplitCase{"a=b", 2, "a", "b"}, SplitCase{"a=b=c", 2, "a", "b=c"},
        SplitCase{"=x", 1, "", "x"}, SplitCase{"key=", 4, "key", ""},
        SplitCase{"abc", 3, "ab", ""},
        SplitCase{std::string(254, 'k') + "=", 255, std::string(254, 'k'), ""},
        SplitCase{"=" + std::string(254, 'v'), 1, "", std::string(254, 'v')}));

}  // namespace
}  // namespace cfgconv
