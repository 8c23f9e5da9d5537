/*
 * Runs the kernels that LineKernelsHere lists over hand-written lines and over random input, and
 * compares the bytes they consume and produce. RunKernel is the one path into a kernel: it pads a
 * copy of the input, calls the kernel and returns an Outcome. The table states its results
 * outright; the random test takes them from reference::Convert and then from the scalar kernel,
 * whose outcome the others must equal. So the order of the list matters: the scalar kernel has to
 * come first and the widest last.
 */
#include "convert/whole_lines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/reference.h"
#include "tests/support/line_kernels.h"

namespace cfgconv {
namespace {

using Kernel = NamedKernel;

std::vector<Kernel> Kernels() { return LineKernelsHere(); }

struct Outcome {
  std::size_t consumed;
  std::string output;
};

// Runs `kernel` over `input`, which ends where its allowed reach ends, so a
// sanitizer sees any byte touched beyond; the reach holds line ends and "="
// that no kernel may take for the input's.
Outcome RunKernel(WholeLinesKernel kernel, const std::string& input,
                  std::size_t limit) {
  std::vector<unsigned char> in(input.begin(), input.end());
  // For "7=a", which has no line end, the first padding byte is a CR, so a kernel that ignored the
  // size would take a line where 0 bytes are expected. The modulus 4 leaves out the literal's
  // closing NUL.
  for (std::size_t i = 0; i < kWholeLinesReach; ++i) {
    in.push_back(static_cast<unsigned char>("\r\n=\x1a"[i % 4]));
  }
  // The output may pass the limit, because the line that reaches it is still written whole: with
  // limit 8, the first line gives 7 bytes and the second brings it to 14. The filler 0x55 is in no
  // row and not in the random alphabet, so a byte counted but not written shows up.
  std::vector<unsigned char> out(limit + kWholeLinesReach, 0x55);
  const WholeLines done = kernel(in.data(), input.size(), out.data(), limit);
  return {done.consumed,
          std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(
                                                     done.produced))};
}

// Random input is at most 12 * (299 + 2) = 3612 bytes, far below this.
constexpr std::size_t kNoLimit = 1 << 16;

struct Row {
  const char* what;
  std::string input;
  std::size_t consumed;
  std::string output;
  std::size_t limit = kNoLimit;
};

std::string Repeat(char byte, std::size_t count) {
  return std::string(count, byte);
}

// The rows show the rules. An integer key up to 2147483647 gets ",1" at the end of its line, a key
// that starts with O or o gets "1," after the first "=", other lines with "=" stay, and lines
// without one are consumed but give no output. `consumed` includes the line end: 255 bytes and CR
// LF make 257, while a line of 256 bytes is left.
std::vector<Row> Rows() {
  return {
      {"integer key", "7=a\r\n", 5, "7=a,1\r\n"},
      {"O key", "Opt=x\r\n", 7, "Opt=1,x\r\n"},
      {"o key, empty value", "opt=\r\n", 6, "opt=1,\r\n"},
      {"kept letter", "Key=v\r\n", 7, "Key=v\r\n"},
      {"other letter", "Xyz=v\r\n", 7, "Xyz=v\r\n"},
      {"comment", ";1=v\r\n", 6, ";1=v\r\n"},
      {"empty key", "=v\r\n", 4, "=v\r\n"},
      {"second = is value", "1==\r\n", 5, "1==,1\r\n"},
      {"no = is dropped", "[S]\r\n\r\n7=a\r\n", 12, "7=a,1\r\n"},
      {"lone CR ends a line", "1=a\r2=b\r\n", 9, "1=a,1\r\n2=b,1\r\n"},
      {"LF alone is a byte", "1=a\n2=b\r\n", 9, "1=a\n2=b,1\r\n"},
      {"nine digits", "123456789=v\r\n", 13, "123456789=v,1\r\n"},
      {"ten digits in range", "2147483647=v\r\n", 14, "2147483647=v,1\r\n"},
      {"ten digits out of range", "2147483648=v\r\n", 14, "2147483648=v\r\n"},
      {"blanks, sign, hex", " -$7F=v\r\n", 9, " -$7F=v,1\r\n"},
      {"sign alone", "+=v\r\n", 5, "+=v\r\n"},
      {"trailing blank", "1 =v\r\n", 6, "1 =v\r\n"},
      {"the bytes around the digits", "1:=v\r\n1/=v\r\n", 12,
       "1:=v\r\n1/=v\r\n"},
      {"digit then high byte", "1\xb9=v\r\n", 6, "1\xb9=v\r\n"},
      {"high bytes", "\xb0=\xff\r\n", 5, "\xb0=\xff\r\n"},
      {"= after the first window", Repeat('x', 100) + "=v\r\n", 104,
       Repeat('x', 100) + "=v\r\n"},
      {"no = before a late line end", Repeat('x', 70) + "\r\n1=a\r\n", 77,
       "1=a,1\r\n"},
      {"O line across windows", "O" + Repeat('p', 70) + "=" + Repeat('v', 60),
       0, ""},
      {"O line across windows, whole",
       "O" + Repeat('p', 70) + "=" + Repeat('v', 60) + "\r\n", 134,
       "O" + Repeat('p', 70) + "=1," + Repeat('v', 60) + "\r\n"},
      {"255 bytes", "1=" + Repeat('v', 253) + "\r\n", 257,
       "1=" + Repeat('v', 253) + ",1\r\n"},
      {"256 bytes is left", "1=" + Repeat('v', 254) + "\r\n", 0, ""},
      {"CR is the last byte", "7=a\r", 0, ""},
      {"no line end", "7=a", 0, ""},
      {"a line after a whole one", "7=a\r\n8=b", 5, "7=a,1\r\n"},
      {"Ctrl-Z first",
       "\x1a"
       "7=a\r\n",
       0, ""},
      {"Ctrl-Z in the line", "7=a\x1a\r\n", 0, ""},
      {"Ctrl-Z after a lone CR", "7=a\r\x1a", 4, "7=a,1\r\n"},
      {"empty", "", 0, ""},
      {"stops once the limit is reached", "1=a\r\n2=b\r\n", 5, "1=a,1\r\n", 7},
      {"the line that reaches the limit", "1=a\r\n2=b\r\n", 10,
       "1=a,1\r\n2=b,1\r\n", 8},
      {"no limit left", "1=a\r\n", 0, "", 0},
  };
}

TEST(WholeLinesTest, EachKernelConvertsEachRow) {
  for (const Kernel& kernel : Kernels()) {
    for (const Row& row : Rows()) {
      SCOPED_TRACE(std::string(kernel.name) + ": " + row.what);
      const Outcome outcome = RunKernel(kernel.convert, row.input, row.limit);
      EXPECT_EQ(outcome.consumed, row.consumed);
      EXPECT_EQ(outcome.output, row.output);
    }
  }
}

// Whether the line at the front of `rest` is one a kernel must leave.
bool MustBeLeft(const std::string& rest) {
  // A CR in the last place is left too, since the byte that would tell a lone CR from CR LF is not
  // there. The npos test comes first because rest[stop] would otherwise be out of range.
  const std::size_t stop = rest.find_first_of("\r\x1a");
  return stop == std::string::npos || rest[stop] == '\x1a' || stop >= 256 ||
         stop + 1 >= rest.size();
}

// Lines of every length up to 300 over the bytes that matter, each run
// through every kernel with a limit somewhere in its output: what a kernel
// takes is converted as the reference converts it, and it stops only where
// it must.
TEST(WholeLinesTest, EachKernelAgreesWithTheReferenceOnRandomLines) {
  // The seed is fixed and the draws use plain remainders, so a failing round comes back the same
  // on each run.
  std::mt19937 random(20261224);
  // ":" and "/" are the neighbours of the digits, and 0xb9 is "9" with its high bit set. CR
  // appears twice to be drawn twice as often.
  const std::string alphabet = "0123456789O Kx=$-+:/\r\r\n\x1a\xb9";
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const int lines = 1 + static_cast<int>(random() % 12);
    for (int line = 0; line < lines; ++line) {
      const std::size_t length =
          random() % 4 == 0 ? random() % 300 : random() % 24;
      for (std::size_t i = 0; i < length; ++i) {
        input += alphabet[random() % alphabet.size()];
      }
      // One time in eight the line end is missing, so the text runs into the next line or ends the
      // input unfinished.
      if (random() % 8 != 0) input += "\r\n";
    }
    const std::size_t limit = random() % 2 == 0 ? kNoLimit : random() % 600;
    std::size_t consumed = 0;
    std::string output;
    for (const Kernel& kernel : Kernels()) {
      SCOPED_TRACE(testing::Message() << kernel.name << " round " << round);
      const Outcome outcome = RunKernel(kernel.convert, input, limit);
      ASSERT_LE(outcome.consumed, input.size());
      EXPECT_EQ(outcome.output,
                reference::Convert(input.substr(0, outcome.consumed)));
      // At or past the limit a kernel may stop before any line, so only an output short of it
      // needs a reason.
      if (outcome.output.size() < limit) {
        EXPECT_TRUE(MustBeLeft(input.substr(outcome.consumed)))
            << "stopped before a line it could take";
      }
      // Were another kernel run first, it would be compared with 0 bytes and an empty output.
      if (kernel.convert == ConvertWholeLinesScalar) {
        consumed = outcome.consumed;
        output = outcome.output;
      } else {
        EXPECT_EQ(outcome.consumed, consumed) << "kernels disagree";
        EXPECT_EQ(outcome.output, output) << "kernels disagree";
      }
    }
  }
}

TEST(WholeLinesTest, TheChosenKernelIsTheWidestThisProcessorRuns) {
  const std::vector<Kernel> kernels = Kernels();
  EXPECT_EQ(ChooseWholeLinesKernel(), kernels.back().convert)
      << "expected " << kernels.back().name;
}

}  // namespace
}  // namespace cfgconv
