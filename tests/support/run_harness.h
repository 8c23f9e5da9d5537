#ifndef CFGCONV_TESTS_SUPPORT_RUN_HARNESS_H_
#define CFGCONV_TESTS_SUPPORT_RUN_HARNESS_H_

#include <string>

#include "convert/conversion_run.h"
#include "tests/support/fake_file_services.h"
#include "tests/support/fake_process_services.h"
#include "textfile/pending_io_error.h"

namespace cfgconv {

struct RunOutcome {
  int status;
  std::string report;
};

// Runs `run` over the fakes to its end, as the program would.
inline RunOutcome RunToEnd(ConversionRun& run, FakeProcessServices& process,
                           const std::string& base_name) {
  PendingIoError = 99;  // a run must not depend on what came before it
  int status;
  try {
    status = run.Run(base_name);
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  return {status, process.standard_output};
}

// Runs one conversion of `base_name` over the fakes, as the program would.
inline RunOutcome RunOnFakes(FileServices& files, FakeProcessServices& process,
                             const std::string& base_name) {
  ConversionRun run(files, process);
  return RunToEnd(run, process, base_name);
}

// The same with the text files' buffers in `buffers`, and `kernel` (none:
// line by line).
inline RunOutcome RunOnFakes(FileServices& files, FakeProcessServices& process,
                             const std::string& base_name, RunBuffers buffers,
                             WholeLinesKernel kernel) {
  ConversionRun run(files, process, buffers, kernel);
  return RunToEnd(run, process, base_name);
}

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_RUN_HARNESS_H_
