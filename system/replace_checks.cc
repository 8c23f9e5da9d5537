/*
 * Compares attributes the caller has already gathered and makes no system call itself, so the
 * answer holds only for the moment they were taken.
 */
#include "system/replace_checks.h"

namespace cfgconv {

ErrorNumber CheckPlainAndWritable(bool regular, bool writable) {
  return regular && writable ? kNoError : kAccessDenied;
}

ErrorNumber CheckUnchanged(const FileAttributes& now,
                           const FileAttributes& expected, bool renamed) {
  if (now.identity != expected.identity || now.mode != expected.mode ||
      now.owner != expected.owner || now.group != expected.group) {
    return kAccessDenied;
  }
  FileVersion version = now.version;
  // With the expected change time copied in, that field always matches: a change time gone from 10
  // to 12 passes after a rename, but gives 5 without one.
  if (renamed) version.changed = expected.version.changed;
  return version == expected.version ? kNoError : kAccessDenied;
}

ErrorNumber CheckStillOriginal(const FileAttributes& now, bool writable,
                               const FileAttributes& expected, bool renamed) {
  if (ErrorNumber error = CheckPlainAndWritable(now.regular, writable)) {
    return error;
  }
  return CheckUnchanged(now, expected, renamed);
}

ErrorNumber CheckLockedIsNamed(const FileIdentity& locked,
                               const FileIdentity& named) {
  return locked == named ? kNoError : kSharingViolation;
}

}  // namespace cfgconv
