#include "linux/flush_thread.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "linux/error.h"

namespace cfgconv {

FlushThread::~FlushThread() {
  if (running_) pthread_join(thread_, nullptr);
}

void FlushThread::StartWriteBack(FileHandle handle) {
  // Without a wait flag this neither waits nor takes a write-back error
  // away from the flush that follows; where it is not supported it fails
  // harmlessly.
  (void)sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool FlushThread::StartFlush(FileHandle handle) {
  if (running_ || unavailable_) return false;
  fd_ = handle;
  done_.store(false, std::memory_order_relaxed);
  pthread_attr_t attributes;
  int made = pthread_attr_init(&attributes);
  if (made == 0) {
    pthread_attr_setstacksize(&attributes, kStackSize);
    // The new thread starts with the mask of the thread that makes it.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    made = pthread_create(&thread_, &attributes, &Flush, this);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
  }
  if (made != 0) {
    unavailable_ = true;
    return false;
  }
  running_ = true;
  return true;
}

bool FlushThread::FinishFlush(bool wait, ErrorNumber* error) {
  *error = kNoError;
  if (!running_) return true;
  if (!wait && !done_.load(std::memory_order_acquire)) return false;
  pthread_join(thread_, nullptr);
  running_ = false;
  *error = ErrorNumberOfFlush(result_);
  return true;
}

void* FlushThread::Flush(void* self) {
  FlushThread& flusher = *static_cast<FlushThread*>(self);
  int result = 0;
  while (fdatasync(flusher.fd_) != 0) {
    if (errno == EINTR) continue;
    result = errno;
    break;
  }
  flusher.result_ = result;
  flusher.done_.store(true, std::memory_order_release);
  return nullptr;
}

}  // namespace cfgconv
