// Background flushes and writes on real files, by the background thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "linux/background_threads.h"
#include "linux/file_services.h"
#include "linux/worker_thread.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace cfgconv {
namespace {

class LinuxFlushTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // A new file holding `size` bytes, open for writing.
  FileHandle WrittenFile(const char* name, std::size_t size = 100000) {
    FileHandle handle = -1;
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(files_.OpenWrite(path.c_str(), nullptr, &handle), kNoError);
    const std::string bytes(size, 'x');
    std::size_t stored = 0;
    EXPECT_EQ(files_.Write(handle,
                           reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size(), &stored),
              kNoError);
    return handle;
  }

  ScopedTempDir temp_{"flush"};
  const std::filesystem::path dir_ = temp_.path();
  LinuxFileServices files_;
  // As on a machine of two CPUs or more: writes go in the background.
  BackgroundThreads flusher_{/*cpus=*/2};
};

TEST_F(LinuxFlushTest, FlushesOneFileAtATimeAndTellsTheEnd) {
  const FileHandle first = WrittenFile("a");
  const FileHandle second = WrittenFile("b");
  ASSERT_TRUE(flusher_.StartFlush(first));
  EXPECT_FALSE(flusher_.StartFlush(first));
  EXPECT_FALSE(flusher_.StartFlush(second));
  EXPECT_TRUE(flusher_.Flushing(first));
  EXPECT_FALSE(flusher_.Flushing(second));
  ErrorNumber error = kGeneralFailure;
  EXPECT_TRUE(flusher_.FinishFlush(true, &error));
  EXPECT_EQ(error, kNoError);
  EXPECT_FALSE(flusher_.Flushing(first));
  // With none running, the end is there at once.
  error = kGeneralFailure;
  EXPECT_TRUE(flusher_.FinishFlush(false, &error));
  EXPECT_EQ(error, kNoError);

  // Asked without waiting, the end comes in its own time.
  ASSERT_TRUE(flusher_.StartFlush(second));
  error = kGeneralFailure;
  bool ended = false;
  for (int tries = 0; tries < 10000 && !ended; ++tries) {
    ended = flusher_.FinishFlush(false, &error);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(error, kNoError);
  EXPECT_EQ(files_.Close(first), kNoError);
  EXPECT_EQ(files_.Close(second), kNoError);
}

// A flush that fails is told with its error number; a device that keeps
// nothing to flush is no failure.
TEST_F(LinuxFlushTest, AFlushTellsItsErrorNumber) {
  const int device = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(device, 0);
  // A handle that is no longer open: the flush fails with EBADF.
  const int closed = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(closed, 0);
  ASSERT_EQ(close(closed), 0);
  for (const auto& [fd, expected] :
       {std::pair<int, ErrorNumber>{closed, kGeneralFailure},
        std::pair<int, ErrorNumber>{device, kNoError}}) {
    ASSERT_TRUE(flusher_.StartFlush(fd));
    ErrorNumber error = -1;
    EXPECT_TRUE(flusher_.FinishFlush(true, &error));
    EXPECT_EQ(error, expected) << "fd " << fd;
  }
  close(device);
}

// The signals blocked by a thread, from its entry in /proc/self/task.
std::uint64_t BlockedSignals(const std::filesystem::path& task) {
  std::ifstream status(task / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) {
      return std::stoull(line.substr(7), nullptr, 16);
    }
  }
  return 0;
}

std::set<std::filesystem::path> Threads() {
  std::set<std::filesystem::path> threads;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/self/task")) {
    threads.insert(task.path());
  }
  return threads;
}

// A write runs in the background and tells what the file services' Write
// told: the bytes stored, or the error number. One write and one flush at a
// time, but each on a thread of its own: a write does not wait for a flush.
TEST_F(LinuxFlushTest, WritesInTheBackgroundOneAtATimeWhileAFlushRuns) {
  const std::string path = (dir_ / "w").string();
  FileHandle handle = -1;
  ASSERT_EQ(files_.OpenWrite(path.c_str(), nullptr, &handle), kNoError);
  const std::string bytes(200000, 'w');
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  ASSERT_TRUE(flusher_.StartWrite(files_, handle, data, bytes.size()));
  EXPECT_FALSE(flusher_.StartWrite(files_, handle, data, bytes.size()));
  ErrorNumber error = kGeneralFailure;
  EXPECT_TRUE(flusher_.FinishFlush(false, &error)) << "no flush runs";
  EXPECT_EQ(error, kNoError);
  std::size_t stored = 0;
  EXPECT_EQ(flusher_.FinishWrite(&stored), kNoError);
  EXPECT_EQ(stored, bytes.size());
  // Told once: a second FinishWrite finds none.
  EXPECT_EQ(flusher_.FinishWrite(&stored), kNoError);
  EXPECT_EQ(stored, 0u);

  // A write started while a flush runs, and one started before a flush.
  ASSERT_TRUE(flusher_.StartFlush(handle));
  ASSERT_TRUE(flusher_.StartWrite(files_, handle, data, bytes.size()));
  EXPECT_FALSE(flusher_.StartWrite(files_, handle, data, bytes.size()));
  EXPECT_EQ(flusher_.FinishWrite(&stored), kNoError);
  EXPECT_EQ(stored, bytes.size());
  EXPECT_TRUE(flusher_.FinishFlush(true, &error));
  EXPECT_EQ(error, kNoError);
  ASSERT_TRUE(flusher_.StartWrite(files_, handle, data, bytes.size()));
  ASSERT_TRUE(flusher_.StartFlush(handle));
  EXPECT_TRUE(flusher_.Flushing(handle));
  EXPECT_TRUE(flusher_.FinishFlush(true, &error));
  EXPECT_EQ(error, kNoError);
  EXPECT_EQ(flusher_.FinishWrite(&stored), kNoError);
  EXPECT_EQ(stored, bytes.size());
  EXPECT_EQ(files_.Close(handle), kNoError);
  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
  EXPECT_EQ(written, bytes + bytes + bytes);

  // A handle that cannot be written: the Write's own failure comes back.
  FileHandle reading = -1;
  ASSERT_EQ(files_.OpenRead(path.c_str(), &reading), kNoError);
  std::size_t direct_stored = 0;
  const ErrorNumber direct =
      files_.Write(reading, data, bytes.size(), &direct_stored);
  ASSERT_NE(direct, kNoError);
  ASSERT_TRUE(flusher_.StartWrite(files_, reading, data, bytes.size()));
  EXPECT_EQ(flusher_.FinishWrite(&stored), direct);
  EXPECT_EQ(stored, 0u);
  EXPECT_EQ(files_.Close(reading), kNoError);
}

// A signal meant for the program reaches its main thread, whose handling
// decides what it costs; the background threads take none of them. Made at
// their first jobs, the writer's at the first write and the flusher's at
// the first flush, each is used again for each job, and both end with the
// object.
TEST_F(LinuxFlushTest, TheBackgroundThreadsTakeNoSignalsAndEndWithTheirObject) {
  const std::set<std::filesystem::path> before = Threads();
  const auto new_threads = [&] {
    std::set<std::filesystem::path> made;
    for (const std::filesystem::path& thread : Threads()) {
      if (before.count(thread) == 0) made.insert(thread);
    }
    return made;
  };
  {
    BackgroundThreads threads(/*write_behind=*/true,
                              WorkerThread::Made::kAtFirstJob);
    EXPECT_EQ(new_threads().size(), 0u) << "none before its first job";
    const FileHandle handle = WrittenFile("a");
    std::size_t stored = 0;
    const unsigned char byte = 'x';
    ASSERT_TRUE(threads.StartWrite(files_, handle, &byte, 1));
    EXPECT_EQ(threads.FinishWrite(&stored), kNoError);
    EXPECT_EQ(new_threads().size(), 1u) << "the writer's, at its first write";
    ASSERT_TRUE(threads.StartFlush(handle));
    const std::set<std::filesystem::path> made = new_threads();
    EXPECT_EQ(made.size(), 2u) << "the writer's and the flusher's";
    for (const std::filesystem::path& thread : made) {
      const std::uint64_t blocked = BlockedSignals(thread);
      for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
        EXPECT_NE(blocked & (std::uint64_t{1} << (signal - 1)), 0u)
            << "signal " << signal << " is not blocked by " << thread;
      }
    }
    ErrorNumber error = kNoError;
    EXPECT_TRUE(threads.FinishFlush(true, &error));
    EXPECT_EQ(error, kNoError);
    ASSERT_TRUE(threads.StartWrite(files_, handle, &byte, 1));
    EXPECT_EQ(threads.FinishWrite(&stored), kNoError);
    ASSERT_TRUE(threads.StartFlush(handle));
    EXPECT_TRUE(threads.FinishFlush(true, &error));
    EXPECT_EQ(new_threads(), made) << "each thread is used again";
    EXPECT_EQ(files_.Close(handle), kNoError);
  }
  // Ended and joined with their object: no thread is left behind. A joined
  // thread may still be listed for a moment while the kernel releases it.
  EXPECT_TRUE(Eventually([&] { return Threads() == before; }));
}

// On one CPU a write in the background only adds the cost of handing the
// block over: none is started, and no thread is made for it; the flusher's
// still is, since a flush waits for the disk. On two, both are.
TEST_F(LinuxFlushTest, OnOneCpuNoWriteGoesInTheBackground) {
  for (const int cpus : {1, 2}) {
    SCOPED_TRACE(std::to_string(cpus) + " CPUs");
    const std::set<std::filesystem::path> before = Threads();
    BackgroundThreads threads(cpus);
    const FileHandle handle = WrittenFile("one");
    const unsigned char byte = 'x';
    EXPECT_EQ(threads.StartWrite(files_, handle, &byte, 1), cpus >= 2);
    std::size_t stored = 7;
    EXPECT_EQ(threads.FinishWrite(&stored), kNoError);
    EXPECT_EQ(stored, cpus >= 2 ? 1u : 0u);
    ASSERT_TRUE(threads.StartFlush(handle));
    ErrorNumber error = kGeneralFailure;
    EXPECT_TRUE(threads.FinishFlush(true, &error));
    EXPECT_EQ(error, kNoError);
    std::size_t made = 0;
    for (const std::filesystem::path& thread : Threads()) {
      if (before.count(thread) == 0) ++made;
    }
    EXPECT_EQ(made, cpus >= 2 ? 2u : 1u);
    EXPECT_EQ(files_.Close(handle), kNoError);
  }
}

// Made at its first job, a worker makes no thread until then, and keeps the
// one it made for later jobs.
TEST(WorkerThreadTest, MadeAtItsFirstJobItMakesNoThreadBefore) {
  const std::set<std::filesystem::path> before = Threads();
  {
    WorkerThread worker(WorkerThread::Made::kAtFirstJob);
    EXPECT_FALSE(worker.started());
    EXPECT_EQ(Threads(), before);
    int runs = 0;
    const WorkerThread::Job count = [](void* context) {
      return ++*static_cast<int*>(context);
    };
    ASSERT_TRUE(worker.Start(count, &runs, /*spin_after=*/false));
    EXPECT_TRUE(worker.started());
    EXPECT_EQ(worker.Finish(), 1);
    const std::set<std::filesystem::path> with_it = Threads();
    EXPECT_EQ(with_it.size(), before.size() + 1);
    ASSERT_TRUE(worker.Start(count, &runs, /*spin_after=*/false));
    EXPECT_EQ(worker.Finish(), 2);
    EXPECT_EQ(Threads(), with_it) << "no second thread for the second job";
  }
  EXPECT_TRUE(Eventually([&] { return Threads() == before; }));
}

// The C library puts every loaded library's thread-local storage at the
// top of a thread's stack; a program can be made to reserve much of it.
// Whatever is left, a run converts, or, where too little is left for even
// the start of a thread, it ends by its stack's guard page with
// NAME.CFG as it was: never a report of a failure that did not happen,
// never a wrong file.
TEST(WorkerThreadTest, AThreadWithItsStackFilledNeverCostsAWrongResult) {
#if defined(CFGCONV_SANITIZED)
  GTEST_SKIP() << "a sanitized build leaves its stacks without guard pages";
#endif
  const ScopedTempDir temp("tls");
  const std::filesystem::path dir = temp.path();
  ASSERT_FALSE(dir.empty());
  std::string config;
  std::string converted;
  for (int i = 0; i < 150000; ++i) {
    config += std::to_string(i) + "=value\r\n";
    converted += std::to_string(i) + "=value,1\r\n";
  }
  for (const int reserved :
       {0, 40000, 56000, 58000, 59000, 59300, 59500, 59800, 60000, 70000}) {
    WriteFile(dir / "t.CFG", config);
    std::filesystem::remove(dir / "t.$$$");
    const Result result = RunCfgconv(
        dir, {"t"},
        RunOptions{.environment = {"GLIBC_TUNABLES=glibc.rtld.optional_"
                                   "static_tls=" +
                                   std::to_string(reserved)}});
    const std::string left = ReadFile(dir / "t.CFG");
    if (result.status == 0) {
      EXPECT_EQ(left, converted) << reserved << " bytes reserved";
    } else {
      EXPECT_EQ(result.signal, SIGSEGV)
          << reserved << " bytes reserved: " << result.output;
      EXPECT_EQ(left, config) << reserved << " bytes reserved";
    }
    EXPECT_EQ(result.output, "") << reserved << " bytes reserved";
  }
}

}  // namespace
}  // namespace cfgconv
