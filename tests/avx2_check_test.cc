/*
 * Feeds made-up processor registers to the AVX2 check and compares its answer with a table, then
 * compares the check of the real processor with the compiler's. Without CFGCONV_AVX2_KERNEL no
 * test here is compiled.
 */
#include "convert/avx2_check.h"

#include <gtest/gtest.h>

#include "tests/support/fake_processor.h"

#if defined(CFGCONV_AVX2_KERNEL)
namespace cfgconv {
namespace {

constexpr unsigned kOsxsave = 1U << 27;  // leaf 1, ECX
constexpr unsigned kAvx = 1U << 28;      // leaf 1, ECX
constexpr unsigned kXmmYmm = 0x7;        // XCR0: x87, XMM and YMM state
constexpr unsigned kAvx2 = 1U << 5;      // leaf 7, EBX
// Bits 3 and 8 give 0x108, which leaves bit 5, AVX2, clear.
constexpr unsigned kLeaf7Bmi1Bmi2 = (1U << 3) | (1U << 8);
constexpr unsigned kHaswellLeaf7 = 0x27ab;  // BMI1, AVX2, BMI2, ERMS, ...

struct Avx2Case {
  const char* title;
  // The values stand in this order: highest leaf, leaf 1 ECX, XCR0, leaf 7 EBX.
  ProcessorRegisters registers;
  bool runs;
};

// The rows that expect false each spoil one condition and keep the others met, so a check that
// skips that condition fails its row. In the last row 0x3f has bit 5 set, and only the highest
// leaf, 4, rules AVX2 out.
constexpr Avx2Case kCases[] = {
    {"AVX2 alone in leaf 7", {0xd, kOsxsave | kAvx, kXmmYmm, kAvx2}, true},
    {"AVX2 among the rest of a Haswell's leaf 7",
     {0xd, kOsxsave | kAvx, kXmmYmm, kHaswellLeaf7},
     true},
    {"leaf 7 the highest", {0x7, kOsxsave | kAvx, kXmmYmm, kAvx2}, true},
    {"AVX without AVX2, every other bit of leaf 7 set",
     {0xd, kOsxsave | kAvx, kXmmYmm, ~kAvx2},
     false},
    {"AVX without AVX2, the BMI bits set",
     {0xd, kOsxsave | kAvx, kXmmYmm, kLeaf7Bmi1Bmi2},
     false},
    {"no AVX", {0xd, kOsxsave, kXmmYmm, kAvx2}, false},
    {"XSAVE not enabled by the system", {0xd, kAvx, kXmmYmm, kAvx2}, false},
    {"the system saves XMM but not YMM",
     {0xd, kOsxsave | kAvx, 0x3, kAvx2},
     false},
    {"the system saves YMM but not XMM",
     {0xd, kOsxsave | kAvx, 0x5, kAvx2},
     false},
    {"leaf 7 past the highest, whose data has bit 5 set",
     {0x4, kOsxsave | kAvx, kXmmYmm, 0x3f},
     false},
};

TEST(Avx2CheckTest, AVX2RunsOnlyWhereTheProcessorHasItAndTheSystemSavesIt) {
  for (const Avx2Case& c : kCases) {
    SCOPED_TRACE(c.title);
    FakeProcessor processor(c.registers);
    EXPECT_EQ(Avx2Runs(processor), c.runs);
    // XGETBV faults unless the system enabled XSAVE, and leaf 7 past the
    // highest leaf answers with another leaf's data.
    if ((c.registers.leaf1_ecx & kOsxsave) == 0) {
      EXPECT_FALSE(processor.asked_xcr0()) << "XGETBV without OSXSAVE";
    }
    if (c.registers.highest_leaf < 7) {
      EXPECT_FALSE(processor.asked_leaf7()) << "leaf 7 past the highest";
    }
  }
}

// The expected value depends on the machine that runs the test; only agreement counts.
TEST(Avx2CheckTest, ThisProcessorIsSeenToHaveAvx2WhereTheCompilersCheckSeesIt) {
  EXPECT_EQ(ProcessorHasAvx2(), __builtin_cpu_supports("avx2") != 0);
}

}  // namespace
}  // namespace cfgconv
#endif
