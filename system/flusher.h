#ifndef CFGCONV_SYSTEM_FLUSHER_H_
#define CFGCONV_SYSTEM_FLUSHER_H_

#include "system/error_number.h"
#include "system/file_services.h"

namespace cfgconv {

// Puts what was written to a file on stable storage in the background, while
// the program goes on writing it: one flush at a time. All calls come from
// one thread. The caller must collect a flush's end (FinishFlush) before it
// closes the file.
class Flusher {
 public:
  virtual ~Flusher() = default;

  // Asks the system to start writing out what `handle` holds, without
  // waiting for it, so that a later flush has less left to do. Only a hint:
  // it reports nothing.
  virtual void StartWriteBack(FileHandle handle) = 0;
  // Starts a flush of what was written to `handle` so far, and returns
  // without waiting for it. False when none was started, because one runs
  // or none can be: no failure, since the file's own Sync still flushes.
  virtual bool StartFlush(FileHandle handle) = 0;
  // Whether a flush of `handle` runs, from StartFlush until FinishFlush has
  // told its end.
  virtual bool Flushing(FileHandle handle) const = 0;
  // True once the flush that runs has ended, with its error number in
  // `*error`; also true, with 0, when none runs. False while it still runs,
  // unless `wait` is set: then it waits for the end. A failed flush must be
  // reported, since the system may tell of a lost write only once.
  virtual bool FinishFlush(bool wait, ErrorNumber* error) = 0;
};

// A flusher that starts no flush, for a system where flushing in the
// background does not pay: the file's own Sync does all of it.
class NoFlusher final : public Flusher {
 public:
  void StartWriteBack(FileHandle /*handle*/) override {}
  bool StartFlush(FileHandle /*handle*/) override { return false; }
  bool Flushing(FileHandle /*handle*/) const override { return false; }
  bool FinishFlush(bool /*wait*/, ErrorNumber* error) override {
    *error = kNoError;
    return true;
  }
};

}  // namespace cfgconv

#endif  // CFGCONV_SYSTEM_FLUSHER_H_
