#ifndef CFGCONV_TEXTFILE_SMALL_COPY_H_
#define CFGCONV_TEXTFILE_SMALL_COPY_H_

#include <cstddef>
#include <cstring>

namespace cfgconv {

// Copies `count` bytes between regions that do not overlap. Made for the
// short texts of a line: a few fixed-size moves, overlapping each other, in
// place of the string instructions a compiler may pick for a copy it knows
// to be short. Touches nothing outside the two regions.
inline void CopySmall(unsigned char* to, const unsigned char* from,
                      std::size_t count) {
  if (count >= 16) {
    std::size_t i = 0;
    for (; i + 16 < count; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + count - 16, from + count - 16, 16);
  } else if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_SMALL_COPY_H_
