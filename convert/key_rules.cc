#include "convert/key_rules.h"

namespace cfgconv {
namespace {

constexpr std::uint32_t kDecimalLimit = 0x10000000;  // no digit may follow
constexpr std::uint32_t kHexTopDigit = 0xF0000000;

IntegerReading FailAt(std::size_t position) {
  return {0, static_cast<std::uint16_t>(position)};
}

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// The value of a hexadecimal digit, or -1 for any other byte.
int HexDigit(unsigned char byte) {
  if (IsDigit(byte)) return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

// Whether the text is one to nine decimal digits and nothing else: the usual
// integer key, which ReadInteger always takes, since nine digits stay below
// its decimal limit. False says nothing either way.
bool IsShortDecimal(const unsigned char* text, std::size_t length) {
  if (length == 0 || length > 9) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
}

}  // namespace

bool IsIntegerKey(const unsigned char* bytes, std::size_t length) {
  return IsShortDecimal(bytes, length) ||
         ReadInteger(bytes, length).error_position == 0;
}

IntegerReading ReadInteger(const unsigned char* text, std::size_t length) {
  const std::size_t past_end = length + 1;
  std::size_t i = 0;  // 0-based index of the next byte
  while (i < length && text[i] == ' ') ++i;
  if (i == length) return FailAt(past_end);
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    if (++i == length) return FailAt(past_end);
  }
  if (text[i] == '$') {
    if (++i == length) return FailAt(past_end);
    std::uint32_t value = 0;
    for (; i < length; ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) return FailAt(i + 1);
      if ((value & kHexTopDigit) != 0) return FailAt(i + 1);
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    if (negative) value = 0U - value;
    return {static_cast<std::int32_t>(value), 0};
  }
  std::uint32_t magnitude = 0;
  for (; i < length; ++i) {
    if (!IsDigit(text[i])) return FailAt(i + 1);
    if (magnitude >= kDecimalLimit) return FailAt(i + 1);
    magnitude = magnitude * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (magnitude == 0) return {0, 0};
  const auto value =
      static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
  if ((value < 0) != negative) return FailAt(past_end);
  return {value, 0};
}

LineText KeyRules(const LineText& key, const LineText& value) {
  // An empty key takes the last row, and is no integer.
  const KeyRule rule =
      key.empty() ? KeyRule::kIntegerTest : kKeyRuleForFirstByte[key[0]];
  switch (rule) {
    case KeyRule::kKeep:
      return value;
    case KeyRule::kPrefixOne:
      return Join("1,", value);
    case KeyRule::kIntegerTest:
      break;
  }
  if (IsIntegerKey(key.data(), key.size())) return Join(value, ",1");
  return value;
}

}  // namespace cfgconv
