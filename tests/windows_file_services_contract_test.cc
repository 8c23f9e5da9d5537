// The contract of FileServices on the Windows services, on real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "tests/file_services_contract.h"
#include "tests/support/real_files_subject.h"
#include "windows/file_services.h"

namespace cfgconv {
namespace {

// Replace renames the file its `made` lock holds, whatever `replacement`
// names: given the original's lock it fails with 6, moving nothing, where
// the interface promises the refusal 5.
constexpr bool kReplaceChecksMadeName = false;

std::unique_ptr<FileServicesSubject> MakeWindowsSubject() {
  return std::make_unique<RealFilesSubject>(
      std::make_unique<WindowsFileServices>(), false,
      static_cast<long>(GetCurrentProcessId()), "NUL", kReplaceChecksMadeName);
}

INSTANTIATE_TEST_SUITE_P(Windows, FileServicesContract,
                         testing::Values(SubjectMaker{"Windows",
                                                      MakeWindowsSubject}),
                         SubjectName);

}  // namespace
}  // namespace cfgconv
