#ifndef CFGCONV_LINUX_WORKER_THREAD_H_
#define CFGCONV_LINUX_WORKER_THREAD_H_

#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace cfgconv {

// One thread, made when this is made and ended when it goes, that runs one
// job at a time for the thread that made it. It runs on a stack of this
// object's own and with every signal blocked, so that a run maps and
// allocates nothing once it has begun, and a break always reaches the main
// thread. All calls come from the thread that made it.
//
// Handing jobs over through the system's sleep and wake-up costs more than
// a short write; so where jobs follow each other closely, each side first
// waits for the other by spinning, for a bounded while (kSpins pauses,
// about a tenth to one millisecond), and only then sleeps.
class WorkerThread {
 public:
  // Runs on the worker; returns a result for Finish.
  using Job = int (*)(void* context);

  WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Waits for a job that runs, then ends the thread.
  ~WorkerThread();

  // False when the thread could not be made: then no job ever runs.
  bool started() const { return started_; }
  // From Start until Finish.
  bool busy() const { return busy_; }
  // Starts job(context) and returns without waiting; false, starting
  // nothing, when the thread is busy or was never made. With `spin_after`,
  // the worker looks out for the next job for a while before it sleeps, and
  // Finish spins before it sleeps too.
  bool Start(Job job, void* context, bool spin_after);
  // Whether the job that was started has ended; never waits.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Waits for the job that was started to end and returns its result; 0
  // when none was.
  int Finish();

 private:
  static constexpr std::size_t kStackSize = 64 * 1024;
  static constexpr int kSpins = 20000;
  enum class Request { kNone, kRun, kEnd };

  static void* Serve(void* self);
  // Spins until `flag` is set or the bound is reached.
  static void SpinFor(const std::atomic<bool>& flag);
  void AwaitDone();

  bool started_ = false;  // the thread runs
  bool busy_ = false;     // a job was started and its end not yet told
  bool spin_ = false;     // the job started last asked for spinning
  pthread_t thread_{};
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  // Under mutex_: what the thread is asked to do next, and the job.
  Request request_ = Request::kNone;
  Job job_ = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> asked_{false};  // request_ has changed
  std::atomic<bool> spin_after_{false};
  // Set by the thread: the job's result, then done_.
  int result_ = 0;
  std::atomic<bool> done_{false};
  alignas(64) unsigned char stack_[kStackSize];
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_WORKER_THREAD_H_
