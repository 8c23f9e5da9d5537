// A whole conversion on real files allocates nothing on the heap. Every
// operator new of this test program is counted while a run is watched, and
// the real program's calls that map or grow memory are recorded.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "convert/conversion_run.h"
#include "linux/background_threads.h"
#include "linux/file_services.h"
#include "linux/worker_thread.h"
#include "system/batching_file_services.h"
#include "tests/support/program_run.h"
#include "tests/support/quiet_process_services.h"
#include "tests/support/temp_dir.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<long> allocations{0};

void* Allocate(std::size_t size) {
  if (watching.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (watching.load(std::memory_order_relaxed)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
  const auto align = static_cast<std::size_t>(alignment);
  if (void* memory =
          std::aligned_alloc(align, (size + align - 1) / align * align)) {
    return memory;
  }
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}

namespace cfgconv {
namespace {

TEST(NoHeapTest, CountingSeesAnAllocation) {
  allocations = 0;
  watching = true;
  auto* probe = new std::string(100, 'x');
  watching = false;
  delete probe;
  EXPECT_GE(allocations.load(), 1);
}

TEST(NoHeapTest, AWholeConversionAllocatesNothing) {
  const ScopedTempDir temp("heap");
  const std::filesystem::path& dir = temp.path();
  ASSERT_FALSE(dir.empty());
  std::string config;
  for (int i = 0; i < 20000; ++i) {
    config += std::to_string(i) + "=v\r\nOpt" + std::to_string(i) +
              "=x\r\n[S]\r\n" + std::string(300, 'L') + "=long\r\n";
  }
  std::ofstream(dir / "heap.CFG", std::ios::binary) << config;
  const std::string base = (dir / "heap").string();

  LinuxFileServices system;
  BackgroundThreads flusher;
  BatchingFileServices files(system, flusher);
  QuietProcessServices process;
  ConversionRun run(files, process);
  allocations = 0;
  watching = true;
  const int status = run.Run(base);
  watching = false;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_GT(std::filesystem::file_size(dir / "heap.CFG"), 0u);
}

// Whether this test's own environment tunes the C library's allocator,
// which the program then inherits.
bool MallocIsTuned() {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name(*entry);
    if (name.starts_with("MALLOC_") || name.starts_with("GLIBC_TUNABLES=")) {
      return true;
    }
  }
  return false;
}

// The first CPU this test may run on, as taskset names it.
std::string FirstCpu() {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return "0";
  int first = 0;
  while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &mine)) ++first;
  return std::to_string(first);
}

// From the opening of the configuration to the end, the program asks the
// system for no memory: no brk, no mapping, also not for the threads it
// makes at their first jobs, the writer's at the first full block and the
// flusher's at the first flush, on a file large enough for both. Where the
// C library is told to map every allocation, making a thread in the run
// would show as a mapping: there both threads come before the open. On one
// CPU no write goes in the background: only the flusher's thread is made.
// A file of one block makes no thread at all.
TEST(NoHeapTest, TheProgramMapsNothingOnceItOpensTheConfiguration) {
#if defined(CFGCONV_SANITIZED)
  GTEST_SKIP() << "a sanitized program maps memory for the sanitizer itself";
#endif
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  const ScopedTempDir temp("maps");
  const std::filesystem::path& dir = temp.path();
  ASSERT_FALSE(dir.empty());
  std::string config;
  for (int i = 0; i < 100000; ++i) {
    config += std::to_string(i) + "=v\r\nOpt" + std::to_string(i) + "=x\r\n";
  }
  const std::string small = config.substr(0, 4096);
  const bool several_cpus = WorkerThread::CpusToRunOn() >= 2;
  const std::vector<std::string> pinned = {"taskset", "-c", FirstCpu()};
  const std::vector<std::string> unpinned;
  const std::vector<std::string> by_default;
  const std::vector<std::string> mapping_all = {"MALLOC_MMAP_THRESHOLD_=0"};
  const std::vector<std::string> tuned_mapping_all = {
      "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=0"};
  // No thread can be made: its thread-local storage would fill its stack.
  const std::vector<std::string> no_room = {
      "GLIBC_TUNABLES=glibc.rtld.optional_static_tls=70000:"
      "glibc.malloc.mmap_threshold=0"};
  struct Row {
    const char* title;
    const std::string* config;
    const std::vector<std::string>* environment;
    const std::vector<std::string>* wrapper;
    bool flushes_behind;  // a flush thread can be made
    // Threads made after the open, where the allocator is not tuned.
    int threads_after;
  };
  for (const Row& row : {
           Row{"by default", &config, &by_default, &unpinned, true,
               several_cpus ? 2 : 1},
           Row{"on one CPU", &config, &by_default, &pinned, true, 1},
           Row{"on a file of one block", &small, &by_default, &unpinned, false,
               0},
           Row{"with every allocation mapped", &config, &mapping_all, &unpinned,
               true, -1},
           Row{"with every allocation mapped, by a tunable", &config,
               &tuned_mapping_all, &unpinned, true, -1},
           Row{"with no room for a thread", &config, &no_room, &unpinned, false,
               -1},
       }) {
    SCOPED_TRACE(row.title);
    WriteFile(dir / "maps.CFG", *row.config);
    const std::filesystem::path log = dir / "calls";
    const Result result = RunCfgconv(
        dir, {"maps"},
        RunOptions{.strace = {"-f", "-qq", "-o", log.string(), "-e",
                              "trace=memory,openat,fdatasync,clone,clone3"},
                   .wrapper = *row.wrapper,
                   .environment = *row.environment});
    ASSERT_EQ(result.status, 0);
    std::ifstream calls(log);
    std::string line;
    bool opened = false;
    int flushes = 0;
    int threads_made_after = 0;
    std::vector<std::string> after;
    while (std::getline(calls, line)) {
      if (line.find("\"maps.CFG\"") != std::string::npos) opened = true;
      if (line.find("fdatasync(") != std::string::npos) ++flushes;
      if (!opened) continue;
      if (line.find("clone") != std::string::npos) ++threads_made_after;
      for (const char* call :
           {"brk(", "mmap(", "munmap(", "mremap(", "mprotect(", "madvise("}) {
        if (line.find(call) != std::string::npos) after.push_back(line);
      }
    }
    EXPECT_TRUE(opened) << "the open was not recorded";
    EXPECT_EQ(flushes > 0, row.flushes_behind)
        << flushes << " background flushes";
    EXPECT_EQ(after, std::vector<std::string>{});
    if (row.threads_after >= 0 && !MallocIsTuned()) {
      EXPECT_EQ(threads_made_after, row.threads_after);
    } else if (row.threads_after < 0) {
      EXPECT_EQ(threads_made_after, 0) << "made before the open";
    }
  }
}

}  // namespace
}  // namespace cfgconv
