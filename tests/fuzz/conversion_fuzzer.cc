// A whole run over in-memory files, for any input bytes, with and without
// the batching layer: it must succeed and write exactly what the reference
// conversion writes, so every output line holds "=", ends in CR LF and comes
// from one input line, in order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/reference.h"
#include "tests/support/fake_file_services.h"
#include "tests/support/fake_process_services.h"
#include "tests/support/run_harness.h"
#include "textfile/batching_file_services.h"

namespace {

void Check(bool batching, const std::string& input, const std::string& want) {
  cfgconv::FakeFileServices system;
  cfgconv::FakeProcessServices process;
  system.Put("f.CFG", input);
  cfgconv::BatchingFileServices batched(system, system);
  const cfgconv::RunOutcome outcome =
      batching ? cfgconv::RunOnFakes(batched, process, "f")
               : cfgconv::RunOnFakes(system, process, "f");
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string want = cfgconv::reference::Convert(input);
  Check(false, input, want);
  Check(true, input, want);
  return 0;
}
