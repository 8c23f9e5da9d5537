/*
 * Checks the size limits of the two text types, which treat excess differently: LineText silently
 * keeps the first 255 bytes, while FileName marks a base that is too long. The expected texts are
 * built with std::string, so the types are compared with plain slicing and joining.
 */
#include "textfile/line_text.h"

#include <gtest/gtest.h>

#include <string>

#include "textfile/file_name.h"

namespace cfgconv {
namespace {

TEST(LineTextTest, StoringKeepsTheFirst255Bytes) {
  const std::string long_text = std::string(255, 'a') + "bcd";
  const LineText text(long_text);
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.view(), long_text.substr(0, 255));
}

TEST(LineTextTest, JoiningDropsTheExcessAtTheEnd) {
  const LineText left(std::string(250, 'x'));
  EXPECT_EQ(Join(left, ",1").view(), std::string(250, 'x') + ",1");
  // Five bytes are free after 250, so "12345" fits and "6789" is lost.
  EXPECT_EQ(Join(left, "123456789").view(), std::string(250, 'x') + "12345");
  EXPECT_EQ(Join("1,", LineText(std::string(254, 'v'))).view(),
            "1," + std::string(253, 'v'));
}

TEST(LineTextTest, HoldsEveryByteValue) {
  std::string all;
  // Stops at 254 because only 255 of the 256 byte values fit; the comparison at the end of the
  // test covers 0xff.
  for (int byte = 0; byte < 255; ++byte) all.push_back(static_cast<char>(byte));
  const LineText text(all);
  EXPECT_EQ(text.view(), all);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(text[254], 254);
  EXPECT_FALSE(LineText("\xff") == LineText("\xfe"));
}

// Parts and appends copy in whole blocks past the bytes they take; every
// start, length and join must still give exactly the slice asked for, and
// leave the text copied from as it was.
TEST(LineTextTest, PartsAndAppendsGiveExactSlicesAtEveryLength) {
  std::string all;
  // The 255 bytes all differ, so a slice that starts one byte off cannot match by chance.
  for (int i = 0; i < 255; ++i) all.push_back(static_cast<char>(255 - i));
  const LineText whole(all);
  for (std::size_t start = 0; start <= 255; ++start) {
    for (std::size_t count = 0; start + count <= 255; ++count) {
      ASSERT_EQ(whole.Part(start, count).view(), all.substr(start, count))
          << "start " << start << " count " << count;
    }
  }
  // Steps of 17 land on both 0 and 255 (15 * 17), so an empty and a full left side are both
  // joined.
  for (std::size_t left = 0; left <= 255; left += 17) {
    for (std::size_t right = 0; right <= 255; ++right) {
      LineText joined(all.substr(0, left));
      joined.Append(whole.Part(255 - right, right));
      ASSERT_EQ(joined.view(),
                (all.substr(0, left) + all.substr(255 - right)).substr(0, 255))
          << "left " << left << " right " << right;
    }
  }
  LineText copy(all.substr(0, 3));
  // Assigns a long text over a short one, then a short one over the long; no old bytes may show.
  copy = whole;
  EXPECT_EQ(copy.view(), all);
  copy = LineText("ab");
  EXPECT_EQ(copy.view(), "ab");
  EXPECT_EQ(whole.view(), all);
}

TEST(FileNameTest, KeepsEveryNameA255ByteBaseMakesWhole) {
  const std::string base(255, 'n');
  // The limit is on the base, not the whole name: this one is 259 bytes with its extension.
  const FileName name(base, ".$$$");
  EXPECT_FALSE(name.too_long());
  EXPECT_EQ(name.view(), base + ".$$$");
  EXPECT_EQ(std::string(name.c_str()), base + ".$$$");
}

TEST(FileNameTest, ALongerNameIsMarkedNotCut) {
  EXPECT_TRUE(FileName(std::string(256, 'n'), ".CFG").too_long());
}

// The extension goes as well, since it would come after the NUL.
TEST(FileNameTest, ANulByteEndsTheName) {
  const FileName name(std::string("ab\0cd", 5), ".CFG");
  EXPECT_EQ(name.view(), "ab");
  EXPECT_FALSE(name.too_long());
}

}  // namespace
}  // namespace cfgconv
