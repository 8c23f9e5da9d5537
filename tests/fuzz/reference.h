/*
 * Models the conversion with strings and 64-bit integers, one input at a time and with no state
 * between calls. Convert cuts the input into lines and hands each line's key and value to
 * ConvertValue, which calls ReadInteger only when the key's first byte has not already decided the
 * result.
 */
#ifndef CFGCONV_TESTS_FUZZ_REFERENCE_H_
#define CFGCONV_TESTS_FUZZ_REFERENCE_H_

// Slow, plain reference versions of the conversion's rules, written again
// from the rules in wider arithmetic, to check the real code against.

#include <cstdint>
#include <string>
#include <vector>

namespace cfgconv::reference {

struct Integer {
  std::int64_t value;
  // 0 when the whole text is a number. Otherwise the 1-based position of the byte that stopped the
  // reading, or the length plus 1 when the text ends too soon or the decimal result is out of
  // range: "$G" gives 2, "+" gives 2.
  std::uint32_t error_position;
};

inline int HexValue(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

inline Integer ReadInteger(const std::string& text) {
  const std::int64_t n = static_cast<std::int64_t>(text.size());
  const auto at = [&](std::int64_t i) {
    return static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
  };
  const auto fail = [](std::int64_t position) {
    return Integer{0, static_cast<std::uint32_t>(position)};
  };
  std::int64_t i = 0;
  while (i < n && at(i) == ' ') ++i;
  if (i == n) return fail(n + 1);
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') {
    negative = at(i) == '-';
    if (++i == n) return fail(n + 1);
  }
  if (at(i) == '$') {
    if (++i == n) return fail(n + 1);
    std::int64_t value = 0;
    for (; i < n; ++i) {
      const int digit = HexValue(at(i));
      if (digit < 0) return fail(i + 1);
      // Tested before the digit is added, so leading zeros cost nothing: "$000000001" is read,
      // while "$123456789" fails at its ninth digit, position 10.
      if (value * 16 >= (std::int64_t{1} << 32)) return fail(i + 1);
      value = value * 16 + digit;
    }
    // Negates modulo 2^32; the outer remainder keeps "-$0" at 0. "-$A" becomes 4294967286 here,
    // and the next step turns that into -10.
    if (negative)
      value = ((std::int64_t{1} << 32) - value) % (std::int64_t{1} << 32);
    if (value >= (std::int64_t{1} << 31)) value -= std::int64_t{1} << 32;
    return {value, 0};
  }
  std::int64_t magnitude = 0;
  for (; i < n; ++i) {
    if (at(i) < '0' || at(i) > '9') return fail(i + 1);
    // Looks only at the digits so far, so it does not replace the range check below. "2147483648"
    // passes here, with 214748364 before its last digit, and fails there at position 11.
    if (magnitude >= 268435456) return fail(i + 1);
    magnitude = magnitude * 10 + (at(i) - '0');
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < -2147483648LL || value > 2147483647LL) return fail(n + 1);
  return {value, 0};
}

inline std::string ConvertValue(const std::string& key,
                                const std::string& value) {
  unsigned char first = key.empty() ? 0 : static_cast<unsigned char>(key[0]);
  if (first >= 'a' && first <= 'z')
    first = static_cast<unsigned char>(first - 'a' + 'A');
  if (!key.empty()) {
    if (first == ';') return value;
    if (first == 'O') return "1," + value;
    if (std::string("HWQRKBCSNDU").find(static_cast<char>(first)) !=
        std::string::npos) {
      return value;
    }
  }
  return ReadInteger(key).error_position == 0 ? value + ",1" : value;
}

// The converted file for `input`: cut at the first Ctrl-Z, split at CR and
// CR LF, keep each line's first 255 bytes when they hold "=".
inline std::string Convert(const std::string& input) {
  const std::string data = input.substr(0, input.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    const std::size_t cr = data.find('\r', i);
    if (cr == std::string::npos) {
      lines.push_back(data.substr(i));
      break;
    }
    lines.push_back(data.substr(i, cr - i));
    i = cr + 1;
    // Only a CR ends a line. An LF right after it is skipped; one elsewhere stays in the line as
    // an ordinary byte.
    if (i < data.size() && data[i] == '\n') ++i;
  }
  std::string output;
  for (const std::string& whole : lines) {
    // Cut before the search, so a line whose first "=" is its 256th byte or later is dropped.
    const std::string line = whole.substr(0, 255);
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    output += key + "=" + ConvertValue(key, line.substr(equals + 1)) + "\r\n";
  }
  return output;
}

}  // namespace cfgconv::reference

#endif  // CFGCONV_TESTS_FUZZ_REFERENCE_H_
