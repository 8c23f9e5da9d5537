#ifndef CFGCONV_LINUX_FLUSH_THREAD_H_
#define CFGCONV_LINUX_FLUSH_THREAD_H_

#include <pthread.h>

#include <atomic>

#include "system/flusher.h"

namespace cfgconv {

// The flusher of a POSIX system: each flush (fdatasync) runs on a thread of
// its own, made by StartFlush and joined by FinishFlush, with a small stack
// and every signal blocked, so that a break always reaches the main thread.
class FlushThread final : public Flusher {
 public:
  FlushThread() = default;
  FlushThread(const FlushThread&) = delete;
  FlushThread& operator=(const FlushThread&) = delete;
  // Waits for a flush that runs.
  ~FlushThread() override;

  void StartWriteBack(FileHandle handle) override;
  // False also once making a thread has failed: no more are tried.
  bool StartFlush(FileHandle handle) override;
  bool Flushing(FileHandle handle) const override {
    return running_ && fd_ == handle;
  }
  bool FinishFlush(bool wait, ErrorNumber* error) override;

 private:
  static constexpr int kStackSize = 64 * 1024;

  static void* Flush(void* self);

  bool running_ = false;
  bool unavailable_ = false;
  int fd_ = -1;
  pthread_t thread_{};
  // Set by the flush's thread: its errno (0 for success), then done_.
  int result_ = 0;
  std::atomic<bool> done_{false};
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_FLUSH_THREAD_H_
