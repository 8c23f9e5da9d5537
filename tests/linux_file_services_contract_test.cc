// The contract of FileServices on the Linux services, on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "linux/file_services.h"
#include "tests/file_services_contract.h"
#include "tests/support/real_files_subject.h"

namespace cfgconv {
namespace {

std::unique_ptr<FileServicesSubject> MakeLinuxSubject() {
  return std::make_unique<RealFilesSubject>(
      std::make_unique<LinuxFileServices>(), true, getpid(), "/dev/null");
}

INSTANTIATE_TEST_SUITE_P(Linux, FileServicesContract,
                         testing::Values(SubjectMaker{"Linux",
                                                      MakeLinuxSubject}),
                         SubjectName);

}  // namespace
}  // namespace cfgconv
