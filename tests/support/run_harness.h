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

// Runs one conversion of `base_name` over the fakes, as the program would.
inline RunOutcome RunOnFakes(FileServices& files, FakeProcessServices& process,
                             const std::string& base_name) {
  PendingIoError = 99;  // a run must not depend on what came before it
  ConversionRun run(files, process);
  int status;
  try {
    status = run.Run(base_name);
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  return {status, process.standard_output};
}

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_RUN_HARNESS_H_
