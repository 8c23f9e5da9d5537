#ifndef CFGCONV_LINUX_WORKER_THREAD_H_
#define CFGCONV_LINUX_WORKER_THREAD_H_

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace cfgconv {

// One thread, made when this is made or at its first job, and ended when
// this goes, that runs one job at a time for the thread that owns this. It
// runs on a stack of this object's own and with every signal blocked, so
// that making it maps nothing and a break always reaches the main thread.
// All calls come from one thread.
//
// Each side sleeps on a futex while it waits for the other. Where jobs
// follow each other closely, a sleep and a wake-up cost more than a short
// write; so, given spins, each side first spins for a bounded while, and
// only while the other side is awake, able to answer soon. Spinning pays
// only where the two threads run on CPUs of their own: the owner gives no
// spins where it may run on one CPU alone.
class WorkerThread {
 public:
  // Runs on the worker; returns a result for Finish.
  using Job = int (*)(void* context);

  enum class Made {
    kNow,
    // At the first Start, so that one who never needs the thread does not
    // pay for making and ending it. Making a thread takes the C library a
    // few hundred bytes of its heap: made late, the thread is to find them
    // in a heap that was set up earlier, so that nothing is asked of the
    // system then.
    kAtFirstJob,
  };

  // The pauses each side spins at most before it sleeps, where the job
  // asked for spinning and two CPUs are there to run on: a tenth of a
  // millisecond to one, more than converting a 64 KiB block takes, so
  // that the writer is still awake when the next block is full. A tenth of
  // this bound made a run take 1.4 times as long.
  static constexpr std::uint32_t kSpins = 20000;

  // `spins`: the most pauses a wait spins before it sleeps; 0 where the
  // two threads may have to share one CPU.
  explicit WorkerThread(Made made = Made::kNow, std::uint32_t spins = kSpins);
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Waits for a job that runs, then ends the thread.
  ~WorkerThread();

  // How many CPUs this thread may run on (its affinity mask); 1 where that
  // cannot be told.
  static int CpusToRunOn();

  // Whether the thread was made: false before, and when it could not be.
  bool started() const { return started_; }
  // From Start until Finish.
  bool busy() const { return busy_; }
  // Starts job(context) and returns without waiting, making the thread
  // first where it is made at its first job; false, starting nothing, when
  // the thread is busy or could not be made. With `spin_after`, the worker
  // looks out for the next job for a while before it sleeps, and Finish
  // spins before it sleeps too.
  bool Start(Job job, void* context, bool spin_after);
  // Whether the job that was started has ended; never waits.
  bool Done() const {
    return done_.load(std::memory_order_acquire) == asked_jobs_;
  }
  // Waits for the job that was started to end and returns its result; 0
  // when none was.
  int Finish();

  // What the waits cost so far, for tests: the pauses both sides spun, and
  // how often each went to sleep.
  std::uint64_t pauses() const {
    return pauses_.load(std::memory_order_relaxed);
  }
  std::uint32_t owner_sleeps() const {
    return owner_sleeps_.load(std::memory_order_acquire);
  }
  std::uint32_t worker_sleeps() const {
    return worker_sleeps_.load(std::memory_order_acquire);
  }
  // Whether the worker sleeps, or is about to; after a Finish, only once it
  // has gone to sleep after that job.
  bool worker_asleep() const {
    return worker_asleep_.load(std::memory_order_acquire) != 0;
  }

 private:
  static constexpr std::size_t kStackSize = 64 * 1024;
  static constexpr std::size_t kGuardSize = 4096;
  // In asked_: the thread is to end.
  static constexpr std::uint32_t kEnd = 1u << 31;

  // Makes the thread; started_ tells whether it runs.
  void Make();
  static void* Serve(void* self);
  // Waits until `word` no longer holds `seen`: first spins, at most
  // `spins` pauses and only while `other_asleep` is clear, then sleeps,
  // telling so in `asleep` and counting the sleep in `sleeps`. Returns
  // what `word` holds then.
  std::uint32_t AwaitChange(const std::atomic<std::uint32_t>& word,
                            std::uint32_t seen, std::uint32_t spins,
                            std::atomic<std::uint32_t>& asleep,
                            const std::atomic<std::uint32_t>& other_asleep,
                            std::atomic<std::uint32_t>& sleeps);
  // Stores `value` in `word` and wakes the side asleep on it, if any.
  static void Publish(std::atomic<std::uint32_t>& word, std::uint32_t value,
                      const std::atomic<std::uint32_t>& asleep);

  bool started_ = false;    // the thread runs
  bool made_once_ = false;  // Make was called: it is never tried again
  bool busy_ = false;       // a job was started and its end not yet told
  bool spin_ = false;       // the job started last asked for spinning
  const std::uint32_t spins_;
  std::uint32_t asked_jobs_ = 0;  // the owner's count of jobs started
  pthread_t thread_{};
  // Set before asked_ changes, read by the worker after it saw the change.
  Job job_ = nullptr;
  void* context_ = nullptr;
  bool spin_after_ = false;
  // The futex words: the jobs asked for, with kEnd once the thread is to
  // end, and the jobs done; the result is set before done_ changes.
  std::atomic<std::uint32_t> asked_{0};
  std::atomic<std::uint32_t> done_{0};
  int result_ = 0;
  // Whether each side sleeps, or is about to, on its futex word.
  std::atomic<std::uint32_t> owner_asleep_{0};
  std::atomic<std::uint32_t> worker_asleep_{0};
  std::atomic<std::uint64_t> pauses_{0};
  std::atomic<std::uint32_t> owner_sleeps_{0};
  std::atomic<std::uint32_t> worker_sleeps_{0};
  bool guarded_ = false;  // the guard page is protected
  // The stack, below it a guard page that no access may reach, so that a
  // stack run short ends the program instead of overwriting what lies
  // below. Protected once this is made: before the first file is opened.
  alignas(kGuardSize) unsigned char guard_[kGuardSize];
  unsigned char stack_[kStackSize];
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_WORKER_THREAD_H_
