#include "linux/worker_thread.h"

#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace cfgconv {
namespace {

// Tells the processor that this thread spins, so that it spends less on it.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// The futex calls on a word of this process's own. A wait returns at once
// where the word no longer holds `seen`, and may return early: the caller
// looks again.
std::uint32_t* FutexWord(const std::atomic<std::uint32_t>& word) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return reinterpret_cast<std::uint32_t*>(
      const_cast<std::atomic<std::uint32_t>*>(&word));
}

void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_PRIVATE, seen, nullptr,
          nullptr, 0);
}

void FutexWake(const std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
          0);
}

// The leak checker of a sanitized build reads all of the program's memory
// at its exit, a guard page too: there the page is left open. g++ tells of
// AddressSanitizer by a macro; clang before 16 only through __has_feature.
#if defined(__has_feature)
#define CFGCONV_HAS_FEATURE(name) __has_feature(name)
#else
#define CFGCONV_HAS_FEATURE(name) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || CFGCONV_HAS_FEATURE(address_sanitizer) || \
    CFGCONV_HAS_FEATURE(leak_sanitizer)
constexpr bool kGuardStacks = false;
#else
constexpr bool kGuardStacks = true;
#endif

}  // namespace

// cppcheck-suppress uninitMemberVar
WorkerThread::WorkerThread(Made made, std::uint32_t spins) : spins_(spins) {
  guarded_ = kGuardStacks && mprotect(guard_, sizeof guard_, PROT_NONE) == 0;
  if (made == Made::kNow) Make();
}

int WorkerThread::CpusToRunOn() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
    // A mask larger than the set this was built with: a large machine.
    return errno == EINVAL ? CPU_SETSIZE : 1;
  }
  return CPU_COUNT(&cpus);
}

void WorkerThread::Make() {
  made_once_ = true;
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

WorkerThread::~WorkerThread() {
  if (started_) {
    Finish();
    Publish(asked_, asked_jobs_ | kEnd, worker_asleep_);
    pthread_join(thread_, nullptr);
  }
  // The page goes back to whoever has the memory next.
  if (guarded_) mprotect(guard_, sizeof guard_, PROT_READ | PROT_WRITE);
}

bool WorkerThread::Start(Job job, void* context, bool spin_after) {
  if (!made_once_) Make();
  if (busy_ || !started_) return false;
  job_ = job;
  context_ = context;
  spin_after_ = spin_after;
  asked_jobs_ = (asked_jobs_ + 1) & ~kEnd;
  Publish(asked_, asked_jobs_, worker_asleep_);
  busy_ = true;
  spin_ = spin_after;
  return true;
}

int WorkerThread::Finish() {
  if (!busy_) return 0;
  // Each job ends once: done_ holds the number of the job before, or this
  // one's.
  const std::uint32_t before = (asked_jobs_ - 1) & ~kEnd;
  AwaitChange(done_, before, spin_ ? spins_ : 0, owner_asleep_, worker_asleep_,
              owner_sleeps_);
  busy_ = false;
  return result_;
}

std::uint32_t WorkerThread::AwaitChange(
    const std::atomic<std::uint32_t>& word, std::uint32_t seen,
    std::uint32_t spins, std::atomic<std::uint32_t>& asleep,
    const std::atomic<std::uint32_t>& other_asleep,
    std::atomic<std::uint32_t>& sleeps) {
  std::uint32_t value = word.load(std::memory_order_acquire);
  std::uint32_t paused = 0;
  while (value == seen && paused < spins &&
         other_asleep.load(std::memory_order_relaxed) == 0) {
    Pause();
    ++paused;
    value = word.load(std::memory_order_acquire);
  }
  if (paused != 0) pauses_.fetch_add(paused, std::memory_order_relaxed);
  if (value != seen) return value;
  // Told asleep before the last look, so that a Publish after that look
  // sees it and wakes this side.
  asleep.store(1, std::memory_order_seq_cst);
  while ((value = word.load(std::memory_order_seq_cst)) == seen) {
    sleeps.fetch_add(1, std::memory_order_release);
    FutexWait(word, seen);
  }
  asleep.store(0, std::memory_order_relaxed);
  return value;
}

void WorkerThread::Publish(std::atomic<std::uint32_t>& word,
                           std::uint32_t value,
                           const std::atomic<std::uint32_t>& asleep) {
  word.store(value, std::memory_order_seq_cst);
  if (asleep.load(std::memory_order_seq_cst) != 0) FutexWake(word);
}

void* WorkerThread::Serve(void* self) {
  WorkerThread& worker = *static_cast<WorkerThread*>(self);
  std::uint32_t seen = 0;
  bool spin = false;
  for (;;) {
    seen = worker.AwaitChange(worker.asked_, seen, spin ? worker.spins_ : 0,
                              worker.worker_asleep_, worker.owner_asleep_,
                              worker.worker_sleeps_);
    if ((seen & kEnd) != 0) break;
    spin = worker.spin_after_;
    worker.result_ = worker.job_(worker.context_);
    Publish(worker.done_, seen, worker.owner_asleep_);
  }
  return nullptr;
}

}  // namespace cfgconv
