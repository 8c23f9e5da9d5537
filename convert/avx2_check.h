#ifndef CFGCONV_CONVERT_AVX2_CHECK_H_
#define CFGCONV_CONVERT_AVX2_CHECK_H_

#include "convert/whole_lines.h"

#if defined(CFGCONV_AVX2_KERNEL)
namespace cfgconv {

// What an x86-64 processor, and the system on it, answer to the questions
// that tell whether AVX2 code runs there. Each is to be asked only where the
// answers before it allow: XGETBV faults unless the system has enabled XSAVE
// (OSXSAVE), and a CPUID leaf past the highest returns another leaf's data.
class ProcessorAnswers {
 public:
  virtual unsigned HighestLeaf() = 0;  // CPUID leaf 0: EAX
  virtual unsigned Leaf1Ecx() = 0;     // CPUID leaf 1: ECX
  virtual unsigned Xcr0() = 0;         // XGETBV of register 0: EAX
  virtual unsigned Leaf7Ebx() = 0;     // CPUID leaf 7, subleaf 0: EBX

 protected:
  ~ProcessorAnswers() = default;
};

// Whether AVX2 code runs: the processor has AVX and AVX2, and the system
// saves and restores the XMM and YMM registers whole. Asks only what it may.
bool Avx2Runs(ProcessorAnswers& processor);

// Whether AVX2 code runs on this processor. It asks the processor three
// times and the system once; the compiler's own check
// (__builtin_cpu_supports) asks a dozen times when the program starts, and
// on a virtual machine each CPUID traps to the hypervisor.
bool ProcessorHasAvx2();

}  // namespace cfgconv
#endif

#endif  // CFGCONV_CONVERT_AVX2_CHECK_H_
