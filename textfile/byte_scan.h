#ifndef CFGCONV_TEXTFILE_BYTE_SCAN_H_
#define CFGCONV_TEXTFILE_BYTE_SCAN_H_

#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cfgconv {

inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kLineFeed = 0x0A;
inline constexpr unsigned char kEndOfData = 0x1A;  // Ctrl-Z

#if defined(__SSE2__)
// A bit for each of the 16 bytes at `bytes` that is `one` or `other`.
inline unsigned Match16(const unsigned char* bytes, __m128i ones,
                        __m128i others) {
  const __m128i block =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_cmpeq_epi8(block, ones), _mm_cmpeq_epi8(block, others))));
}
#endif

// Offset of the first byte in bytes[0, count) that is `one` or `other`, or
// count if none. `readable` (at least `count`) bytes from `bytes` may be
// loaded: the last, partial block is looked at whole where it may be, which
// is cheaper than a byte-by-byte tail, and what lies beyond `count` is never
// taken for a match.
inline std::size_t FindEither(const unsigned char* bytes, std::size_t count,
                              std::size_t readable, unsigned char one,
                              unsigned char other) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi8(static_cast<char>(one));
  const __m128i others = _mm_set1_epi8(static_cast<char>(other));
  for (; i + 16 <= count; i += 16) {
    const unsigned found = Match16(bytes + i, ones, others);
    if (found != 0)
      return i + static_cast<std::size_t>(std::countr_zero(found));
  }
  if (i < count && i + 16 <= readable) {
    // Bytes past the counted ones, which may be stale or never set, are
    // dropped before anything depends on them.
    const unsigned found =
        Match16(bytes + i, ones, others) & ((1U << (count - i)) - 1U);
    return found != 0 ? i + static_cast<std::size_t>(std::countr_zero(found))
                      : count;
  }
#else
  (void)readable;
#endif
  for (; i < count; ++i) {
    if (bytes[i] == one || bytes[i] == other) return i;
  }
  return count;
}

// Offset of the first CR or Ctrl-Z, as FindEither.
inline std::size_t FindLineStop(const unsigned char* bytes, std::size_t count,
                                std::size_t readable) {
  return FindEither(bytes, count, readable, kCarriageReturn, kEndOfData);
}

// Offset of the first `byte`, as FindEither.
inline std::size_t FindByte(const unsigned char* bytes, std::size_t count,
                            std::size_t readable, unsigned char byte) {
  return FindEither(bytes, count, readable, byte, byte);
}

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_BYTE_SCAN_H_
