#ifndef CFGCONV_LINUX_WORKER_THREAD_H_
#define CFGCONV_LINUX_WORKER_THREAD_H_

#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace cfgconv {

// One thread, made when this is made or at its first job, and ended when
// this goes, that runs one job at a time for the thread that owns this. It
// runs on a stack of this object's own and with every signal blocked, so
// that making it maps nothing and a break always reaches the main thread.
// All calls come from one thread.
//
// Handing jobs over through the system's sleep and wake-up costs more than
// a short write; so where jobs follow each other closely, each side first
// waits for the other by spinning, for a bounded while (kSpins pauses,
// about a tenth to one millisecond), and only then sleeps.
class WorkerThread {
 public:
  // Runs on the worker; returns a result for Finish.
  using Job = int (*)(void* context);

  enum class Made {
    kNow,
    // At the first Start, so that one who never needs the thread does not
    // pay for making and ending it. Making a thread takes the C library a
    // few hundred bytes of its heap: made late, the thread is to find them
    // in a heap that a thread made earlier has set up, so that nothing is
    // asked of the system then.
    kAtFirstJob,
  };

  explicit WorkerThread(Made made = Made::kNow);
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Waits for a job that runs, then ends the thread.
  ~WorkerThread();

  // Whether the thread was made: false before, and when it could not be.
  bool started() const { return started_; }
  // From Start until Finish.
  bool busy() const { return busy_; }
  // Starts job(context) and returns without waiting, making the thread
  // first where it is made at its first job; false, starting nothing, when
  // the thread is busy or could not be made. With `spin_after`,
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
  static constexpr std::size_t kGuardSize = 4096;
  static constexpr int kSpins = 20000;
  enum class Request { kNone, kRun, kEnd };

  // Makes the thread; started_ tells whether it runs.
  void Make();
  static void* Serve(void* self);
  // Spins until `flag` is set or the bound is reached.
  static void SpinFor(const std::atomic<bool>& flag);
  void AwaitDone();

  bool started_ = false;    // the thread runs
  bool made_once_ = false;  // Make was called: it is never tried again
  bool busy_ = false;       // a job was started and its end not yet told
  bool spin_ = false;       // the job started last asked for spinning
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
  bool guarded_ = false;  // the guard page is protected
  // The stack, below it a guard page that no access may reach, so that a
  // stack run short ends the program instead of overwriting what lies
  // below. Protected once this is made: before the first file is opened.
  alignas(kGuardSize) unsigned char guard_[kGuardSize];
  unsigned char stack_[kStackSize];
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_WORKER_THREAD_H_
