#include "convert/text_split.h"

#include <algorithm>
#include <string_view>

namespace cfgconv {

LineText TextAfter(const LineText& text, std::uint8_t position) {
  const std::size_t start = std::min<std::size_t>(position, text.size());
  return LineText(
      std::string_view(text.view().data() + start, text.size() - start));
}

LineText TextBefore(const LineText& text, std::uint8_t position) {
  const std::size_t count =
      std::min<std::size_t>(position == 0 ? 0 : position - 1U, text.size());
  return LineText(std::string_view(text.view().data(), count));
}

}  // namespace cfgconv
