#ifndef CFGCONV_TEXTFILE_SMALL_COPY_H_
#define CFGCONV_TEXTFILE_SMALL_COPY_H_

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cfgconv {

// Copies 16 bytes. With vector moves where there are, since a compiler turns
// a loop of small memcpy calls back into one string instruction, which is
// slow to start.
inline void Copy16(unsigned char* to, const unsigned char* from) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
  std::memcpy(to, from, 16);
#endif
}

// Copies `count` bytes between regions that do not overlap. Made for the
// short texts of a line: a few fixed-size moves, overlapping each other, in
// place of the string instructions a compiler may pick for a copy it knows
// to be short. Touches nothing outside the two regions.
inline void CopySmall(unsigned char* to, const unsigned char* from,
                      std::size_t count) {
  if (count >= 16) {
    std::size_t i = 0;
    for (; i + 16 < count; i += 16) Copy16(to + i, from + i);
    Copy16(to + count - 16, from + count - 16);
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

// How far a CopyBlocks of `count` bytes may reach into either region: at
// least kBlockCopyReach bytes, and `count` rounded up to whole 16-byte blocks.
inline constexpr std::size_t kBlockCopyReach = 32;

// Copies `count` bytes between regions that do not overlap, in whole 16-byte
// blocks; the first 32 bytes are always copied, so for the short texts of a
// line no branch depends on the count. Both regions must hold
// max(32, count rounded up to 16) bytes that may be read (`from`) and
// overwritten (`to`); the bytes of `to` past `count` get unspecified values.
inline void CopyBlocks(unsigned char* to, const unsigned char* from,
                       std::size_t count) {
  Copy16(to, from);
  Copy16(to + 16, from + 16);
  for (std::size_t i = kBlockCopyReach; i < count; i += 16)
    Copy16(to + i, from + i);
}

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_SMALL_COPY_H_
