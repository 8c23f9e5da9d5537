/*
 * Appends to and joins fixed-capacity byte strings, dropping what does not fit.
 */
#include "textfile/line_text.h"

#include <algorithm>

namespace cfgconv {

void LineText::Append(std::string_view text) {
  // With 250 bytes held, a text of 10 adds 5, so length_ cannot overflow.
  const std::size_t count = std::min(text.size(), room());
  CopySmall(bytes_ + length_,
            reinterpret_cast<const unsigned char*>(text.data()), count);
  length_ = static_cast<std::uint8_t>(length_ + count);
}

LineText Join(const LineText& a, std::string_view b) {
  LineText joined = a;
  joined.Append(b);
  return joined;
}

LineText Join(std::string_view a, const LineText& b) {
  LineText joined(a);
  joined.Append(b);
  return joined;
}

}  // namespace cfgconv
