// Runs the built cfgconv on real files in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace cfgconv {
namespace {

namespace fs = std::filesystem;

// A configuration of 10000 lines of 20 bytes that converts unchanged:
// 200000 bytes, many times any block a writer may gather, and a multiple
// of 128.
std::string BigConfig() {
  std::string text;
  for (int i = 0; i < 10000; ++i) {
    text += "key" + std::to_string(10000 + i) + "=value-abc\r\n";
  }
  return text;
}

class EndToEndTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  ScopedTempDir temp_{"e2e"};
  const fs::path dir_ = temp_.path();
};

TEST_F(EndToEndTest, ConvertsARepresentativeFileInPlace) {
  WriteFile(dir_ / "app.CFG", kConfig);
  const Result result = RunCfgconv(dir_, {"app"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
}

TEST_F(EndToEndTest, FurtherArgumentsAreIgnored) {
  WriteFile(dir_ / "app.CFG", kConfig);
  WriteFile(dir_ / "other.CFG", kConfig);
  EXPECT_EQ(RunCfgconv(dir_, {"app", "other"}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
  EXPECT_EQ(ReadFile(dir_ / "other.CFG"), kConfig);
}

TEST_F(EndToEndTest, WithoutAnArgumentTheBaseNameIsEmpty) {
  Result result = RunCfgconv(dir_, {});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "Runtime error 002 at 0001:0003.\r\n");
  WriteFile(dir_ / ".CFG", "1=a\r\n");
  result = RunCfgconv(dir_, {});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(dir_ / ".CFG"), "1=a,1\r\n");
}

struct MissingCase {
  std::string argument;
  int status;
  std::string report;
};

TEST_F(EndToEndTest, MissingFilesAndDirectoriesAreReported) {
  fs::create_directory(dir_ / "sub");
  WriteFile(dir_ / "plain", "");
  for (const MissingCase& c : {
           MissingCase{"none", 2, "Runtime error 002 at 0001:0003.\r\n"},
           MissingCase{"sub/none", 2, "Runtime error 002 at 0001:0003.\r\n"},
           MissingCase{"nodir/app", 3, "Runtime error 003 at 0001:0003.\r\n"},
           MissingCase{"no/such/dir/app", 3,
                       "Runtime error 003 at 0001:0003.\r\n"},
           MissingCase{"plain/app", 3, "Runtime error 003 at 0001:0003.\r\n"},
       }) {
    const Result result = RunCfgconv(dir_, {c.argument});
    EXPECT_EQ(result.status, c.status) << c.argument;
    EXPECT_EQ(result.output, c.report) << c.argument;
  }
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"plain", "sub"}));
}

TEST_F(EndToEndTest, ADirectoryNamedLikeTheConfigurationIsRefused) {
  fs::create_directory(dir_ / "app.CFG");
  const Result result = RunCfgconv(dir_, {"app"});
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 0001:0003.\r\n");
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
}

TEST_F(EndToEndTest, AReadOnlyTemporaryFileIsLeftAlone) {
  WriteFile(dir_ / "app.CFG", kConfig);
  WriteFile(dir_ / "app.$$$", "earlier", fs::perms(0444));
  const Result result = RunCfgconv(dir_, {"app"});
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 0001:0004.\r\n");
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConfig);
  EXPECT_EQ(ReadFile(dir_ / "app.$$$"), "earlier");
  EXPECT_EQ(ModeOf(dir_ / "app.$$$"), 0444u);
}

TEST_F(EndToEndTest, AReadOnlyConfigurationIsConvertedButNotErased) {
  WriteFile(dir_ / "app.CFG", kConfig, fs::perms(0444));
  const Result result = RunCfgconv(dir_, {"app"});
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 0001:0072.\r\n");
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConfig);
  EXPECT_EQ(ModeOf(dir_ / "app.CFG"), 0444u);
  EXPECT_EQ(ReadFile(dir_ / "app.$$$"), kConverted);
}

struct FullDiskCase {
  const char* title;
  rlim_t file_size;
  bool ignore_signal;
  std::string report;
};

TEST_F(EndToEndTest, AFullDiskIsError101AndKeepsTheConfiguration) {
  const std::string config = BigConfig() + "last=1\r\n";  // 8 bytes at close
  ASSERT_EQ(config.size(), 200008u);
  for (const FullDiskCase& c : {
           FullDiskCase{"while lines are written", 300, true,
                        "Runtime error 101 at 0002:0006.\r\n"},
           FullDiskCase{"at a block boundary", 256, true,
                        "Runtime error 101 at 0002:0006.\r\n"},
           // The last whole block goes out in the background; its failure
           // is told where the lines are written, not at the close.
           FullDiskCase{"in the last whole block", 150000, true,
                        "Runtime error 101 at 0002:0006.\r\n"},
           FullDiskCase{"while lines are written, signal not ignored", 300,
                        false, "Runtime error 101 at 0002:0006.\r\n"},
           FullDiskCase{"at the final write-out", 200004, true,
                        "Runtime error 101 at 0001:0071.\r\n"},
       }) {
    WriteFile(dir_ / "app.CFG", config, fs::perms(0640));
    fs::remove(dir_ / "app.$$$");
    const Result result =
        RunCfgconv(dir_, {"app"},
                   RunOptions{.file_size = c.file_size,
                              .ignore_file_size_signal = c.ignore_signal});
    EXPECT_EQ(result.status, 101) << c.title;
    EXPECT_EQ(result.output, c.report) << c.title;
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), config) << c.title;
    // What was written stays private to its owner.
    EXPECT_EQ(ModeOf(dir_ / "app.$$$") & 077, 0u) << c.title;
  }
}

TEST_F(EndToEndTest, NoHandleLeftIsError4) {
#if defined(CFGCONV_SANITIZED)
  GTEST_SKIP() << "the sanitizer runtime needs handles of its own";
#endif
  WriteFile(dir_ / "app.CFG", kConfig);
  // Standard input, output and error, then the directory, the input, the
  // lock on it and the output.
  for (const auto& [handles, report] :
       {std::pair<rlim_t, std::string>{4,
                                       "Runtime error 004 at 0001:0003.\r\n"},
        std::pair<rlim_t, std::string>{5,
                                       "Runtime error 004 at 0001:0003.\r\n"},
        std::pair<rlim_t, std::string>{
            6, "Runtime error 004 at 0001:0004.\r\n"}}) {
    const Result result =
        RunCfgconv(dir_, {"app"}, RunOptions{.open_files = handles});
    EXPECT_EQ(result.status, 4) << handles;
    EXPECT_EQ(result.output, report) << handles;
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConfig);
  }
}

TEST_F(EndToEndTest, TheConvertedFileKeepsThePermissionBits) {
  for (unsigned mode : {0600u, 0640u, 0644u, 0660u, 0755u}) {
    WriteFile(dir_ / "app.CFG", kConfig, fs::perms(mode));
    ASSERT_EQ(RunCfgconv(dir_, {"app"}).status, 0) << std::oct << mode;
    EXPECT_EQ(ModeOf(dir_ / "app.CFG"), mode) << std::oct << mode;
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
  }
}

TEST_F(EndToEndTest, AsRootTheConvertedFileKeepsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  WriteFile(dir_ / "app.CFG", kConfig, fs::perms(0640));
  ASSERT_EQ(chown((dir_ / "app.CFG").c_str(), 65534, 65534), 0);
  ASSERT_EQ(RunCfgconv(dir_, {"app"}).status, 0);
  struct stat status;
  ASSERT_EQ(stat((dir_ / "app.CFG").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(EndToEndTest, ALongerTemporaryFileFromAnEarlierRunIsOverwritten) {
  WriteFile(dir_ / "app.CFG", kConfig, fs::perms(0640));
  WriteFile(dir_ / "app.$$$", std::string(5000, 'j'), fs::perms(0666));
  const Result result = RunCfgconv(dir_, {"app"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  // Nothing of the earlier file is left behind the converted text.
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
  EXPECT_EQ(ModeOf(dir_ / "app.CFG"), 0640u);
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
}

TEST_F(EndToEndTest, AnEarlierTemporaryFileIsReplacedByAPrivateOne) {
  WriteFile(dir_ / "app.CFG", BigConfig(), fs::perms(0644));
  WriteFile(dir_ / "app.$$$", "earlier", fs::perms(0666));
  const Result result =
      RunCfgconv(dir_, {"app"},
                 RunOptions{.file_size = 300, .ignore_file_size_signal = true});
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(ModeOf(dir_ / "app.$$$"), 0600u);
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), BigConfig());
}

TEST_F(EndToEndTest, APlantedLinkAsTemporaryFileIsRefused) {
  WriteFile(dir_ / "app.CFG", kConfig);
  WriteFile(dir_ / "victim", "precious");
  fs::create_symlink("victim", dir_ / "app.$$$");
  fs::create_symlink("absent", dir_ / "other.$$$");
  WriteFile(dir_ / "other.CFG", kConfig);
  for (const char* base : {"app", "other"}) {
    const Result result = RunCfgconv(dir_, {base});
    EXPECT_EQ(result.status, 5) << base;
    EXPECT_EQ(result.output, "Runtime error 005 at 0001:0004.\r\n") << base;
    EXPECT_EQ(ReadFile(dir_ / (std::string(base) + ".CFG")), kConfig);
    EXPECT_TRUE(fs::is_symlink(dir_ / (std::string(base) + ".$$$")));
  }
  EXPECT_EQ(ReadFile(dir_ / "victim"), "precious");
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

TEST_F(EndToEndTest, LongNamesWorkWholeAndLongerArgumentsAreRefused) {
  // A 255-byte base name whose file names are 259 bytes long.
  fs::create_directory(dir_ / "sub");
  const std::string base = "sub/" + std::string(251, 'n');
  WriteFile(dir_ / (base + ".CFG"), kConfig);
  Result result = RunCfgconv(dir_, {base});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadFile(dir_ / (base + ".CFG")), kConverted);

  // One byte more: refused, though its first 255 bytes name the file above.
  result = RunCfgconv(dir_, {base + "x"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.output, "Runtime error 003 at 0001:0003.\r\n");
  EXPECT_EQ(ReadFile(dir_ / (base + ".CFG")), kConverted);
  EXPECT_EQ(Listing(dir_ / "sub"),
            std::vector<std::string>{std::string(251, 'n') + ".CFG"});
}

TEST_F(EndToEndTest, CtrlCEndsTheRunWithStatus255AndNoReport) {
  // The configuration is a pipe, so the run waits on it mid-conversion.
  ASSERT_EQ(mkfifo((dir_ / "app.CFG").c_str(), 0644), 0);
  Child child(dir_, {"app"});
  // Opening the writing end succeeds once the run has opened the other; it
  // is tried without blocking, so a run that never comes cannot hang this.
  int writer = -1;
  for (int i = 0; i < 1000 && writer < 0; ++i) {
    writer = open((dir_ / "app.CFG").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(writer, 0);
  ASSERT_EQ(fcntl(writer, F_SETFL, 0), 0);
  ASSERT_EQ(write(writer, "1=a\r\n", 5), 5);
  // Once the temporary file exists, the run is reading the pipe.
  for (int i = 0; i < 1000 && !fs::exists(dir_ / "app.$$$"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(dir_ / "app.$$$"));
  kill(child.pid(), SIGINT);
  const Result result = child.Wait();
  close(writer);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(fs::exists(dir_ / "app.CFG"));
}

struct HostileCase {
  const char* title;
  std::string (*input)();
  // The expected output of `input`; for nullptr, any output with the
  // properties checked below.
  std::string (*output)(const std::string& input);
};

std::string TenMegabytes() { return std::string(10 * 1024 * 1024, 'a'); }

// An over-long line keeps its first 255 bytes.
std::string First255Bytes(const std::string& input) {
  return input.substr(0, 255) + "\r\n";
}

const HostileCase kHostileCases[] = {
    {"only Ctrl-Z", [] { return std::string(1000, '\x1a'); },
     [](const std::string&) { return std::string(); }},
    {"only =", [] { return std::string(10000, '='); }, First255Bytes},
    {"no line end in 10 MB",
     [] {
       std::string text = TenMegabytes();
       text[99] = '=';
       return text;
     },
     First255Bytes},
    {"a 10 MB line without =", [] { return TenMegabytes() + "\r\n1=a\r\n"; },
     [](const std::string&) { return std::string("1=a,1\r\n"); }},
    {"NUL and FFh bytes",
     [] { return std::string("\0=\xff\r\n\xff\xff=\0\0\r\n", 12); },
     [](const std::string& input) { return input; }},
    {"every byte value",
     [] {
       std::string text;
       for (int i = 0; i < 4096; ++i) text.push_back(static_cast<char>(i));
       return text;
     },
     nullptr},
    {"1 MiB of noise",
     [] {
       std::string text(1 << 20, '\0');
       unsigned state = 12345;
       for (char& byte : text) {
         state = state * 1103515245u + 12345u;
         byte = static_cast<char>(state >> 23);
       }
       return text;
     },
     nullptr},
};

// What a run's peak may exceed that of a tiny run by: a sanitized build's
// own allocator and shadow memory vary by some hundred KiB from run to run,
// far below what a 10 MB input held in memory would add.
#ifdef CFGCONV_SANITIZED
constexpr long kPeakSlackKib = 2048;
#else
constexpr long kPeakSlackKib = 256;
#endif

TEST_F(EndToEndTest, HostileInputNeitherCrashesNorGrowsMemory) {
  for (const HostileCase& c : kHostileCases) {
    // A started program's peak memory counts the copy of this process it
    // began as, so the big input is on disk only, and the peak is compared
    // with that of a tiny run: memory that grows with a 10 MB input shows.
    const std::string input = c.input();
    WriteFile(dir_ / "h.CFG", input);
    WriteFile(dir_ / "small.CFG", "1=a\r\n");
    const Result small = RunCfgconv(dir_, {"small"});
    ASSERT_EQ(small.status, 0);
    const Result result = RunCfgconv(dir_, {"h"});
    EXPECT_EQ(result.status, 0) << c.title;
    EXPECT_EQ(result.signal, 0) << c.title;
    const std::string output = ReadFile(dir_ / "h.CFG");
    if (c.output != nullptr) {
      EXPECT_EQ(output, c.output(input)) << c.title;
    }
    // Every line holds "=" and ends in CR LF; no line holds a CR of its own.
    std::size_t start = 0;
    while (start < output.size()) {
      const std::size_t end = output.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << c.title;
      const std::string line = output.substr(start, end - start);
      EXPECT_NE(line.find('='), std::string::npos) << c.title;
      EXPECT_EQ(line.find('\r'), std::string::npos) << c.title;
      EXPECT_LE(line.size(), 257u) << c.title;
      start = end + 2;
    }
    EXPECT_LE(result.peak_kib, small.peak_kib + kPeakSlackKib) << c.title;
  }
}

}  // namespace
}  // namespace cfgconv
