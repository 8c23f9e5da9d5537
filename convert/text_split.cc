/*
 * Cuts a line around a 1-based position, clamped to the text's length.
 */
#include "convert/text_split.h"

#include <algorithm>

namespace cfgconv {

LineText TextAfter(const LineText& text, std::uint8_t position) {
  const std::size_t start = std::min<std::size_t>(position, text.size());
  return text.Part(start, text.size() - start);
}

LineText TextBefore(const LineText& text, std::uint8_t position) {
  // Position 0 is caught before the subtraction, which would wrap; 3 gives 2 bytes.
  const std::size_t count =
      std::min<std::size_t>(position == 0 ? 0 : position - 1U, text.size());
  return text.Part(0, count);
}

}  // namespace cfgconv
