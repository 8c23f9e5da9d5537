#ifndef CFGCONV_CONVERT_KEY_RULES_H_
#define CFGCONV_CONVERT_KEY_RULES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "textfile/line_text.h"

namespace cfgconv {

struct IntegerReading {
  std::int32_t value = 0;  // 0 when reading failed
  // 0 for a valid integer; else the 1-based position where reading stopped,
  // or the length + 1 when the text ended too early or the number is out of
  // the 32-bit range.
  std::uint16_t error_position = 0;
};

// Reads the whole text as a 32-bit integer: leading blanks, an optional sign,
// then decimal digits or "$" and at most eight significant hexadecimal
// digits, and nothing after them.
IntegerReading ReadInteger(const unsigned char* text, std::size_t length);
inline IntegerReading ReadInteger(const LineText& text) {
  return ReadInteger(text.data(), text.size());
}

// Whether the key is an integer as ReadInteger reads it.
bool IsIntegerKey(const unsigned char* bytes, std::size_t length);

enum class KeyRule : std::uint8_t { kKeep, kPrefixOne, kIntegerTest };

// The rule for each first byte of a key, in the order the rows are tried:
// ";" keeps the value, O puts "1," in front, H W Q R K B C S N D U keep it,
// and every other byte leaves it to the integer test. Upper-casing changes
// only a to z, so each letter's lower case takes the same rule.
constexpr std::array<KeyRule, 256> MakeKeyRuleTable() {
  std::array<KeyRule, 256> rules{};
  rules.fill(KeyRule::kIntegerTest);
  const auto set_letter = [&rules](char upper, KeyRule rule) {
    rules[static_cast<unsigned char>(upper)] = rule;
    rules[static_cast<unsigned char>(upper + ('a' - 'A'))] = rule;
  };
  rules[';'] = KeyRule::kKeep;
  set_letter('O', KeyRule::kPrefixOne);
  for (const char letter :
       {'H', 'W', 'Q', 'R', 'K', 'B', 'C', 'S', 'N', 'D', 'U'})
    set_letter(letter, KeyRule::kKeep);
  return rules;
}

inline constexpr std::array<KeyRule, 256> kKeyRuleForFirstByte =
    MakeKeyRuleTable();

// The value to write for an entry, chosen by the upper-cased first byte of
// its key: ";" keeps it, "O" puts "1," in front, H W Q R K B C S N D U keep
// it, and any other key that is an integer gets ",1" appended.
LineText KeyRules(const LineText& key, const LineText& value);

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_KEY_RULES_H_
