#include "linux/background_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "linux/error.h"

namespace cfgconv {

void BackgroundThread::StartWriteBack(FileHandle handle) {
  // Without a wait flag this neither waits nor takes a write-back error
  // away from the flush that follows; where it is not supported it fails
  // harmlessly.
  (void)sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool BackgroundThread::StartFlush(FileHandle handle) {
  if (worker_.busy()) return false;
  job_ = Job{};
  job_.kind = Kind::kFlush;
  job_.handle = handle;
  return worker_.Start(&Run, &job_, /*spin_after=*/false);
}

bool BackgroundThread::FinishFlush(bool wait, ErrorNumber* error) {
  *error = kNoError;
  if (!worker_.busy() || job_.kind != Kind::kFlush) return true;
  if (!wait && !worker_.Done()) return false;
  worker_.Finish();
  *error = ErrorNumberOfFlush(job_.flush_errno);
  return true;
}

bool BackgroundThread::StartWrite(FileServices& files, FileHandle handle,
                                  const unsigned char* bytes,
                                  std::size_t count) {
  if (worker_.busy()) return false;
  job_ = Job{};
  job_.kind = Kind::kWrite;
  job_.handle = handle;
  job_.files = &files;
  job_.bytes = bytes;
  job_.count = count;
  // The next block is most often full before long.
  return worker_.Start(&Run, &job_, /*spin_after=*/true);
}

ErrorNumber BackgroundThread::FinishWrite(std::size_t* stored) {
  *stored = 0;
  if (!Writing()) return kNoError;
  worker_.Finish();
  *stored = job_.stored;
  return job_.error;
}

int BackgroundThread::Run(void* job) {
  Job& run = *static_cast<Job*>(job);
  if (run.kind == Kind::kWrite) {
    run.error = run.files->Write(run.handle, run.bytes, run.count, &run.stored);
    return 0;
  }
  while (fdatasync(run.handle) != 0) {
    if (errno != EINTR) {
      run.flush_errno = errno;
      break;
    }
  }
  return 0;
}

}  // namespace cfgconv
