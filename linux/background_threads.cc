#include "linux/background_threads.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "linux/error.h"

namespace cfgconv {

void BackgroundThreads::StartWriteBack(FileHandle handle) {
  // Without a wait flag this neither waits nor takes a write-back error
  // away from the flush that follows; where it is not supported it fails
  // harmlessly.
  (void)sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

namespace {

// Whether the C library can now make both threads from its heap's free room.
bool HeapHasRoomForThreads() {
#if defined(__GLIBC__)
  // The free room at the top of the heap, from which the C library takes
  // what a thread needs without asking the system. It has none where it was
  // told to map its allocations (MALLOC_MMAP_THRESHOLD_=0) or could not grow
  // its heap (a tight limit on data).
  constexpr std::size_t kRoomForThreads = std::size_t{2} * 4096;
#if __GLIBC_PREREQ(2, 33)
  return mallinfo2().keepcost >= kRoomForThreads;
#else
  // Older C libraries report it as an int, which a huge top wraps below
  // zero: that reads as no room, and the thread is made at once.
  const int keepcost = mallinfo().keepcost;
  return keepcost >= 0 && static_cast<std::size_t>(keepcost) >= kRoomForThreads;
#endif
#else
  return false;
#endif
}

// Has the C library set its heap up, as its first allocation does, and
// tells how the threads are to be made: later only where the heap then has
// room for them.
WorkerThread::Made SetUpHeapForThreads() {
  // Volatile, so that the pair is not left out as doing nothing.
  void* volatile first = std::malloc(1);
  std::free(first);
  return HeapHasRoomForThreads() ? WorkerThread::Made::kAtFirstJob
                                 : WorkerThread::Made::kNow;
}

}  // namespace

BackgroundThreads::BackgroundThreads(int cpus)
    : BackgroundThreads(cpus >= 2, SetUpHeapForThreads()) {}

BackgroundThreads::BackgroundThreads(bool write_behind, WorkerThread::Made made)
    : write_behind_(write_behind),
      // Where no write goes in the background, that thread is never made.
      write_thread_(write_behind ? made : WorkerThread::Made::kAtFirstJob,
                    write_behind ? WorkerThread::kSpins : 0),
      flush_thread_(made, /*spins=*/0) {}

bool BackgroundThreads::StartFlush(FileHandle handle) {
  if (flush_thread_.busy()) return false;
  flush_handle_ = handle;
  return flush_thread_.Start(&RunFlush, &flush_handle_, /*spin_after=*/false);
}

bool BackgroundThreads::FinishFlush(bool wait, ErrorNumber* error) {
  *error = kNoError;
  if (!flush_thread_.busy()) return true;
  if (!wait && !flush_thread_.Done()) return false;
  *error = ErrorNumberOfFlush(flush_thread_.Finish());
  return true;
}

bool BackgroundThreads::StartWrite(FileServices& files, FileHandle handle,
                                   const unsigned char* bytes,
                                   std::size_t count) {
  if (!write_behind_ || write_thread_.busy()) return false;
  write_ =
      Write{.files = &files, .handle = handle, .bytes = bytes, .count = count};
  // The next block is most often full before long.
  return write_thread_.Start(&RunWrite, &write_, /*spin_after=*/true);
}

ErrorNumber BackgroundThreads::FinishWrite(std::size_t* stored) {
  *stored = 0;
  if (!write_thread_.busy()) return kNoError;
  write_thread_.Finish();
  *stored = write_.stored;
  return write_.error;
}

int BackgroundThreads::RunWrite(void* write) {
  Write& run = *static_cast<Write*>(write);
  run.error = run.files->Write(run.handle, run.bytes, run.count, &run.stored);
  return 0;
}

int BackgroundThreads::RunFlush(void* handle) {
  const FileHandle file = *static_cast<const FileHandle*>(handle);
  while (fdatasync(file) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace cfgconv
