// How the owner of a worker thread and the worker wait for each other: how
// long each spins, and that it then sleeps. Told by the worker's counts of
// pauses and sleeps, never by the clock.
#include "linux/worker_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace cfgconv {
namespace {

// A job held until `released` is set.
struct HeldJob {
  std::atomic<bool> released{false};
  static int Run(void* self) {
    auto& job = *static_cast<HeldJob*>(self);
    while (!job.released.load(std::memory_order_acquire)) {
      std::this_thread::yield();
    }
    return 7;
  }
};

int Quick(void* /*context*/) { return 3; }

// Yields until `done` holds; the worker is sure to get there.
template <typename Done>
void YieldUntil(Done done) {
  while (!done()) std::this_thread::yield();
}

// Starts a job that is held until the owner sleeps in Finish, so that the
// owner must have slept, and returns what Finish returned.
int FinishAJobHeldUntilTheOwnerSleeps(WorkerThread& worker, bool spin_after) {
  HeldJob job;
  if (!worker.Start(&HeldJob::Run, &job, spin_after)) return -1;
  std::thread releaser([&] {
    YieldUntil([&] { return worker.owner_sleeps() >= 1; });
    job.released.store(true, std::memory_order_release);
  });
  const int result = worker.Finish();
  releaser.join();
  return result;
}

struct SpinCase {
  const char* title;
  std::uint32_t spins;
};

const SpinCase kSpinCases[] = {
    {"one CPU: never spins", 0},
    {"two CPUs: spins a bounded while", WorkerThread::kSpins},
};

// The owner waits for a job that takes long: it spins at most its bound,
// then sleeps until the job's end wakes it; with no spins, it sleeps at
// once.
TEST(WorkerThreadWaitTest, TheOwnerSpinsAtMostItsBoundThenSleeps) {
  for (const SpinCase& c : kSpinCases) {
    SCOPED_TRACE(c.title);
    WorkerThread worker(WorkerThread::Made::kNow, c.spins);
    ASSERT_TRUE(worker.started());
    EXPECT_EQ(FinishAJobHeldUntilTheOwnerSleeps(worker, /*spin_after=*/true),
              7);
    EXPECT_GE(worker.owner_sleeps(), 1u);
    if (c.spins == 0) {
      EXPECT_EQ(worker.pauses(), 0u);
    } else {
      EXPECT_LE(worker.pauses(), c.spins);
    }
  }
}

// After a job that asked for spinning, the worker looks out for the next
// one for at most its bound, then sleeps; with no spins, it sleeps at once.
// Either way the next job wakes it.
TEST(WorkerThreadWaitTest, TheWorkerSpinsAtMostItsBoundThenSleeps) {
  for (const SpinCase& c : kSpinCases) {
    SCOPED_TRACE(c.title);
    WorkerThread worker(WorkerThread::Made::kNow, c.spins);
    ASSERT_TRUE(worker.started());
    // With no job yet, it sleeps.
    YieldUntil([&] { return worker.worker_asleep(); });
    ASSERT_TRUE(worker.Start(&Quick, nullptr, /*spin_after=*/true));
    // Collected once done, so that the owner never waits: it stays awake,
    // and the worker spins its whole bound, and only the worker.
    YieldUntil([&] { return worker.Done(); });
    EXPECT_EQ(worker.Finish(), 3);
    YieldUntil([&] { return worker.worker_asleep(); });
    EXPECT_EQ(worker.pauses(), c.spins);
    ASSERT_TRUE(worker.Start(&Quick, nullptr, /*spin_after=*/false));
    EXPECT_EQ(worker.Finish(), 3);
  }
}

// A job that asks for no spinning costs no pause on either side, whatever
// the bound.
TEST(WorkerThreadWaitTest, AJobThatAsksForNoSpinningNeverSpins) {
  WorkerThread worker(WorkerThread::Made::kNow, WorkerThread::kSpins);
  EXPECT_EQ(FinishAJobHeldUntilTheOwnerSleeps(worker, /*spin_after=*/false), 7);
  YieldUntil([&] { return worker.worker_asleep(); });
  EXPECT_EQ(worker.pauses(), 0u);
}

// Many jobs in a row, each handed over and collected: every result comes
// back to its own Finish, with and without spinning.
TEST(WorkerThreadWaitTest, EveryJobIsRunOnceAndTold) {
  for (const SpinCase& c : kSpinCases) {
    SCOPED_TRACE(c.title);
    WorkerThread worker(WorkerThread::Made::kAtFirstJob, c.spins);
    int runs = 0;
    const WorkerThread::Job count = [](void* context) {
      return ++*static_cast<int*>(context);
    };
    for (int i = 1; i <= 2000; ++i) {
      ASSERT_TRUE(worker.Start(count, &runs, /*spin_after=*/i % 3 != 0));
      EXPECT_FALSE(worker.Start(count, &runs, true)) << "busy";
      ASSERT_EQ(worker.Finish(), i);
      EXPECT_TRUE(worker.Done());
    }
    EXPECT_EQ(worker.Finish(), 0) << "none started";
  }
}

// The CPUs a thread may run on are those of its affinity mask.
TEST(WorkerThreadWaitTest, CountsTheCpusOfTheAffinityMask) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  EXPECT_EQ(WorkerThread::CpusToRunOn(), CPU_COUNT(&mine));
  int first = 0;
  while (!CPU_ISSET(first, &mine)) ++first;
  int pinned = -1;
  std::thread one([&] {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(first, &only);
    if (pthread_setaffinity_np(pthread_self(), sizeof only, &only) == 0) {
      pinned = WorkerThread::CpusToRunOn();
    }
  });
  one.join();
  EXPECT_EQ(pinned, 1);
}

}  // namespace
}  // namespace cfgconv
