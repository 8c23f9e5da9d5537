// A whole conversion on real files allocates nothing on the heap. Every
// operator new of this test program is counted while a run is watched, and
// the real program's calls that map or grow memory are recorded.
#include <gtest/gtest.h>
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

// From the opening of the configuration to the end, the program asks the
// system for no memory: no brk, no mapping, also not for the flush thread,
// made at the first flush, on a file large enough for background flushes.
// Where the C library is told to map every allocation, making a thread in
// the run would show as a mapping: there both threads come before the open.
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
  const std::filesystem::path log = dir / "calls";
  struct Row {
    std::vector<std::string> environment;
    bool flushes_behind;  // a flush thread can be made
  };
  for (const auto& [environment, flushes_behind] : {
           Row{{}, true},
           Row{{"MALLOC_MMAP_THRESHOLD_=0"}, true},
           Row{{"GLIBC_TUNABLES=glibc.malloc.mmap_threshold=0"}, true},
           // No thread can be made: its thread-local storage would fill
           // its stack.
           Row{{"GLIBC_TUNABLES=glibc.rtld.optional_static_tls=70000:"
                "glibc.malloc.mmap_threshold=0"},
               false},
       }) {
    const std::string where =
        environment.empty() ? "by default" : "with " + environment.front();
    WriteFile(dir / "maps.CFG", config);
    const Result result = RunCfgconv(
        dir, {"maps"},
        RunOptions{.strace = {"-f", "-qq", "-o", log.string(), "-e",
                              "trace=memory,openat,fdatasync,clone,clone3"},
                   .environment = environment});
    ASSERT_EQ(result.status, 0) << where;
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
    EXPECT_TRUE(opened) << where << ": the open was not recorded";
    EXPECT_EQ(flushes > 0, flushes_behind)
        << where << ": " << flushes << " background flushes";
    EXPECT_EQ(after, std::vector<std::string>{}) << where;
    if (environment.empty() && !MallocIsTuned()) {
      EXPECT_EQ(threads_made_after, 1)
          << "the flush thread, at the first flush";
    }
  }
}

}  // namespace
}  // namespace cfgconv
