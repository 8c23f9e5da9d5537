// Background flushes on real files, through the POSIX file services.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "tests/temp_dir.h"
#include "textfile/posix_file_services.h"

namespace cfgconv {
namespace {

class PosixFlushTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = NewTestDirectory("flush");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A new file holding some bytes, open for writing.
  FileHandle WrittenFile(const char* name) {
    FileHandle handle = -1;
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(files_.OpenWrite(path.c_str(), nullptr, &handle), kNoError);
    const std::string bytes(100000, 'x');
    std::size_t stored = 0;
    EXPECT_EQ(files_.Write(handle,
                           reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size(), &stored),
              kNoError);
    return handle;
  }

  std::filesystem::path dir_;
  PosixFileServices files_;
};

TEST_F(PosixFlushTest, FlushesOneFileAtATimeAndTellsTheEnd) {
  const FileHandle first = WrittenFile("a");
  const FileHandle second = WrittenFile("b");
  ASSERT_TRUE(files_.StartFlush(first));
  EXPECT_FALSE(files_.StartFlush(first));
  EXPECT_FALSE(files_.StartFlush(second));
  // No flush runs for the other file.
  ErrorNumber error = kGeneralFailure;
  EXPECT_TRUE(files_.FinishFlush(second, false, &error));
  EXPECT_EQ(error, kNoError);
  error = kGeneralFailure;
  EXPECT_TRUE(files_.FinishFlush(first, true, &error));
  EXPECT_EQ(error, kNoError);

  // Asked without waiting, the end comes in its own time.
  ASSERT_TRUE(files_.StartFlush(second));
  error = kGeneralFailure;
  bool ended = false;
  for (int tries = 0; tries < 10000 && !ended; ++tries) {
    ended = files_.FinishFlush(second, false, &error);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(error, kNoError);
  EXPECT_EQ(files_.Close(first), kNoError);
  EXPECT_EQ(files_.Close(second), kNoError);
}

TEST_F(PosixFlushTest, CloseWaitsForARunningFlush) {
  const FileHandle handle = WrittenFile("a");
  ASSERT_TRUE(files_.StartFlush(handle));
  EXPECT_EQ(files_.Close(handle), kNoError);
  // The flush has ended with the close: another file may flush now.
  const FileHandle other = WrittenFile("b");
  EXPECT_TRUE(files_.StartFlush(other));
  EXPECT_EQ(files_.Close(other), kNoError);
}

TEST_F(PosixFlushTest, AFailedFlushIsReported) {
  // A handle that is no longer open: the flush fails with EBADF.
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(close(fd), 0);
  ASSERT_TRUE(files_.StartFlush(fd));
  ErrorNumber error = kNoError;
  EXPECT_TRUE(files_.FinishFlush(fd, true, &error));
  EXPECT_EQ(error, kGeneralFailure);
}

TEST_F(PosixFlushTest, ADeviceWithNothingToFlushIsNoFailure) {
  // Opened here: the file services make only new files for writing.
  const FileHandle handle = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(handle, 0);
  ASSERT_TRUE(files_.StartFlush(handle));
  ErrorNumber error = kGeneralFailure;
  EXPECT_TRUE(files_.FinishFlush(handle, true, &error));
  EXPECT_EQ(error, kNoError);
  EXPECT_EQ(files_.Close(handle), kNoError);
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

// A break, a hang-up or a termination must reach the main thread, which
// decides what it costs; the flush thread takes none of them.
TEST_F(PosixFlushTest, TheFlushThreadTakesNoSignals) {
  const FileHandle handle = WrittenFile("a");
  const std::set<std::filesystem::path> before = Threads();
  ASSERT_TRUE(files_.StartFlush(handle));
  ErrorNumber error = kNoError;
  ASSERT_TRUE(files_.FinishFlush(handle, true, &error));
  int made = 0;
  for (const std::filesystem::path& thread : Threads()) {
    if (before.count(thread) != 0) continue;
    ++made;
    const std::uint64_t blocked = BlockedSignals(thread);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
      EXPECT_NE(blocked & (std::uint64_t{1} << (signal - 1)), 0u)
          << "signal " << signal << " is not blocked";
    }
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(files_.Close(handle), kNoError);
}

}  // namespace
}  // namespace cfgconv
