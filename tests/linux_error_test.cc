/*
 * Checks the mapping from errno to the program's error numbers as one table, each row a separate
 * test. The errno alone does not settle the number: the kind of call that failed and whether the
 * directory was missing can change it, so rows repeat an errno with different calls.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

#include "linux/error.h"

namespace cfgconv {
namespace {

struct ErrnoCase {
  int error;
  FailedCall call;
  // Changes the result for ENOENT: 2 when false, 3 when true. The other rows leave it false.
  bool directory_missing;
  ErrorNumber expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrnoCase.
void PrintTo(const ErrnoCase& c, std::ostream* out) {
  *out << "errno " << c.error << " call " << static_cast<int>(c.call)
       << (c.directory_missing ? " directory missing" : "");
}

class ErrorNumberTest : public testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrorNumberTest, MapsErrnoToTheErrorNumber) {
  const ErrnoCase& c = GetParam();
  EXPECT_EQ(ErrorNumberFromErrno(c.error, c.call, c.directory_missing),
            c.expected)
      << "errno " << c.error;
}

constexpr FailedCall kRead = FailedCall::kRead;
constexpr FailedCall kWrite = FailedCall::kWrite;
constexpr FailedCall kOther = FailedCall::kOther;

// EIO gives 161 for a read, 160 for a write and 162 otherwise. EWOULDBLOCK gives 32 only for a
// lock; for a read it gives 162, as EBADF and EINVAL do in their rows.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorNumberTest,
    testing::Values(
        ErrnoCase{ENOENT, kOther, false, 2}, ErrnoCase{ENOENT, kOther, true, 3},
        ErrnoCase{ENOTDIR, kOther, false, 3},
        ErrnoCase{ENAMETOOLONG, kOther, false, 3},
        ErrnoCase{EMFILE, kOther, false, 4},
        ErrnoCase{ENFILE, kOther, false, 4},
        ErrnoCase{EACCES, kOther, false, 5}, ErrnoCase{EPERM, kOther, false, 5},
        ErrnoCase{EISDIR, kRead, false, 5}, ErrnoCase{ELOOP, kOther, false, 5},
        ErrnoCase{EXDEV, kOther, false, 17},
        ErrnoCase{EWOULDBLOCK, FailedCall::kLock, false, 32},
        ErrnoCase{EWOULDBLOCK, kRead, false, 162},
        ErrnoCase{EEXIST, kOther, false, 5},
        ErrnoCase{ENOSPC, kWrite, false, 101},
        ErrnoCase{EDQUOT, kWrite, false, 101},
        ErrnoCase{EFBIG, kWrite, false, 101},
        ErrnoCase{EROFS, kOther, false, 150},
        ErrnoCase{ENXIO, kOther, false, 152},
        ErrnoCase{ENODEV, kOther, false, 152},
        ErrnoCase{ENOMEDIUM, kRead, false, 152},
        ErrnoCase{EIO, kRead, false, 161}, ErrnoCase{EIO, kWrite, false, 160},
        ErrnoCase{EIO, kOther, false, 162},
        ErrnoCase{EBADF, kWrite, false, 162},
        ErrnoCase{EINVAL, kOther, false, 162}));

}  // namespace
}  // namespace cfgconv
