/*
 * Checks the two scans FindLineStop and FindByte against slower reference searches, for every stop
 * position and every length in small arrays. Both give the index of the first hit, or the count
 * when there is none. They are told separately how many bytes are readable, and a hit between the
 * count and that limit must not show in the result.
 */
#include "textfile/byte_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace cfgconv {
namespace {

std::size_t SlowFindLineStop(const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == 0x0D || bytes[i] == 0x1A) return i;
  }
  return count;
}

// Every placement of a stop byte, with stops also beyond the counted bytes,
// against a plain byte-by-byte scan.
TEST(ByteScanTest, AgreesWithAPlainScanForEveryPlacement) {
  constexpr std::size_t kSize = 128;
  for (unsigned char stop : {kCarriageReturn, kEndOfData}) {
    for (std::size_t at = 0; at <= kSize; ++at) {
      unsigned char bytes[kSize];
      for (std::size_t i = 0; i < kSize; ++i) {
        bytes[i] = static_cast<unsigned char>('a' + i % 26);
      }
      if (at < kSize) bytes[at] = stop;
      for (std::size_t start : {0u, 1u, 7u, 100u}) {
        for (std::size_t count = 0; start + count <= kSize; ++count) {
          // With the stop at 50 and start 7, a count of 60 must give 43, while a count of 40 must
          // give 40 although the stop is readable.
          ASSERT_EQ(FindLineStop(bytes + start, count, kSize - start),
                    SlowFindLineStop(bytes + start, count))
              << "stop at " << at << " start " << start << " count " << count;
        }
      }
    }
  }
}

TEST(ByteScanTest, FindByteAgreesWithMemchrForEveryPlacement) {
  constexpr std::size_t kSize = 255;
  for (std::size_t at = 0; at <= kSize; ++at) {
    unsigned char bytes[kSize];
    for (std::size_t i = 0; i < kSize; ++i) {
      // 0xBD is '=' (0x3D) with the top bit set, so a scan that loses that bit would report it.
      bytes[i] = static_cast<unsigned char>(i % 61 == 60 ? 0xBD : 'a' + i % 26);
    }
    if (at < kSize) bytes[at] = '=';
    if (at + 5 < kSize) bytes[at + 5] = '=';
    for (std::size_t count = 0; count <= kSize; ++count) {
      const void* found = std::memchr(bytes, '=', count);
      const std::size_t expected =
          found == nullptr
              ? count
              : static_cast<std::size_t>(
                    static_cast<const unsigned char*>(found) - bytes);
      // Whether or not it may look past `count`.
      ASSERT_EQ(FindByte(bytes, count, count, '='), expected)
          << "at " << at << " count " << count;
      ASSERT_EQ(FindByte(bytes, count, kSize, '='), expected)
          << "at " << at << " count " << count;
    }
  }
}

TEST(ByteScanTest, FindsTheFirstOfSeveralStops) {
  const unsigned char bytes[] =
      "abcdefghijklmnopq\x1a"
      "rs\rtuvwxyz0123456789";
  // The 17 letters a to q put 1Ah at index 17, ahead of the CR at index 20.
  EXPECT_EQ(FindLineStop(bytes, sizeof bytes - 1, sizeof bytes - 1), 17u);
  // Nearby bytes such as LF, 0Ch, 0Eh, 19h and 1Bh are no stops.
  const unsigned char near[] =
      "\n\x0c\x0e\x19\x1b\x8d\x9a\xff\n\x0c\x0e\x19\x1b\x8d\x9a\xff";
  // 8Dh and 9Ah are 0Dh and 1Ah with the top bit set; all 16 bytes must be passed over.
  EXPECT_EQ(FindLineStop(near, sizeof near - 1, sizeof near - 1),
            sizeof near - 1);
}

}  // namespace
}  // namespace cfgconv
