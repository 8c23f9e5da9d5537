#ifndef CFGCONV_CONVERT_REPLACEMENT_H_
#define CFGCONV_CONVERT_REPLACEMENT_H_

#include "system/file_services.h"
#include "textfile/dos_text_file.h"

namespace cfgconv {

// How the converted copy takes the place of the file it was made from: both
// files locked from their opening to the end, so that a second run meets one
// of the locks; the copy its owner's alone wherever it stays behind; a look,
// changing nothing, at what an erase of the original would meet; and the
// replacement in one step. A failure is stored in PendingIoError.
//
// Where a run stands, and what the original's name then holds:
//   Begin        the original, locked; the copy not yet made
//   LockCopy     the original; the copy under its own name, locked, private
//   (its Close)  the original; the copy complete, with the original's
//                attributes
//   Replace      the copy, the old file gone (kReplaced); or, as the
//                outcome tells, the original or what another program put
//                there, the copy still under its own name
//   Unlock       nothing held any more
class Replacement {
 public:
  explicit Replacement(FileServices& files) : files_(files) {}
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // `original` has just been opened for reading: locks it against a second
  // run, and makes `copy` the file that takes its place, so that the copy's
  // OpenWrite never erases it and its Close gives it the original's
  // attributes. Both must outlive this.
  void Begin(DosTextFile& original, DosTextFile& copy);
  // The copy has just been opened for writing: locks it too, so that a
  // second run that opens the name it takes meets this run's lock.
  void LockCopy();
  // Leaves the copy, open or closed, its owner's alone: for a copy that
  // stays behind, which may carry attributes the original no longer has.
  // Changes no error number.
  void MakeCopyPrivate();
  // Checks, changing nothing, that the copy may take the place of the
  // original, read and closed: its name must still reach the regular file
  // that was read, unchanged since, and writable (5 otherwise). Makes the
  // entries of its directory durable.
  void CheckReplaceable();
  // Puts the closed copy in the original's place in one step, and removes
  // the old file. Tells where the two files stand afterwards.
  ReplaceOutcome Replace();
  // Ends both locks.
  void Unlock();

 private:
  FileServices& files_;
  DosTextFile* original_ = nullptr;
  DosTextFile* copy_ = nullptr;
  FileHandle original_lock_ = -1;
  FileHandle copy_lock_ = -1;
};

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_REPLACEMENT_H_
