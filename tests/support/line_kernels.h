#ifndef CFGCONV_TESTS_SUPPORT_LINE_KERNELS_H_
#define CFGCONV_TESTS_SUPPORT_LINE_KERNELS_H_

#include <vector>

#include "convert/avx2_check.h"
#include "convert/whole_lines.h"

namespace cfgconv {

struct NamedKernel {
  const char* name;
  WholeLinesKernel convert;
};

// Every whole-lines kernel this processor can run: the plain one first, the
// widest last.
inline std::vector<NamedKernel> LineKernelsHere() {
  std::vector<NamedKernel> kernels = {{"scalar", ConvertWholeLinesScalar}};
#if defined(CFGCONV_SSE2_KERNEL)
  kernels.push_back({"sse2", ConvertWholeLinesSse2});
#endif
#if defined(CFGCONV_AVX2_KERNEL)
  if (ProcessorHasAvx2()) kernels.push_back({"avx2", ConvertWholeLinesAvx2});
#endif
  return kernels;
}

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_LINE_KERNELS_H_
