#ifndef CFGCONV_TESTS_FILE_SERVICES_CONTRACT_H_
#define CFGCONV_TESTS_FILE_SERVICES_CONTRACT_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/file_services_subject.h"

namespace cfgconv {

// What every FileServices must do, stated once and run on each
// implementation: instantiate it with the SubjectMaker of each.
class FileServicesContract : public testing::TestWithParam<SubjectMaker> {
 protected:
  void SetUp() override { subject_ = GetParam().make(); }
  void TearDown() override { subject_.reset(); }

  FileServices& files() { return subject_->files(); }
  std::string Name(const std::string& leaf) const {
    return subject_->Name(leaf);
  }

  std::unique_ptr<FileServicesSubject> subject_;
};

// The test name of an instantiation: the subject's.
inline std::string SubjectName(
    const testing::TestParamInfo<SubjectMaker>& info) {
  return info.param.name;
}

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_FILE_SERVICES_CONTRACT_H_
