#ifndef CFGCONV_CONVERT_TEXT_SPLIT_H_
#define CFGCONV_CONVERT_TEXT_SPLIT_H_

#include <cstdint>

#include "textfile/line_text.h"

namespace cfgconv {

// The bytes of `text` after the 1-based `position`; empty when `position` is
// the last byte or beyond it.
LineText TextAfter(const LineText& text, std::uint8_t position);

// The bytes of `text` before the 1-based `position`; empty when `position` is
// 1 or 0.
LineText TextBefore(const LineText& text, std::uint8_t position);

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_TEXT_SPLIT_H_
