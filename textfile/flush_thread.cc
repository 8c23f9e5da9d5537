/*
 * Runs fdatasync on a helper thread and passes work back and forth through two semaphores. Start
 * stores the descriptor and posts asked_; Serve flushes, stores the result and posts done_, which
 * Finish waits for or polls.
 */
#include "textfile/flush_thread.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace cfgconv {

FlushThread::~FlushThread() {
  if (!launched_) return;
  int ignored = 0;
  // Collects a running flush first, or Serve could see stop_ before beginning that flush and skip
  // it.
  Finish(true, &ignored);
  stop_ = true;
  sem_post(&asked_);
  // Serve still uses the semaphores until it returns, so they are destroyed after the join.
  pthread_join(thread_, nullptr);
  sem_destroy(&asked_);
  sem_destroy(&done_);
}

bool FlushThread::Start(int fd) {
  if (running_ || unavailable_) return false;
  if (!launched_ && !Launch()) {
    unavailable_ = true;
    return false;
  }
  fd_ = fd;
  running_ = true;
  // Posted last, as Serve may read fd_ at once.
  sem_post(&asked_);
  return true;
}

bool FlushThread::Finish(bool wait, int* error) {
  *error = 0;
  if (!running_) return true;
  while ((wait ? sem_wait(&done_) : sem_trywait(&done_)) != 0) {
    if (errno == EAGAIN) return false;  // still running
    // EINTR: a signal came; ask again.
  }
  running_ = false;
  *error = result_;
  return true;
}

bool FlushThread::Launch() {
  if (sem_init(&asked_, 0, 0) != 0) return false;
  if (sem_init(&done_, 0, 0) != 0) {
    sem_destroy(&asked_);
    return false;
  }
  pthread_attr_t attributes;
  int made = pthread_attr_init(&attributes);
  if (made == 0) {
    pthread_attr_setstacksize(&attributes, kStackSize);
    // The new thread starts with the mask of the thread that makes it.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    made = pthread_create(&thread_, &attributes, &Serve, this);
    // Restored whether or not the thread was made, so the caller's signals are blocked only
    // briefly.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
  }
  if (made != 0) {
    sem_destroy(&asked_);
    sem_destroy(&done_);
    return false;
  }
  launched_ = true;
  return true;
}

void* FlushThread::Serve(void* self) {
  FlushThread& flusher = *static_cast<FlushThread*>(self);
  for (;;) {
    // An interrupted wait is no request, so it is repeated.
    while (sem_wait(&flusher.asked_) != 0) {
    }
    if (flusher.stop_) return nullptr;
    int result = 0;
    while (fdatasync(flusher.fd_) != 0) {
      if (errno == EINTR) continue;
      result = errno;
      break;
    }
    flusher.result_ = result;
    sem_post(&flusher.done_);
  }
}

}  // namespace cfgconv
