#ifndef CFGCONV_TEXTFILE_FLUSH_THREAD_H_
#define CFGCONV_TEXTFILE_FLUSH_THREAD_H_

#include <pthread.h>
#include <semaphore.h>

namespace cfgconv {

// A thread that flushes a file to stable storage (fdatasync) while the
// program goes on writing it: one flush at a time, started by Start and
// collected by Finish, both from one thread. The thread is made at the first
// Start, with a small stack and every signal blocked, so that a break always
// reaches the main thread.
class FlushThread {
 public:
  FlushThread() = default;
  FlushThread(const FlushThread&) = delete;
  FlushThread& operator=(const FlushThread&) = delete;
  // Waits for a flush that runs, then ends the thread.
  ~FlushThread();

  // Starts flushing `fd`, which must stay open until Finish reports the
  // end. False when a flush runs, or when no thread could be made.
  bool Start(int fd);
  // True once the running flush has ended, with its errno (0 for success)
  // in `*error`; true with 0 when none runs. Without `wait`, false while it
  // still runs; with `wait`, waits for its end.
  bool Finish(bool wait, int* error);
  // Whether a flush of `fd` runs, from Start until Finish reports its end.
  bool Flushing(int fd) const { return running_ && fd_ == fd; }

 private:
  static constexpr int kStackSize = 64 * 1024;

  bool Launch();
  static void* Serve(void* self);

  bool launched_ = false;
  bool unavailable_ = false;  // making the thread failed; no more tries
  bool running_ = false;
  // Handed over through the semaphores, which order every access.
  int fd_ = -1;
  int result_ = 0;
  bool stop_ = false;
  pthread_t thread_{};
  sem_t asked_{};  // posted for each flush, and to stop
  sem_t done_{};   // posted when a flush has ended
};

}  // namespace cfgconv

#endif  // CFGCONV_TEXTFILE_FLUSH_THREAD_H_
