// A whole run over in-memory files, for any input bytes, with and without
// the batching layer, line by line and with each whole-lines kernel, through
// 128-byte buffers and through the program's own: each must succeed and
// write exactly what the reference conversion writes, so every output line
// holds "=", ends in CR LF and comes from one input line, in order; and
// every way must make the same calls of the file services.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/whole_lines.h"
#include "system/batching_file_services.h"
#include "tests/fuzz/reference.h"
#include "tests/support/fake_file_services.h"
#include "tests/support/fake_process_services.h"
#include "tests/support/line_kernels.h"
#include "tests/support/run_harness.h"
#include "textfile/dos_text_file.h"

namespace {

// Small program buffers, so that short inputs cross their ends too.
cfgconv::TextFileStorage<192> small_input;
cfgconv::TextFileStorage<192> small_output;
cfgconv::TextFileStorage<cfgconv::BatchingFileServices::kBlockSize>
    program_input;
cfgconv::TextFileStorage<cfgconv::BatchingFileServices::kBlockSize>
    program_output;

enum class Buffers { kDefault, kSmall, kProgram };

// Runs one way and returns the calls it made of the file services.
std::vector<cfgconv::FileCall> Check(bool batching, Buffers buffers,
                                     cfgconv::WholeLinesKernel kernel,
                                     const std::string& input,
                                     const std::string& want) {
  cfgconv::FakeFileServices system;
  cfgconv::FakeProcessServices process;
  system.Put("f.CFG", input);
  cfgconv::BatchingFileServices batched(system, system);
  cfgconv::FileServices& files =
      batching ? static_cast<cfgconv::FileServices&>(batched) : system;
  cfgconv::RunOutcome outcome;
  switch (buffers) {
    case Buffers::kDefault:
      outcome = cfgconv::RunOnFakes(files, process, "f");
      break;
    case Buffers::kSmall:
      outcome = cfgconv::RunOnFakes(
          files, process, "f", {small_input.bytes, small_output.bytes}, kernel);
      break;
    case Buffers::kProgram:
      outcome = cfgconv::RunOnFakes(files, process, "f",
                                    {program_input.bytes, program_output.bytes},
                                    kernel);
      break;
  }
  if (outcome.status != 0 || !outcome.report.empty() ||
      system.Names().size() != 1 || !system.Exists("f.CFG")) {
    std::fprintf(stderr, "run failed with status %d\n", outcome.status);
    std::abort();
  }
  if (system.Bytes("f.CFG") != want) {
    std::fprintf(stderr,
                 "output differs from the reference (%zu vs %zu bytes)\n",
                 system.Bytes("f.CFG").size(), want.size());
    std::abort();
  }
  return system.calls();
}

void ExpectSameCalls(const std::vector<cfgconv::FileCall>& calls,
                     const std::vector<cfgconv::FileCall>& model) {
  if (calls != model) {
    std::fprintf(stderr, "the calls differ from line-by-line reading's\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string want = cfgconv::reference::Convert(input);
  const std::vector<cfgconv::FileCall> model =
      Check(true, Buffers::kProgram, nullptr, input, want);
  Check(false, Buffers::kDefault, nullptr, input, want);
  Check(true, Buffers::kDefault, nullptr, input, want);
  Check(false, Buffers::kSmall, nullptr, input, want);
  static const std::vector<cfgconv::NamedKernel> kernels =
      cfgconv::LineKernelsHere();
  for (const cfgconv::NamedKernel& kernel : kernels) {
    Check(false, Buffers::kSmall, kernel.convert, input, want);
    ExpectSameCalls(Check(true, Buffers::kProgram, kernel.convert, input, want),
                    model);
  }
  return 0;
}
