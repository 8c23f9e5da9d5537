#include "convert/avx2_check.h"

#if defined(CFGCONV_AVX2_KERNEL)
namespace cfgconv {
namespace {

struct CpuidAnswer {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
};

// Written out rather than taken from <cpuid.h>: clang's macro there (clang
// 14) swaps RBX with a register of the compiler's choice around CPUID, and
// where some answers went unused it chose the register that held the leaf,
// so that another leaf was asked (seen in a sanitized build). On x86-64 RBX
// may simply be named as an output.
CpuidAnswer Cpuid(unsigned leaf, unsigned subleaf) {
  CpuidAnswer answer;
  asm volatile("cpuid"
               : "=a"(answer.eax), "=b"(answer.ebx), "=c"(answer.ecx),
                 "=d"(answer.edx)
               : "a"(leaf), "c"(subleaf));
  return answer;
}

// The processor the program runs on.
class ThisProcessor final : public ProcessorAnswers {
 public:
  unsigned HighestLeaf() override { return Cpuid(0, 0).eax; }
  unsigned Leaf1Ecx() override { return Cpuid(1, 0).ecx; }

  unsigned Xcr0() override {
    unsigned low = 0;
    unsigned high = 0;
    // Volatile, so that it is not moved ahead of the check that allows it.
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
  }

  unsigned Leaf7Ebx() override { return Cpuid(7, 0).ebx; }
};

}  // namespace

bool Avx2Runs(ProcessorAnswers& processor) {
  constexpr unsigned kFeaturesLeaf = 7;
  if (processor.HighestLeaf() < kFeaturesLeaf) return false;
  constexpr unsigned kOsxsave = 1U << 27;
  constexpr unsigned kAvx = 1U << 28;
  if ((processor.Leaf1Ecx() & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) {
    return false;
  }
  constexpr unsigned kXmmAndYmmState = 0x6;  // bits 1 and 2 of XCR0
  if ((processor.Xcr0() & kXmmAndYmmState) != kXmmAndYmmState) return false;
  constexpr unsigned kAvx2 = 1U << 5;
  return (processor.Leaf7Ebx() & kAvx2) != 0;
}

bool ProcessorHasAvx2() {
  ThisProcessor processor;
  return Avx2Runs(processor);
}

}  // namespace cfgconv
#endif
