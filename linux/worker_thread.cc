#include "linux/worker_thread.h"

#include <signal.h>
#include <sys/mman.h>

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
WorkerThread::WorkerThread(Made made) {
  guarded_ = kGuardStacks && mprotect(guard_, sizeof guard_, PROT_NONE) == 0;
  if (made == Made::kNow) Make();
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
    if (busy_) AwaitDone();
    pthread_mutex_lock(&mutex_);
    request_ = Request::kEnd;
    asked_.store(true, std::memory_order_release);
    pthread_cond_broadcast(&changed_);
    pthread_mutex_unlock(&mutex_);
    pthread_join(thread_, nullptr);
  }
  // The page goes back to whoever has the memory next.
  if (guarded_) mprotect(guard_, sizeof guard_, PROT_READ | PROT_WRITE);
}

bool WorkerThread::Start(Job job, void* context, bool spin_after) {
  if (!made_once_) Make();
  if (busy_ || !started_) return false;
  pthread_mutex_lock(&mutex_);
  job_ = job;
  context_ = context;
  spin_after_.store(spin_after, std::memory_order_relaxed);
  done_.store(false, std::memory_order_relaxed);
  request_ = Request::kRun;
  asked_.store(true, std::memory_order_release);
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&mutex_);
  busy_ = true;
  spin_ = spin_after;
  return true;
}

int WorkerThread::Finish() {
  if (!busy_) return 0;
  if (spin_) SpinFor(done_);
  AwaitDone();
  busy_ = false;
  return result_;
}

void WorkerThread::SpinFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < kSpins && !flag.load(std::memory_order_acquire); ++i) {
    Pause();
  }
}

void WorkerThread::AwaitDone() {
  pthread_mutex_lock(&mutex_);
  while (!done_.load(std::memory_order_acquire)) {
    pthread_cond_wait(&changed_, &mutex_);
  }
  pthread_mutex_unlock(&mutex_);
}

void* WorkerThread::Serve(void* self) {
  WorkerThread& worker = *static_cast<WorkerThread*>(self);
  pthread_mutex_lock(&worker.mutex_);
  for (;;) {
    while (worker.request_ == Request::kNone) {
      pthread_cond_wait(&worker.changed_, &worker.mutex_);
    }
    if (worker.request_ == Request::kEnd) break;
    worker.request_ = Request::kNone;
    worker.asked_.store(false, std::memory_order_relaxed);
    const Job job = worker.job_;
    void* const context = worker.context_;
    const bool spin_after = worker.spin_after_.load(std::memory_order_relaxed);
    pthread_mutex_unlock(&worker.mutex_);
    const int result = job(context);
    pthread_mutex_lock(&worker.mutex_);
    worker.result_ = result;
    worker.done_.store(true, std::memory_order_release);
    pthread_cond_broadcast(&worker.changed_);
    if (spin_after) {
      pthread_mutex_unlock(&worker.mutex_);
      SpinFor(worker.asked_);
      pthread_mutex_lock(&worker.mutex_);
    }
  }
  pthread_mutex_unlock(&worker.mutex_);
  return nullptr;
}

}  // namespace cfgconv
