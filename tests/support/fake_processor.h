#ifndef CFGCONV_TESTS_SUPPORT_FAKE_PROCESSOR_H_
#define CFGCONV_TESTS_SUPPORT_FAKE_PROCESSOR_H_

#include "convert/avx2_check.h"

#if defined(CFGCONV_AVX2_KERNEL)
namespace cfgconv {

// A processor's answers, as registers hold them.
struct ProcessorRegisters {
  unsigned highest_leaf = 0;
  unsigned leaf1_ecx = 0;
  unsigned xcr0 = 0;
  unsigned leaf7_ebx = 0;
};

// Gives the answers it was made with, and keeps which questions were asked.
class FakeProcessor final : public ProcessorAnswers {
 public:
  explicit FakeProcessor(const ProcessorRegisters& registers)
      : registers_(registers) {}

  unsigned HighestLeaf() override { return registers_.highest_leaf; }
  unsigned Leaf1Ecx() override { return registers_.leaf1_ecx; }
  unsigned Xcr0() override {
    asked_xcr0_ = true;
    return registers_.xcr0;
  }
  unsigned Leaf7Ebx() override {
    asked_leaf7_ = true;
    return registers_.leaf7_ebx;
  }

  bool asked_xcr0() const { return asked_xcr0_; }
  bool asked_leaf7() const { return asked_leaf7_; }

 private:
  ProcessorRegisters registers_;
  bool asked_xcr0_ = false;
  bool asked_leaf7_ = false;
};

}  // namespace cfgconv
#endif

#endif  // CFGCONV_TESTS_SUPPORT_FAKE_PROCESSOR_H_
