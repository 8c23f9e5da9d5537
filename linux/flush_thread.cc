#include "linux/flush_thread.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "linux/error.h"

namespace cfgconv {

// cppcheck-suppress uninitMemberVar
FlushThread::FlushThread() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  // A stack given by the caller is not mapped by the C library.
  if (pthread_attr_setstack(&attributes, stack_, sizeof stack_) == 0) {
    // The new thread starts with the mask of the thread that makes it.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    started_ = pthread_create(&thread_, &attributes, &Serve, this) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  pthread_attr_destroy(&attributes);
}

FlushThread::~FlushThread() {
  if (!started_) return;
  if (busy_) AwaitFlush();
  pthread_mutex_lock(&mutex_);
  request_ = Request::kEnd;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&mutex_);
  pthread_join(thread_, nullptr);
}

void FlushThread::StartWriteBack(FileHandle handle) {
  // Without a wait flag this neither waits nor takes a write-back error
  // away from the flush that follows; where it is not supported it fails
  // harmlessly.
  (void)sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool FlushThread::StartFlush(FileHandle handle) {
  if (busy_ || !started_) return false;
  pthread_mutex_lock(&mutex_);
  fd_ = handle;
  done_.store(false, std::memory_order_relaxed);
  request_ = Request::kFlush;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&mutex_);
  busy_ = true;
  return true;
}

bool FlushThread::FinishFlush(bool wait, ErrorNumber* error) {
  *error = kNoError;
  if (!busy_) return true;
  if (!wait && !done_.load(std::memory_order_acquire)) return false;
  AwaitFlush();
  busy_ = false;
  *error = ErrorNumberOfFlush(result_);
  return true;
}

void FlushThread::AwaitFlush() {
  pthread_mutex_lock(&mutex_);
  while (!done_.load(std::memory_order_acquire)) {
    pthread_cond_wait(&changed_, &mutex_);
  }
  pthread_mutex_unlock(&mutex_);
}

void* FlushThread::Serve(void* self) {
  FlushThread& flusher = *static_cast<FlushThread*>(self);
  pthread_mutex_lock(&flusher.mutex_);
  for (;;) {
    while (flusher.request_ == Request::kNone) {
      pthread_cond_wait(&flusher.changed_, &flusher.mutex_);
    }
    if (flusher.request_ == Request::kEnd) break;
    flusher.request_ = Request::kNone;
    const int fd = flusher.fd_;
    pthread_mutex_unlock(&flusher.mutex_);
    int result = 0;
    while (fdatasync(fd) != 0) {
      if (errno == EINTR) continue;
      result = errno;
      break;
    }
    pthread_mutex_lock(&flusher.mutex_);
    flusher.result_ = result;
    flusher.done_.store(true, std::memory_order_release);
    pthread_cond_broadcast(&flusher.changed_);
  }
  pthread_mutex_unlock(&flusher.mutex_);
  return nullptr;
}

}  // namespace cfgconv
