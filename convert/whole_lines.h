#ifndef CFGCONV_CONVERT_WHOLE_LINES_H_
#define CFGCONV_CONVERT_WHOLE_LINES_H_

#include <cstddef>

// The kernels for this machine's vector units: SSE2 wherever the compiler
// targets it, AVX2 beside it on x86-64 Linux, picked at run time. Not on
// Windows: GCC there does not align the 32-byte spills of AVX2 code.
#if defined(__SSE2__)
#define CFGCONV_SSE2_KERNEL 1
#endif
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define CFGCONV_AVX2_KERNEL 1
#endif

namespace cfgconv {

// What a whole-lines kernel did: the input bytes it took, and the output
// bytes it made of them.
struct WholeLines {
  std::size_t consumed = 0;
  std::size_t produced = 0;
};

// How far past `count` input bytes and past `limit` output bytes a kernel
// may read and write.
inline constexpr std::size_t kWholeLinesReach = 384;

// Converts the lines that stand whole at the front of in[0, count) into
// `out`, byte for byte as reading them one by one and converting each would,
// and stops at the first line it leaves to that: one whose CR is not
// followed by another byte in `in`, one of 256 bytes or more, one that holds
// a Ctrl-Z or starts with one, and any line once `produced` has reached
// `limit`. `in` must be readable and `out` writable kWholeLinesReach bytes
// past those bounds; output bytes past `produced` get unspecified values.
using WholeLinesKernel = WholeLines (*)(const unsigned char* in,
                                        std::size_t count, unsigned char* out,
                                        std::size_t limit);

// The kernel in plain C++, for any machine.
WholeLines ConvertWholeLinesScalar(const unsigned char* in, std::size_t count,
                                   unsigned char* out, std::size_t limit);
#if defined(CFGCONV_SSE2_KERNEL)
WholeLines ConvertWholeLinesSse2(const unsigned char* in, std::size_t count,
                                 unsigned char* out, std::size_t limit);
#endif
#if defined(CFGCONV_AVX2_KERNEL)
// Only for a processor that has AVX2.
WholeLines ConvertWholeLinesAvx2(const unsigned char* in, std::size_t count,
                                 unsigned char* out, std::size_t limit);
#endif

// The fastest kernel this processor runs.
WholeLinesKernel ChooseWholeLinesKernel();

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_WHOLE_LINES_H_
