/*
 * Checks the decisions on whether a file may be replaced, on plain values without touching a disk.
 * The main table starts from one set of attributes, alters at most one of them in each row, and
 * compares the result with the unaltered set. The two shorter tests cover the check of kind and
 * writability and the check that a locked file is still the one its name reaches.
 */
#include "system/replace_checks.h"

#include <gtest/gtest.h>

#include <functional>

namespace cfgconv {
namespace {

// The baseline for both sides of the comparison. The two times in `version` differ on purpose by
// one, so a check that mixed them up would refuse even the unchanged row.
FileAttributes Original() {
  FileAttributes attributes;
  attributes.mode = 0644;
  attributes.owner = 1000;
  attributes.group = 100;
  attributes.identity = {3, 77};
  attributes.version = {4096, 1'700'000'000'000'000'001,
                        1'700'000'000'000'000'002};
  attributes.regular = true;
  return attributes;
}

// `change` edits the attributes as found now. `writable` and `renamed` are handed to the check
// separately, since neither is part of FileAttributes.
struct StillOriginalCase {
  const char* name;
  std::function<void(FileAttributes&)> change;
  bool writable;
  bool renamed;
  ErrorNumber expected;
};

// A rename can itself move a file's change time, so `renamed` excuses a difference in
// `version.changed` and nothing else: the rows with another modification time, size or mode are
// refused with it too.
TEST(ReplaceChecksTest, OnlyTheSameWritableUnchangedFileMayBeReplaced) {
  const auto nothing = [](FileAttributes&) {};
  const StillOriginalCase cases[] = {
      {"unchanged", nothing, true, false, kNoError},
      {"no longer a regular file", [](FileAttributes& a) { a.regular = false; },
       true, false, kAccessDenied},
      {"writable by no one", nothing, false, false, kAccessDenied},
      {"another file on the device",
       [](FileAttributes& a) { a.identity.number = 78; }, true, false,
       kAccessDenied},
      {"the same number on another device",
       [](FileAttributes& a) { a.identity.device = 4; }, true, false,
       kAccessDenied},
      {"another mode", [](FileAttributes& a) { a.mode = 0640; }, true, false,
       kAccessDenied},
      {"another owner", [](FileAttributes& a) { a.owner = 0; }, true, false,
       kAccessDenied},
      {"another group", [](FileAttributes& a) { a.group = 0; }, true, false,
       kAccessDenied},
      {"another size", [](FileAttributes& a) { ++a.version.size; }, true, false,
       kAccessDenied},
      {"written since", [](FileAttributes& a) { ++a.version.modified; }, true,
       false, kAccessDenied},
      {"changed since", [](FileAttributes& a) { ++a.version.changed; }, true,
       false, kAccessDenied},
      {"changed since, by a rename",
       [](FileAttributes& a) { ++a.version.changed; }, true, true, kNoError},
      {"written since, and renamed",
       [](FileAttributes& a) { ++a.version.modified; }, true, true,
       kAccessDenied},
      {"another size, and renamed", [](FileAttributes& a) { ++a.version.size; },
       true, true, kAccessDenied},
      {"another mode, and renamed", [](FileAttributes& a) { a.mode = 0600; },
       true, true, kAccessDenied},
      {"writable by no one, and renamed", nothing, false, true, kAccessDenied},
  };
  for (const StillOriginalCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, so that one row's change cannot carry over into the next.
    FileAttributes now = Original();
    row.change(now);
    EXPECT_EQ(CheckStillOriginal(now, row.writable, Original(), row.renamed),
              row.expected);
  }
}

// Both arguments must be true; the four calls are the whole truth table.
TEST(ReplaceChecksTest, AKindNeverReplacedIsRefusedWhateverElseHolds) {
  EXPECT_EQ(CheckPlainAndWritable(true, true), kNoError);
  EXPECT_EQ(CheckPlainAndWritable(false, true), kAccessDenied);
  EXPECT_EQ(CheckPlainAndWritable(true, false), kAccessDenied);
  EXPECT_EQ(CheckPlainAndWritable(false, false), kAccessDenied);
}

// Device and file number must both match, as a number is unique only within its device. A mismatch
// is reported as a sharing violation, unlike the access denied of the other checks.
TEST(ReplaceChecksTest, ALockedFileOnlyHoldsWhereTheNameStillReachesIt) {
  const FileIdentity locked = {3, 77};
  EXPECT_EQ(CheckLockedIsNamed(locked, {3, 77}), kNoError);
  EXPECT_EQ(CheckLockedIsNamed(locked, {3, 78}), kSharingViolation);
  EXPECT_EQ(CheckLockedIsNamed(locked, {4, 77}), kSharingViolation);
}

}  // namespace
}  // namespace cfgconv
