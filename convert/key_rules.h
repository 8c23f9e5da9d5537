#ifndef CFGCONV_CONVERT_KEY_RULES_H_
#define CFGCONV_CONVERT_KEY_RULES_H_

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
IntegerReading ReadInteger(const LineText& text);

// The value to write for an entry, chosen by the upper-cased first byte of
// its key: ";" keeps it, "O" puts "1," in front, H W Q R K B C S N D U keep
// it, and any other key that is an integer gets ",1" appended.
LineText KeyRules(const LineText& key, const LineText& value);

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_KEY_RULES_H_
