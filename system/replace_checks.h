#ifndef CFGCONV_SYSTEM_REPLACE_CHECKS_H_
#define CFGCONV_SYSTEM_REPLACE_CHECKS_H_

#include "system/error_number.h"
#include "system/file_services.h"

namespace cfgconv {

// The rules by which the file services of every system decide whether a
// file may still be replaced; each system tells, in these terms, what it
// found under the name.

// 5 unless what a name reaches is a regular file that someone may write: a
// directory, a device, a FIFO or a read-only file is never replaced.
ErrorNumber CheckPlainAndWritable(bool regular, bool writable);

// 5 unless `now`, what a name reaches now, is the file `expected` tells of,
// as it was then: the same identity, mode, owner and group, size and times.
// A rename changes a file's change time, so after one (`renamed`) only the
// size and the modification time can tell of its content.
ErrorNumber CheckUnchanged(const FileAttributes& now,
                           const FileAttributes& expected, bool renamed);

// Both: 5 unless `now` is still the regular, writable, unchanged file
// `expected` tells of. `writable` tells whether `now` grants someone write
// permission; `now.regular` whether it is a plain file.
ErrorNumber CheckStillOriginal(const FileAttributes& now, bool writable,
                               const FileAttributes& expected, bool renamed);

// 32 unless `named`, the file a name reaches once a lock on `locked` is
// held, is the file locked: the program that held the lock until then may
// have put another file in its place, which is as good as held.
ErrorNumber CheckLockedIsNamed(const FileIdentity& locked,
                               const FileIdentity& named);

}  // namespace cfgconv

#endif  // CFGCONV_SYSTEM_REPLACE_CHECKS_H_
