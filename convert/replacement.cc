/*
 * Locks the original and its copy, checks that the copy may take the original's place, and has the
 * file services make the swap. Begin comes before LockCopy, which uses the copy stored there; a
 * negative lock stands for none held.
 */
#include "convert/replacement.h"

#include "textfile/pending_io_error.h"

namespace cfgconv {

void Replacement::Begin(DosTextFile& original, DosTextFile& copy) {
  original_ = &original;
  copy_ = &copy;
  original_lock_ = original.Lock();
  copy.MakeCopyOf(original.attributes());
}

void Replacement::LockCopy() { copy_lock_ = copy_->Lock(); }

void Replacement::MakeCopyPrivate() {
  if (copy_lock_ >= 0) files_.MakePrivate(copy_lock_);
}

void Replacement::CheckReplaceable() {
  // An earlier error is kept, and nothing is checked.
  if (PendingIoError != kNoError) return;
  // Stands when no original was begun or it was never read.
  ErrorNumber error = kAccessDenied;
  if (original_ != nullptr && original_->was_read()) {
    error =
        files_.CheckReplace(original_->name().c_str(), original_->attributes());
  }
  if (error != kNoError) PendingIoError = error;
}

ReplaceOutcome Replacement::Replace() {
  ReplaceOutcome outcome = ReplaceOutcome::kRefused;
  if (PendingIoError != kNoError) return outcome;
  // Only the copy written here, held by its lock, takes the place.
  ErrorNumber error = kAccessDenied;
  if (original_ != nullptr && original_->was_read() && copy_lock_ >= 0) {
    error = files_.Replace(copy_->name().c_str(), copy_lock_,
                           original_->name().c_str(), original_lock_,
                           original_->attributes(), &outcome);
  }
  if (error != kNoError) PendingIoError = error;
  return outcome;
}

void Replacement::Unlock() {
  // The copy's lock goes first; each is then set to -1, so a second call unlocks nothing.
  for (FileHandle* lock : {&copy_lock_, &original_lock_}) {
    if (*lock >= 0) files_.Unlock(*lock);
    *lock = -1;
  }
}

}  // namespace cfgconv
