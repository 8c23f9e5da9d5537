// The built cfgconv on real files, at the step that puts the converted file
// in the configuration's place: what stands under the configuration's name
// then, what others do to it meanwhile, and what a reader, a crash, an odd
// umask or a user namespace makes of the step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace cfgconv {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr const char* kNotReplacedReport =
    "Runtime error 005 at 0001:0072.\r\n";

bool IsRoot() { return geteuid() == 0; }

// `count` pairs of lines "I=vI" and "OptI=w", I counting from 0, and what
// they convert to: each line changes, so a converted file is told from its
// original anywhere in it.
std::string NumberedConfig(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += n + "=v" + n + "\r\nOpt" + n + "=w\r\n";
  }
  return text;
}

std::string NumberedConverted(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += n + "=v" + n + ",1\r\nOpt" + n + "=1,w\r\n";
  }
  return text;
}

// Whether the file at `path` holds exactly `text`; read a block at a time,
// so that long files cost no copies.
bool Holds(const fs::path& path, std::string_view text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[65536];
  std::size_t at = 0;
  bool same = true;
  ssize_t got;
  while (same && (got = read(fd, block, sizeof block)) > 0) {
    const auto size = static_cast<std::size_t>(got);
    same = size <= text.size() - at &&
           text.compare(at, size, std::string_view(block, size)) == 0;
    at += size;
  }
  close(fd);
  return same && at == text.size();
}

// Which of a file's two texts the file at `path` holds, in a message short
// enough to read when the texts are long.
std::string Which(const fs::path& path, const std::string& old_text,
                  const std::string& converted) {
  if (Holds(path, old_text)) return "the old text";
  if (Holds(path, converted)) return "the converted text";
  return std::to_string(ReadFile(path).size()) + " bytes of neither text";
}

struct stat StatusOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class ReplaceTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  void Clear() {
    for (const std::string& name : Listing(dir_)) fs::remove_all(dir_ / name);
  }

  // Starts a run on app.CFG that, once its converted text is written out,
  // waits a second and a half in its first flush of app.$$$, before it
  // looks at app.CFG again.
  std::unique_ptr<Child> StartRunThatWaitsInItsFlush() {
    std::unique_ptr<Child> child = StartRunHeldInItsFlush(dir_, 1500000);
    EXPECT_TRUE(Eventually([&] {
      return ReadFile(dir_ / "app.$$$") == kConverted;
    })) << "the run never wrote its temporary file";
    return child;
  }

  ScopedTempDir temp_{"replace"};
  const fs::path dir_ = temp_.path();
};

// Feeds a FIFO as a program would that writes a few lines into it and
// closes it: it waits, without blocking, for a reader to open the FIFO.
class FifoWriter {
 public:
  FifoWriter(const fs::path& fifo, std::string bytes)
      : thread_([this, fifo, bytes] {
          int fd = -1;
          while (!stop_.load()) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 || errno != ENXIO) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (fd < 0) return;
          wrote_ = write(fd, bytes.data(), bytes.size()) ==
                   static_cast<ssize_t>(bytes.size());
          close(fd);
        }) {}
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;
  ~FifoWriter() { Finish(); }

  // Gives up waiting for a reader; true when the bytes were written.
  bool Finish() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return wrote_;
  }

 private:
  std::atomic<bool> stop_{false};
  bool wrote_ = false;
  std::thread thread_;
};

// A file that is no regular file, under the configuration's name.
struct SpecialCase {
  const char* title;
  bool needs_root;
  void (*make)(const fs::path& config);
  bool (*still_there)(const fs::path& config);
  // What a writer feeds it (none: it reads as empty), and what that
  // converts to.
  const char* fed;
  const char* converted;
};

const SpecialCase kSpecialCases[] = {
    {"a link to /dev/null", false,
     [](const fs::path& config) { fs::create_symlink("/dev/null", config); },
     [](const fs::path& config) {
       return fs::is_symlink(config) && fs::read_symlink(config) == "/dev/null";
     },
     nullptr, ""},
    {"the character device 1,3", true,
     [](const fs::path& config) {
       ASSERT_EQ(mknod(config.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
       ASSERT_EQ(chmod(config.c_str(), 0666), 0);
     },
     [](const fs::path& config) {
       const struct stat status = StatusOf(config);
       return S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3) &&
              (status.st_mode & 07777) == 0666;
     },
     nullptr, ""},
    {"a FIFO a writer feeds", false,
     [](const fs::path& config) {
       ASSERT_EQ(mkfifo(config.c_str(), 0644), 0);
       ASSERT_EQ(chmod(config.c_str(), 0644), 0);
     },
     [](const fs::path& config) {
       const struct stat status = StatusOf(config);
       return S_ISFIFO(status.st_mode) && (status.st_mode & 07777) == 0644;
     },
     "1=x\r\n", "1=x,1\r\n"},
};

TEST_F(ReplaceTest, ASpecialFileUnderTheConfigurationsNameIsNeverReplaced) {
  for (const SpecialCase& c : kSpecialCases) {
    SCOPED_TRACE(c.title);
    if (c.needs_root && !IsRoot()) {
      std::cout << "skipped without root: " << c.title << "\n";
      continue;
    }
    Clear();
    const fs::path config = dir_ / "app.CFG";
    c.make(config);
    std::optional<FifoWriter> writer;
    if (c.fed != nullptr) writer.emplace(config, c.fed);
    const Result result = RunCfgconv(dir_, {"app"});
    if (writer) {
      EXPECT_TRUE(writer->Finish()) << "the run never read the FIFO";
    }
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, kNotReplacedReport);
    EXPECT_TRUE(c.still_there(config)) << "app.CFG was replaced";
    const fs::path temporary = dir_ / "app.$$$";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temporary)));
    EXPECT_EQ(ReadFile(temporary), c.converted);
    // Nothing of a device's mode passes to the copy.
    EXPECT_EQ(ModeOf(temporary), 0600u);
  }
}

TEST_F(ReplaceTest, AChangeMadeToTheConfigurationDuringTheRunIsKept) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  std::string same_size = kConfig;
  same_size.replace(same_size.find("red"), 3, "tan");
  auto write_in_place = [](const fs::path& config, int flags,
                           const std::string& bytes) {
    const int fd = open(config.c_str(), O_WRONLY | O_CLOEXEC | flags);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  struct ChangeCase {
    const char* title;
    std::function<void(const fs::path& config)> change;
    std::string left;
    unsigned mode;
  };
  const ChangeCase cases[] = {
      {"a line appended",
       [&](const fs::path& config) {
         write_in_place(config, O_APPEND, "9=late\r\n");
       },
       kConfig + "9=late\r\n", 0644},
      {"truncated and rewritten shorter",
       [&](const fs::path& config) {
         write_in_place(config, O_TRUNC, "1=other\r\n");
       },
       "1=other\r\n", 0644},
      {"rewritten with other bytes of the same size",
       [&](const fs::path& config) { write_in_place(config, 0, same_size); },
       same_size, 0644},
      {"its mode changed",
       [](const fs::path& config) {
         ASSERT_EQ(chmod(config.c_str(), 0640), 0);
       },
       kConfig, 0640},
  };
  const fs::path config = dir_ / "app.CFG";
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.title);
    Clear();
    WriteFile(config, kConfig, fs::perms(0644));
    const struct stat before = StatusOf(config);
    std::unique_ptr<Child> run = StartRunThatWaitsInItsFlush();
    c.change(config);
    const struct stat changed = StatusOf(config);
    // A change shows in the file's status only once the clock has moved on
    // since the file was made; without that this case proves nothing.
    ASSERT_FALSE(SameTime(before.st_ctim, changed.st_ctim))
        << "the change left the file's change time as it was";
    const Result result = run->Wait();
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.output, kNotReplacedReport);
    EXPECT_EQ(ReadFile(config), c.left);
    EXPECT_EQ(ModeOf(config), c.mode);
    EXPECT_EQ(StatusOf(config).st_ino, before.st_ino) << "app.CFG was replaced";
    EXPECT_EQ(ReadFile(dir_ / "app.$$$"), kConverted);
  }
}

TEST_F(ReplaceTest, AReaderNeverFindsTheConfigurationMissing) {
  const fs::path config = dir_ / "app.CFG";
  WriteFile(config, kConfig);
  std::atomic<bool> stop{false};
  std::atomic<long> opens{0};
  std::atomic<long> missing{0};
  std::atomic<long> other_failures{0};
  std::atomic<long> wrong_contents{0};
  std::thread reader([&] {
    char buffer[4096];
    while (!stop.load(std::memory_order_relaxed)) {
      const int fd = open(config.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ++(errno == ENOENT ? missing : other_failures);
        continue;
      }
      ++opens;
      std::size_t size = 0;
      ssize_t got;
      while (size < sizeof buffer &&
             (got = read(fd, buffer + size, sizeof buffer - size)) > 0) {
        size += static_cast<std::size_t>(got);
      }
      close(fd);
      const std::string_view seen(buffer, size);
      if (seen != kConfig && seen != kConverted) ++wrong_contents;
    }
  });
  // Now and then a run waits a moment before it puts the converted file in
  // place, which widens any window in which the name is gone.
  const bool slow_runs = HaveStrace();
  constexpr int kRuns = 300;
  int failed_runs = 0;
  std::string first_failure;
  for (int i = 0; i < kRuns; ++i) {
    WriteFile(dir_ / "app.new", kConfig);
    fs::rename(dir_ / "app.new", config);
    RunOptions options;
    if (slow_runs && i % 30 == 29) {
      options.strace = {
          "-f", "-qq",
          "-o", "/dev/null",
          "-e", "inject=rename,renameat,renameat2:delay_enter=30000"};
    }
    const Result result = RunCfgconv(dir_, {"app"}, options);
    if (result.status != 0 || ReadFile(config) != kConverted) {
      if (failed_runs++ == 0) {
        first_failure = "run " + std::to_string(i) + ": status " +
                        std::to_string(result.status) + " " + result.output;
      }
    }
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(failed_runs, 0) << first_failure;
  EXPECT_GT(opens.load(), kRuns) << "the reader hardly ran";
  EXPECT_EQ(missing.load(), 0)
      << "opens that found no app.CFG, of " << opens.load() + missing.load();
  EXPECT_EQ(other_failures.load(), 0);
  EXPECT_EQ(wrong_contents.load(), 0)
      << "reads of neither the old nor the converted text";
}

// The run is ended by a signal wherever its stack runs out; a limit a little
// higher moves that place on. Whatever the place, app.CFG is there after the
// run, old or converted.
TEST_F(ReplaceTest, ACrashAtAnyStackDepthLeavesTheOldOrTheConvertedFile) {
  constexpr rlim_t kKiB = 1024;
  constexpr rlim_t kFirst = 16 * kKiB;
  constexpr rlim_t kStep = 2 * kKiB;
  constexpr rlim_t kLast = 1024 * kKiB;
  constexpr int kRunsPerLimit = 3;
  // Limits in a row at which every run converts: past where any can crash.
  constexpr int kBandWidth = 6;
  // A large configuration: about 8 MiB.
  const std::string config = NumberedConfig(300000);
  const std::string converted = NumberedConverted(300000);
  const fs::path original = dir_ / "original";
  WriteFile(original, config);
  const fs::path app = dir_ / "app.CFG";
  std::vector<std::string> losses;
  bool first_limit_failed = false;
  std::optional<rlim_t> first_underway;  // a run made app.$$$ or more
  rlim_t last_failure = 0;
  std::optional<rlim_t> band;
  int band_width = 0;
  for (rlim_t limit = kFirst; limit <= kLast && !band; limit += kStep) {
    bool all_converted = true;
    for (int run = 0; run < kRunsPerLimit; ++run) {
      fs::remove(app);
      fs::remove(dir_ / "app.$$$");
      fs::copy_file(original, app);
      // A sanitized build reports each crash; looking up the symbols of
      // every report would take most of the test's time.
      const Result result =
          RunCfgconv(dir_, {"app"},
                     RunOptions{.stack = limit,
                                .environment = {"ASAN_OPTIONS=symbolize=0"}});
      all_converted = all_converted && result.status == 0;
      const std::string what = std::to_string(limit / kKiB) + " KiB, status " +
                               std::to_string(result.status) + ", signal " +
                               std::to_string(result.signal) + ": ";
      if (!first_underway &&
          (fs::exists(fs::symlink_status(dir_ / "app.$$$")) ||
           result.status == 0)) {
        first_underway = limit;
      }
      if (!fs::exists(fs::symlink_status(app))) {
        losses.push_back(what + "app.CFG missing");
        continue;
      }
      const std::string left = Which(app, config, converted);
      if (left != "the old text" && left != "the converted text") {
        losses.push_back(what + "app.CFG holds " + left);
      } else if (result.status == 0 && left != "the converted text") {
        losses.push_back(what + "app.CFG holds the old text");
      }
    }
    if (all_converted) {
      if (++band_width == kBandWidth) band = limit - (kBandWidth - 1) * kStep;
    } else {
      band_width = 0;
      last_failure = limit;
      if (limit == kFirst) first_limit_failed = true;
    }
  }
  EXPECT_TRUE(first_limit_failed)
      << "every run converts with " << kFirst / kKiB
      << " KiB of stack: the sweep must start lower";
  ASSERT_TRUE(band.has_value())
      << "no " << kBandWidth << " limits in a row up to " << kLast / kKiB
      << " KiB at which every run converts";
  std::cout << "stack limits: a run first gets under way at "
            << first_underway.value_or(0) / kKiB << " KiB, a run last fails at "
            << last_failure / kKiB << " KiB, every run converts from "
            << *band / kKiB << " KiB\n";
  std::string listed;
  for (const std::string& loss : losses) listed += "\n  " + loss;
  EXPECT_TRUE(losses.empty())
      << losses.size() << " runs lost app.CFG:" << listed;
}

TEST_F(ReplaceTest, AUmaskThatTakesTheOwnersBitsBlocksNoLaterRun) {
  const std::string config = NumberedConfig(5000);
  const std::string converted = NumberedConverted(5000);
  for (const mode_t mask : {mode_t{0277}, mode_t{0777}}) {
    char title[16];
    std::snprintf(title, sizeof title, "umask %04o", mask);
    SCOPED_TRACE(title);
    Clear();
    WriteFile(dir_ / "app.CFG", config);
    // A full disk: the converted file stops at 300 bytes.
    Result result = RunCfgconv(
        dir_, {"app"},
        RunOptions{
            .file_size = 300, .umask = mask, .ignore_file_size_signal = true});
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(result.output, "Runtime error 101 at 0002:0006.\r\n");
    EXPECT_EQ(Which(dir_ / "app.CFG", config, converted), "the old text");
    EXPECT_EQ(ModeOf(dir_ / "app.$$$"), 0600u);
    result = RunCfgconv(dir_, {"app"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(Which(dir_ / "app.CFG", config, converted), "the converted text");
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
  }
}

// Root in a user namespace of its own maps no other user: the file of one
// it cannot name is converted, and becomes root's, without the group's
// access, as for a run that cannot keep the file's group.
TEST_F(ReplaceTest, ARootlessContainerConvertsAFileOfAnUnmappedUser) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give the file to user 1000";
  if (std::system("unshare -U -r true > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "unshare -U cannot make a user namespace here";
  }
  const fs::path config = dir_ / "app.CFG";
  WriteFile(config, kConfig, fs::perms(0644));
  ASSERT_EQ(chown(config.c_str(), 1000, 1000), 0);
  const Result result = RunCfgconv(dir_, {"-U", "-r", Binary(), "app"},
                                   RunOptions{.binary = "unshare"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(ReadFile(config), kConverted);
  const struct stat status = StatusOf(config);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_gid, 0u);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
}

// In a shared directory such as /tmp only a file's owner may take its name,
// though anyone may write the file.
TEST_F(ReplaceTest, ASharedDirectoryKeepsAnotherUsersConfiguration) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to plant as another user";
  constexpr uid_t kOther = 12345;
  fs::copy_file(Binary(), dir_ / "cfgconv");
  fs::permissions(dir_ / "cfgconv", fs::perms(0755));
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  const fs::path config = shared / "app.CFG";
  WriteFile(config, kConfig, fs::perms(0666));
  ASSERT_EQ(chown(config.c_str(), kOther, kOther), 0);
  const Result result = RunCfgconv(
      shared, {"app"}, RunOptions{.user = kNobody, .binary = dir_ / "cfgconv"});
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output, kNotReplacedReport);
  EXPECT_EQ(ReadFile(config), kConfig);
  const struct stat kept = StatusOf(config);
  EXPECT_EQ(kept.st_uid, kOther);
  EXPECT_EQ(kept.st_mode & 07777, 0666u);
  EXPECT_EQ(ReadFile(shared / "app.$$$"), kConverted);
  EXPECT_EQ(StatusOf(shared / "app.$$$").st_uid, kNobody);
}

}  // namespace
}  // namespace cfgconv
