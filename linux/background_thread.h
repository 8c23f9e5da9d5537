#ifndef CFGCONV_LINUX_BACKGROUND_THREAD_H_
#define CFGCONV_LINUX_BACKGROUND_THREAD_H_

#include <cstddef>

#include "linux/worker_thread.h"
#include "system/background_writer.h"
#include "system/flusher.h"

namespace cfgconv {

// The flusher and the background writer of Linux, on one worker thread of
// their own: one job at a time, a flush (fdatasync) or a write, so that
// either is refused while the other runs. Make it before the first file is
// opened.
class BackgroundThread final : public Flusher, public BackgroundWriter {
 public:
  void StartWriteBack(FileHandle handle) override;
  // False also when the thread could not be made.
  bool StartFlush(FileHandle handle) override;
  bool Flushing(FileHandle handle) const override {
    return worker_.busy() && job_.kind == Kind::kFlush && job_.handle == handle;
  }
  bool FinishFlush(bool wait, ErrorNumber* error) override;

  // False also when the thread could not be made.
  bool StartWrite(FileServices& files, FileHandle handle,
                  const unsigned char* bytes, std::size_t count) override;
  ErrorNumber FinishWrite(std::size_t* stored) override;

 private:
  enum class Kind { kFlush, kWrite };
  struct Job {
    Kind kind = Kind::kFlush;
    FileHandle handle = -1;
    FileServices* files = nullptr;  // a write's
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    std::size_t stored = 0;
    ErrorNumber error = kNoError;  // a write's
    int flush_errno = 0;           // a flush's
  };
  // Runs `job`, a Job, and keeps its result there.
  static int Run(void* job);
  bool Writing() const { return worker_.busy() && job_.kind == Kind::kWrite; }

  Job job_;
  WorkerThread worker_;
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_BACKGROUND_THREAD_H_
