// The contract of FileServices on the Windows services, on real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "tests/file_services_contract.h"
#include "tests/support/real_files_subject.h"
#include "windows/file_services.h"

namespace cfgconv {
namespace {

std::unique_ptr<FileServicesSubject> MakeWindowsSubject() {
  return std::make_unique<RealFilesSubject>(
      std::make_unique<WindowsFileServices>(), false,
      static_cast<long>(GetCurrentProcessId()), "NUL");
}

INSTANTIATE_TEST_SUITE_P(Windows, FileServicesContract,
                         testing::Values(SubjectMaker{"Windows",
                                                      MakeWindowsSubject}),
                         SubjectName);

}  // namespace
}  // namespace cfgconv
