#ifndef CFGCONV_LINUX_FLUSH_THREAD_H_
#define CFGCONV_LINUX_FLUSH_THREAD_H_

#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "system/flusher.h"

namespace cfgconv {

// The flusher of Linux: one thread, made when this is made and ended when
// it goes, runs each flush (fdatasync) in turn. It runs on a stack of this
// object's own and with every signal blocked, so that a run maps and
// allocates nothing once it has begun, and a break always reaches the main
// thread. Make it before the first file is opened.
class FlushThread final : public Flusher {
 public:
  FlushThread();
  FlushThread(const FlushThread&) = delete;
  FlushThread& operator=(const FlushThread&) = delete;
  // Waits for a flush that runs, then ends the thread.
  ~FlushThread() override;

  void StartWriteBack(FileHandle handle) override;
  // False also when the thread could not be made.
  bool StartFlush(FileHandle handle) override;
  bool Flushing(FileHandle handle) const override {
    return busy_ && fd_ == handle;
  }
  bool FinishFlush(bool wait, ErrorNumber* error) override;

 private:
  static constexpr std::size_t kStackSize = 64 * 1024;
  enum class Request { kNone, kFlush, kEnd };

  static void* Serve(void* self);
  // Waits until the flush that was started has ended.
  void AwaitFlush();

  bool started_ = false;  // the thread runs
  bool busy_ = false;     // a flush was started and its end not yet told
  int fd_ = -1;
  pthread_t thread_{};
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  // Under mutex_: what the thread is asked to do next.
  Request request_ = Request::kNone;
  // Set by the thread: the flush's errno (0 for success), then done_.
  int result_ = 0;
  std::atomic<bool> done_{false};
  alignas(64) unsigned char stack_[kStackSize];
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_FLUSH_THREAD_H_
