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

unsigned char UpperCase(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 32);
  return byte;
}

}  // namespace

IntegerReading ReadInteger(const LineText& text) {
  const std::size_t length = text.size();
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
  if (!key.empty()) {
    switch (UpperCase(key[0])) {
      case ';':
        return value;
      case 'O':
        return Join("1,", value);
      case 'H':
      case 'W':
      case 'Q':
      case 'R':
      case 'K':
      case 'B':
      case 'C':
      case 'S':
      case 'N':
      case 'D':
      case 'U':
        return value;
      default:
        break;
    }
  }
  // Any other first byte, and an empty key, which is no integer.
  if (ReadInteger(key).error_position == 0) return Join(value, ",1");
  return value;
}

}  // namespace cfgconv
