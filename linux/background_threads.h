#ifndef CFGCONV_LINUX_BACKGROUND_THREADS_H_
#define CFGCONV_LINUX_BACKGROUND_THREADS_H_

#include <cstddef>

#include "linux/worker_thread.h"
#include "system/background_writer.h"
#include "system/flusher.h"

namespace cfgconv {

// The background writer and the flusher of Linux, each on a worker thread
// of its own, so that a write never waits for a flush that keeps a disk
// busy for milliseconds. Make this before the first file is opened. Each
// thread is made at its first job: the writer's when the first full block
// goes out, the flusher's when the first flush starts, a MiB into the file,
// so that a file of one block pays for neither. Making a thread takes the C
// library a few hundred bytes of its heap; the heap is set up here, and
// where it holds no free room for them, the threads are made at once, so
// that nothing is asked of the system during the run.
//
// Where this may run on one CPU alone, writing in the background gains
// nothing but the cost of handing each block over: there no write is
// started, and no wait spins. A flush still runs in the background, as it
// spends its time waiting for the disk.
class BackgroundThreads final : public Flusher, public BackgroundWriter {
 public:
  // `cpus`: how many CPUs the program may run on.
  explicit BackgroundThreads(int cpus = WorkerThread::CpusToRunOn());
  // With writes in the background or none, and both threads made as told;
  // the writer's never where no write goes in the background.
  BackgroundThreads(bool write_behind, WorkerThread::Made made);

  void StartWriteBack(FileHandle handle) override;
  // False also when the thread could not be made.
  bool StartFlush(FileHandle handle) override;
  bool Flushing(FileHandle handle) const override {
    return flush_thread_.busy() && flush_handle_ == handle;
  }
  bool FinishFlush(bool wait, ErrorNumber* error) override;

  // False also when the thread could not be made, and on one CPU.
  bool StartWrite(FileServices& files, FileHandle handle,
                  const unsigned char* bytes, std::size_t count) override;
  ErrorNumber FinishWrite(std::size_t* stored) override;

 private:
  struct Write {
    FileServices* files = nullptr;
    FileHandle handle = -1;
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    std::size_t stored = 0;
    ErrorNumber error = kNoError;
  };
  // Each runs its job, a Write or the handle to flush, and returns the
  // result: the flush's errno.
  static int RunWrite(void* write);
  static int RunFlush(void* handle);

  bool write_behind_;  // two CPUs or more to run on
  Write write_;
  WorkerThread write_thread_;
  FileHandle flush_handle_ = -1;
  WorkerThread flush_thread_;  // made after write_thread_
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_BACKGROUND_THREADS_H_
