#include "convert/whole_lines.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/avx2_check.h"
#include "convert/key_rules.h"

#if defined(CFGCONV_SSE2_KERNEL)
#include <emmintrin.h>
#endif
#if defined(CFGCONV_AVX2_KERNEL)
#include <immintrin.h>
#endif

namespace cfgconv {
namespace {

constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kEndOfData = 0x1A;  // Ctrl-Z
// Bytes a window looks at, one bit each in its masks.
constexpr std::size_t kWindow = 64;
// The longest line a kernel converts; a longer one is cut when read.
constexpr std::size_t kLongestLine = 255;
constexpr std::size_t kNone = ~std::size_t{0};

// What a window of 64 bytes holds: a bit for each byte that ends a line's
// text (CR, Ctrl-Z), each "=", and each decimal digit among at least the
// first 16 bytes.
struct WindowMasks {
  std::uint64_t stops = 0;
  std::uint64_t equals = 0;
  std::uint64_t digits = 0;
};

// The bits of the first `count` bytes of a window.
std::uint64_t FirstBits(std::size_t count) {
  return count >= kWindow ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The key rules by the key's first byte, with the integer test left only
// where that byte can begin an integer (a blank, a sign, "$" or a digit):
// any other key fails it at its first byte and keeps its value.
constexpr std::array<KeyRule, 256> MakeLineRules() {
  std::array<KeyRule, 256> rules = kKeyRuleForFirstByte;
  for (std::size_t byte = 0; byte < rules.size(); ++byte) {
    const bool may_begin_integer = byte == ' ' || byte == '+' || byte == '-' ||
                                   byte == '$' || (byte >= '0' && byte <= '9');
    if (rules[byte] == KeyRule::kIntegerTest && !may_begin_integer)
      rules[byte] = KeyRule::kKeep;
  }
  return rules;
}

constexpr std::array<KeyRule, 256> kLineRules = MakeLineRules();

// Byte by byte, for any machine.
struct ScalarBytes {
  static WindowMasks Scan(const unsigned char* bytes) {
    WindowMasks masks;
    for (std::size_t i = 0; i < kWindow; ++i) {
      const unsigned char byte = bytes[i];
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (byte == kCarriageReturn || byte == kEndOfData) masks.stops |= bit;
      if (byte == '=') masks.equals |= bit;
      if (byte >= '0' && byte <= '9') masks.digits |= bit;
    }
    return masks;
  }
  static void Copy(unsigned char* to, const unsigned char* from,
                   std::size_t count) {
    std::memcpy(to, from, count);
  }
};

#if defined(CFGCONV_SSE2_KERNEL)
struct Sse2Bytes {
  static std::uint64_t Mask(__m128i matches, std::size_t block) {
    return static_cast<std::uint64_t>(
               static_cast<unsigned>(_mm_movemask_epi8(matches)))
           << (16 * block);
  }
  static WindowMasks Scan(const unsigned char* bytes) {
    const __m128i carriage_returns =
        _mm_set1_epi8(static_cast<char>(kCarriageReturn));
    const __m128i ends = _mm_set1_epi8(static_cast<char>(kEndOfData));
    const __m128i equals = _mm_set1_epi8('=');
    WindowMasks masks;
    for (std::size_t block = 0; block < kWindow / 16; ++block) {
      const __m128i data =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes) + block);
      masks.stops |= Mask(_mm_or_si128(_mm_cmpeq_epi8(data, carriage_returns),
                                       _mm_cmpeq_epi8(data, ends)),
                          block);
      masks.equals |= Mask(_mm_cmpeq_epi8(data, equals), block);
      if (block == 0) {
        // A digit is a byte whose distance above "0" is at most 9.
        const __m128i above = _mm_sub_epi8(data, _mm_set1_epi8('0'));
        masks.digits = Mask(
            _mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(9)), above), 0);
      }
    }
    return masks;
  }
  // Copies 64 bytes and then whole 16-byte blocks up to `count`.
  static void Copy(unsigned char* to, const unsigned char* from,
                   std::size_t count) {
    for (std::size_t i = 0; i < kWindow || i < count; i += 16) {
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(to + i),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
  }
};
#endif

#if defined(CFGCONV_AVX2_KERNEL)
struct Avx2Bytes {
  [[gnu::target("avx2")]] static std::uint64_t Mask(__m256i matches,
                                                    std::size_t block) {
    return static_cast<std::uint64_t>(
               static_cast<unsigned>(_mm256_movemask_epi8(matches)))
           << (32 * block);
  }
  [[gnu::target("avx2")]] static WindowMasks Scan(const unsigned char* bytes) {
    const __m256i carriage_returns =
        _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
    const __m256i ends = _mm256_set1_epi8(static_cast<char>(kEndOfData));
    const __m256i equals = _mm256_set1_epi8('=');
    WindowMasks masks;
    for (std::size_t block = 0; block < kWindow / 32; ++block) {
      const __m256i data =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes) + block);
      masks.stops |=
          Mask(_mm256_or_si256(_mm256_cmpeq_epi8(data, carriage_returns),
                               _mm256_cmpeq_epi8(data, ends)),
               block);
      masks.equals |= Mask(_mm256_cmpeq_epi8(data, equals), block);
      if (block == 0) {
        const __m256i above = _mm256_sub_epi8(data, _mm256_set1_epi8('0'));
        masks.digits =
            Mask(_mm256_cmpeq_epi8(_mm256_min_epu8(above, _mm256_set1_epi8(9)),
                                   above),
                 0);
      }
    }
    return masks;
  }
  // Copies 64 bytes and then whole 32-byte blocks up to `count`.
  [[gnu::target("avx2")]] static void Copy(unsigned char* to,
                                           const unsigned char* from,
                                           std::size_t count) {
    for (std::size_t i = 0; i < kWindow || i < count; i += 32) {
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(to + i),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    }
  }
};
#endif

// Where a line's text ends and its first "=" stands.
struct LineShape {
  // cppcheck-suppress unusedStructMember
  std::size_t stop = 0;  // offset of the CR or Ctrl-Z
  // cppcheck-suppress unusedStructMember
  std::size_t equals = kNone;  // of the first "=" before it, kNone if none
};

// The shape of a line longer than one window, whose first window `first`
// holds no stop and is whole within the `left` bytes; false when its stop
// is not within `left` or the line is too long for a kernel.
template <class Bytes>
bool ShapeOfLongLine(const unsigned char* line, std::size_t left,
                     const WindowMasks& first, LineShape* shape) {
  std::size_t equals =
      first.equals != 0
          ? static_cast<std::size_t>(std::countr_zero(first.equals))
          : kNone;
  for (std::size_t offset = kWindow; offset <= kLongestLine;
       offset += kWindow) {
    if (left <= offset) return false;
    const WindowMasks masks = Bytes::Scan(line + offset);
    const std::uint64_t stops = masks.stops & FirstBits(left - offset);
    std::uint64_t equals_here = masks.equals;
    if (stops != 0) {
      const auto stop = static_cast<std::size_t>(std::countr_zero(stops));
      equals_here &= FirstBits(stop);
      shape->stop = offset + stop;
    }
    if (equals == kNone && equals_here != 0) {
      equals = offset + static_cast<std::size_t>(std::countr_zero(equals_here));
    }
    if (stops != 0) {
      shape->equals = equals;
      return true;
    }
  }
  return false;
}

template <class Bytes>
WholeLines ConvertWith(const unsigned char* in, std::size_t count,
                       unsigned char* out, std::size_t limit) {
  std::size_t taken = 0;
  std::size_t made = 0;
  while (made < limit && taken < count) {
    const unsigned char* line = in + taken;
    const std::size_t left = count - taken;
    const WindowMasks masks = Bytes::Scan(line);
    LineShape shape{};
    const std::uint64_t stops = masks.stops & FirstBits(left);
    if (stops != 0) [[likely]] {
      shape.stop = static_cast<std::size_t>(std::countr_zero(stops));
      const std::uint64_t equals = masks.equals & FirstBits(shape.stop);
      shape.equals = equals != 0
                         ? static_cast<std::size_t>(std::countr_zero(equals))
                         : kNone;
    } else if (!ShapeOfLongLine<Bytes>(line, left, masks, &shape)) {
      break;
    }
    // A Ctrl-Z, or a CR whose LF may still be to come, is left to the
    // line-by-line reading.
    if (line[shape.stop] != kCarriageReturn || shape.stop + 1 >= left) break;
    const std::size_t length = shape.stop;
    taken += length + (line[length + 1] == kLineFeed ? 2 : 1);
    if (shape.equals == kNone) continue;  // no entry: dropped

    // key "=" value, with "1," before the value or ",1" after it.
    const std::size_t value_at = shape.equals + 1;
    const KeyRule rule =
        shape.equals == 0 ? KeyRule::kKeep : kLineRules[line[0]];
    bool integer = false;
    if (rule == KeyRule::kIntegerTest) {
      // One to nine digits are always an integer; other keys are read.
      const std::uint64_t key_bits = FirstBits(shape.equals);
      integer = (shape.equals <= 9 && (masks.digits & key_bits) == key_bits) ||
                IsIntegerKey(line, shape.equals);
    }
    const std::size_t shift = rule == KeyRule::kPrefixOne ? 2 : 0;
    unsigned char* to = out + made;
    Bytes::Copy(to, line, length);
    // The value again, moved behind the room for "1,"; without a prefix the
    // same bytes land where they stand, as do the two put before it.
    Bytes::Copy(to + value_at + shift, line + value_at, length - value_at);
    unsigned char middle[2] = {'1', ','};
    if (shift == 0) std::memcpy(middle, line + value_at, 2);
    std::memcpy(to + value_at, middle, 2);
    static constexpr unsigned char kSuffixed[4] = {',', '1', '\r', '\n'};
    static constexpr unsigned char kPlain[4] = {'\r', '\n', 0, 0};
    std::memcpy(to + length + shift, integer ? kSuffixed : kPlain, 4);
    made += length + shift + (integer ? 4 : 2);
  }
  return {taken, made};
}

}  // namespace

// Each kernel is the one template made with its machine's options, with all
// it calls inlined into it, so that the wider instructions reach every part.
[[gnu::flatten]] WholeLines ConvertWholeLinesScalar(const unsigned char* in,
                                                    std::size_t count,
                                                    unsigned char* out,
                                                    std::size_t limit) {
  return ConvertWith<ScalarBytes>(in, count, out, limit);
}

#if defined(CFGCONV_SSE2_KERNEL)
[[gnu::flatten]] WholeLines ConvertWholeLinesSse2(const unsigned char* in,
                                                  std::size_t count,
                                                  unsigned char* out,
                                                  std::size_t limit) {
  return ConvertWith<Sse2Bytes>(in, count, out, limit);
}
#endif

#if defined(CFGCONV_AVX2_KERNEL)
[[gnu::flatten, gnu::target("avx2")]] WholeLines ConvertWholeLinesAvx2(
    const unsigned char* in, std::size_t count, unsigned char* out,
    std::size_t limit) {
  return ConvertWith<Avx2Bytes>(in, count, out, limit);
}
#endif

WholeLinesKernel ChooseWholeLinesKernel() {
#if defined(CFGCONV_AVX2_KERNEL)
  if (ProcessorHasAvx2()) return ConvertWholeLinesAvx2;
#endif
#if defined(CFGCONV_SSE2_KERNEL)
  return ConvertWholeLinesSse2;
#else
  return ConvertWholeLinesScalar;
#endif
}

}  // namespace cfgconv
