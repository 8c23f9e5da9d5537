// The built cfgconv on real files, in hostile or unusual surroundings: files
// planted under its names, a second run or an editor at work at the same
// time, signals at the worst moment, output nobody reads, directories and
// file systems that refuse what a run asks of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_acl.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace cfgconv {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

bool IsRoot() { return geteuid() == 0; }

class SurroundingsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  // Starts a run on app.CFG that, once its converted text is written out,
  // waits two seconds in the flush of the temporary file: it then holds
  // the lock, and the configuration is not yet replaced.
  std::unique_ptr<Child> StartRunThatWaitsInItsFlush() {
    std::unique_ptr<Child> child = StartRunHeldInItsFlush(dir_, 2000000);
    EXPECT_TRUE(Eventually([&] {
      return ReadFile(dir_ / "app.$$$") == kConverted;
    })) << "the run never wrote its temporary file";
    return child;
  }

  ScopedTempDir temp_{"world"};
  const fs::path dir_ = temp_.path();
};

// What stands under a run's two names before it starts, and what the run
// must leave of it.
struct PlantedCase {
  const char* title;
  void (*plant)(const fs::path& dir);
  bool needs_root;
  int status;
  const char* report;
  void (*check)(const fs::path& dir);
};

const PlantedCase kPlantedCases[] = {
    {"the temporary name is a hard link to the configuration",
     [](const fs::path& dir) {
       WriteFile(dir / "app.CFG", kConfig);
       fs::create_hard_link(dir / "app.CFG", dir / "app.$$$");
     },
     false, 5, "Runtime error 005 at 0001:0004.\r\n",
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "app.CFG"), kConfig);
       EXPECT_EQ(fs::hard_link_count(dir / "app.CFG"), 2u);
     }},
    {"the temporary name is a hard link to another file",
     [](const fs::path& dir) {
       WriteFile(dir / "app.CFG", kConfig);
       WriteFile(dir / "keep.txt", "precious", fs::perms(0664));
       fs::create_hard_link(dir / "keep.txt", dir / "app.$$$");
     },
     false, 0, "",
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "app.CFG"), kConverted);
       EXPECT_EQ(ReadFile(dir / "keep.txt"), "precious");
       EXPECT_EQ(ModeOf(dir / "keep.txt"), 0664u);
       EXPECT_EQ(fs::hard_link_count(dir / "keep.txt"), 1u);
     }},
    {"the temporary name is a FIFO",
     [](const fs::path& dir) {
       WriteFile(dir / "app.CFG", kConfig);
       ASSERT_EQ(mkfifo((dir / "app.$$$").c_str(), 0644), 0);
     },
     false, 5, "Runtime error 005 at 0001:0004.\r\n",
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "app.CFG"), kConfig);
       EXPECT_TRUE(fs::is_fifo(dir / "app.$$$"));
     }},
    {"the temporary name is a character device",
     [](const fs::path& dir) {
       WriteFile(dir / "app.CFG", kConfig);
       ASSERT_EQ(
           mknod((dir / "app.$$$").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
     },
     true, 5, "Runtime error 005 at 0001:0004.\r\n",
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "app.CFG"), kConfig);
       EXPECT_TRUE(fs::is_character_file(dir / "app.$$$"));
     }},
    {"the temporary name is a directory",
     [](const fs::path& dir) {
       WriteFile(dir / "app.CFG", kConfig);
       fs::create_directory(dir / "app.$$$");
     },
     false, 5, "Runtime error 005 at 0001:0004.\r\n",
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "app.CFG"), kConfig);
       EXPECT_TRUE(fs::is_directory(dir / "app.$$$"));
     }},
    {"the configuration is a link to the temporary name",
     [](const fs::path& dir) {
       WriteFile(dir / "app.$$$", kConfig);
       fs::create_symlink("app.$$$", dir / "app.CFG");
     },
     false, 5, "Runtime error 005 at 0001:0004.\r\n",
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "app.$$$"), kConfig);
       EXPECT_TRUE(fs::is_symlink(dir / "app.CFG"));
     }},
    {"the configuration is a link to a read-only file",
     [](const fs::path& dir) {
       WriteFile(dir / "target", kConfig, fs::perms(0444));
       fs::create_symlink("target", dir / "app.CFG");
     },
     false, 5, "Runtime error 005 at 0001:0072.\r\n",
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "target"), kConfig);
       EXPECT_TRUE(fs::is_symlink(dir / "app.CFG"));
       EXPECT_EQ(ReadFile(dir / "app.$$$"), kConverted);
     }},
    {"the configuration is a link to a writable file",
     [](const fs::path& dir) {
       WriteFile(dir / "target", kConfig, fs::perms(0640));
       fs::create_symlink("target", dir / "app.CFG");
     },
     false, 0, "",
     [](const fs::path& dir) {
       // The link is replaced by the converted file; what it named stays.
       EXPECT_FALSE(fs::is_symlink(dir / "app.CFG"));
       EXPECT_EQ(ReadFile(dir / "app.CFG"), kConverted);
       EXPECT_EQ(ModeOf(dir / "app.CFG"), 0640u);
       EXPECT_EQ(ReadFile(dir / "target"), kConfig);
     }},
};

TEST_F(SurroundingsTest, WhatStandsUnderTheNamesIsNeverWrittenThrough) {
  for (const PlantedCase& c : kPlantedCases) {
    SCOPED_TRACE(c.title);
    if (c.needs_root && !IsRoot()) {
      std::cout << "skipped without root: " << c.title << "\n";
      continue;
    }
    for (const std::string& name : Listing(dir_)) fs::remove_all(dir_ / name);
    c.plant(dir_);
    const Result result = RunCfgconv(dir_, {"app"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, c.report);
    c.check(dir_);
  }
}

TEST_F(SurroundingsTest, AFilePlantedByAnotherUserGetsNothingOfTheRun) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to plant as another user";
  // A shared directory such as /tmp: anyone may make files, only their
  // owner (or root) may erase them.
  fs::permissions(dir_, fs::perms(01777));
  WriteFile(dir_ / "app.CFG", kConfig, fs::perms(0600));
  WriteFile(dir_ / "app.$$$", "", fs::perms(0666));
  ASSERT_EQ(chown((dir_ / "app.$$$").c_str(), kNobody, kNobody), 0);
  // The planter keeps the file open, to read what comes and to write later.
  const int planted = open((dir_ / "app.$$$").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(planted, 0);
  const Result result = RunCfgconv(dir_, {"app"});
  EXPECT_EQ(result.status, 0);
  char seen[64];
  EXPECT_EQ(pread(planted, seen, sizeof seen, 0), 0);
  EXPECT_EQ(pwrite(planted, "evil=1\r\n", 8, 0), 8);
  close(planted);
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
  EXPECT_EQ(ModeOf(dir_ / "app.CFG"), 0600u);
  struct stat status;
  ASSERT_EQ(stat((dir_ / "app.CFG").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
}

TEST_F(SurroundingsTest, AReadOnlyConfigurationMadeWritableConvertsNextTime) {
  WriteFile(dir_ / "app.CFG", kConfig, fs::perms(0444));
  Result result = RunCfgconv(dir_, {"app"});
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 0001:0072.\r\n");
  fs::permissions(dir_ / "app.CFG", fs::perms(0644));
  result = RunCfgconv(dir_, {"app"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
  EXPECT_EQ(ModeOf(dir_ / "app.CFG"), 0644u);
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
}

TEST_F(SurroundingsTest, ASecondRunAtOnceIsRefusedWith32AndTouchesNothing) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  WriteFile(dir_ / "app.CFG", kConfig);
  std::unique_ptr<Child> first = StartRunThatWaitsInItsFlush();
  const Result second = RunCfgconv(dir_, {"app"});
  EXPECT_EQ(second.status, 32);
  EXPECT_EQ(second.output, "Runtime error 032 at 0001:0003.\r\n");
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConfig);
  EXPECT_EQ(ReadFile(dir_ / "app.$$$"), kConverted);
  EXPECT_EQ(first->Wait().status, 0);
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
}

TEST_F(SurroundingsTest, AConfigurationSavedByAnEditorMeanwhileIsKept) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  WriteFile(dir_ / "app.CFG", kConfig);
  std::unique_ptr<Child> run = StartRunThatWaitsInItsFlush();
  // An editor writes a new file and renames it over the old one.
  WriteFile(dir_ / "app.new", "edited=1\r\n");
  fs::rename(dir_ / "app.new", dir_ / "app.CFG");
  const Result result = run->Wait();
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 0001:0072.\r\n");
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), "edited=1\r\n");
  EXPECT_EQ(ReadFile(dir_ / "app.$$$"), kConverted);
}

// A second program that renames files around the run's names at the
// instant of the exchange, before or after it: what it put there is kept,
// and the next run converts what the configuration holds. Each row starts
// with app.CFG "1=a" (0644) and the other program's app.new "7=edited"
// (0640).
struct ExchangeRaceCase {
  const char* title;
  const char* when;     // "before" or "after" the exchange
  const char* renames;  // "FROM>TO", several joined by "|"
  int pause_us;         // after the renames: 0 for the same clock tick
  int status;
  const char* report;
  const char* config;     // app.CFG afterwards
  const char* temporary;  // app.$$$ afterwards, or null where it is gone
  unsigned temporary_mode;
  std::vector<std::string> names;  // the directory afterwards
  const char* next;                // app.CFG after the next run
};

constexpr char kRefusedReport[] = "Runtime error 005 at 0001:0072.\r\n";

const ExchangeRaceCase kExchangeRaceCases[] = {
    {"an editor saves the configuration right after the exchange",
     "after",
     "app.new>app.CFG",
     0,
     5,
     kRefusedReport,
     "7=edited\r\n",
     "1=a\r\n",
     0644,
     {"app.$$$", "app.CFG"},
     "7=edited,1\r\n"},
    {"an editor saves the configuration right before the exchange",
     "before",
     "app.new>app.CFG",
     0,
     5,
     kRefusedReport,
     "7=edited\r\n",
     "1=a,1\r\n",
     0600,
     {"app.$$$", "app.CFG"},
     "7=edited,1\r\n"},
    {"a program puts its own file under the temporary name right before the "
     "exchange",
     "before",
     "app.new>app.$$$",
     0,
     5,
     kRefusedReport,
     "1=a\r\n",
     "7=edited\r\n",
     0640,
     {"app.$$$", "app.CFG"},
     "1=a,1\r\n"},
    // Not erased: the change times tell, a tick apart.
    {"a program moves the temporary file away and puts its own there a tick "
     "before the exchange",
     "before",
     "app.$$$>away|app.new>app.$$$",
     20000,
     5,
     kRefusedReport,
     "1=a\r\n",
     "7=edited\r\n",
     0640,
     {"app.$$$", "app.CFG", "away"},
     "1=a,1\r\n"},
    // A name that only looks like that of an erased file.
    {"an editor keeps the old file as 'app.$$$ (deleted)' and saves right "
     "before the exchange",
     "before",
     "app.CFG>app.$$$ (deleted)|app.new>app.CFG",
     0,
     5,
     kRefusedReport,
     "7=edited\r\n",
     "1=a,1\r\n",
     0600,
     {"app.$$$", "app.$$$ (deleted)", "app.CFG"},
     "7=edited,1\r\n"},
    {"a program puts the old file back right after the exchange",
     "after",
     "app.$$$>app.CFG",
     0,
     5,
     kRefusedReport,
     "1=a\r\n",
     nullptr,
     0,
     {"app.CFG", "app.new"},
     "1=a,1\r\n"},
    // The run has done what it was to do: it succeeded, and what the other
    // program put there stays until the next run.
    {"a program puts its own file under the temporary name right after the "
     "exchange",
     "after",
     "app.new>app.$$$",
     0,
     0,
     "",
     "1=a,1\r\n",
     "7=edited\r\n",
     0640,
     {"app.$$$", "app.CFG"},
     "1=a,1,1\r\n"},
    {"a program takes the old file away right after the exchange",
     "after",
     "app.$$$>app.old",
     0,
     0,
     "",
     "1=a,1\r\n",
     nullptr,
     0,
     {"app.CFG", "app.new", "app.old"},
     "1=a,1,1\r\n"},
};

TEST_F(SurroundingsTest, WhatAnotherProgramPutsThereAtTheExchangeIsKept) {
  const char* hook = CFGCONV_EXCHANGE_HOOK;
  if (access(hook, R_OK) != 0) {
    GTEST_SKIP() << "this user cannot load " << hook;
  }
  for (const ExchangeRaceCase& c : kExchangeRaceCases) {
    SCOPED_TRACE(c.title);
    for (const std::string& name : Listing(dir_)) fs::remove_all(dir_ / name);
    WriteFile(dir_ / "app.CFG", "1=a\r\n", fs::perms(0644));
    WriteFile(dir_ / "app.new", "7=edited\r\n", fs::perms(0640));
    const Result result = RunCfgconv(
        dir_, {"app"},
        RunOptions{
            .environment = {std::string("LD_PRELOAD=") + hook,
                            std::string("CFGCONV_HOOK_WHEN=") + c.when,
                            std::string("CFGCONV_HOOK_RENAMES=") + c.renames,
                            "CFGCONV_HOOK_PAUSE=" + std::to_string(c.pause_us),
                            // A sanitized build's runtime must otherwise load
                            // first.
                            "ASAN_OPTIONS=verify_asan_link_order=0"}});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.report);
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), c.config);
    if (c.temporary != nullptr) {
      EXPECT_EQ(ReadFile(dir_ / "app.$$$"), c.temporary);
      EXPECT_EQ(ModeOf(dir_ / "app.$$$"), c.temporary_mode);
    }
    EXPECT_EQ(Listing(dir_), c.names);
    const Result next = RunCfgconv(dir_, {"app"});
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), c.next);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "app.$$$")));
  }
}

// What the system does at each step of the replacement, the flushes and
// the close of the copy, the exchange of the two names, the removal of the
// old file and putting it back: the configuration stays whole. A copy left
// behind under the temporary name, after it was given the configuration's
// mode and ACL, is left its owner's alone, whatever the configuration
// granted.
struct ReplaceStepCase {
  const char* title;
  std::vector<std::string> injections;  // strace -e inject= specs
  const char* report;                   // its number is the status
  const std::string* config;            // what app.CFG holds afterwards
  const std::string* temporary;         // app.$$$, or null when it is gone
  // The run is given the configuration's full name, not its name in the
  // directory it runs in.
  bool full_name = false;
  // A signal that ends the run, with no report: by that signal, or with
  // status 255 for a Ctrl-C (SIGINT).
  int signal = 0;
};

// Stands in an injection for the number of the first lookup after the
// exchange, counted in a run without the injection.
constexpr const char* kFirstLookupAfterExchange = "FIRST_LOOKUP_AFTER_EXCHANGE";

const ReplaceStepCase kReplaceStepCases[] = {
    {"the copy's flush, after its attributes, fails",
     {"fsync:error=EIO:when=1"},
     "Runtime error 160 at 0001:0071.\r\n",
     &kConfig,
     &kConverted},
    {"the directory's flush before the exchange fails",
     {"fsync:error=EIO:when=2"},
     "Runtime error 160 at 0001:0072.\r\n",
     &kConfig,
     &kConverted},
    {"the copy's close fails",
     {"close:error=EIO:when=1"},
     "Runtime error 160 at 0001:0071.\r\n",
     &kConfig,
     &kConverted},
    {"the exchange fails (EIO)",
     {"renameat2:error=EIO"},
     "Runtime error 162 at 0001:0008.\r\n",
     &kConfig,
     &kConverted},
    {"the exchange fails (EBUSY, as at a mount point)",
     {"renameat2:error=EBUSY"},
     "Runtime error 162 at 0001:0008.\r\n",
     &kConfig,
     &kConverted},
    {"the configuration is gone at the exchange",
     {"renameat2:error=ENOENT"},
     "Runtime error 002 at 0001:0008.\r\n",
     &kConfig,
     &kConverted},
    {"the exchange is refused by the directory",
     {"renameat2:error=EPERM"},
     "Runtime error 005 at 0001:0072.\r\n",
     &kConfig,
     &kConverted,
     true},
    {"the exchange fails otherwise",
     {"renameat2:error=EXDEV"},
     "Runtime error 017 at 0001:0008.\r\n",
     &kConfig,
     &kConverted,
     true},
    {"no exchange on this file system: one rename over the old name",
     {"renameat2:error=EINVAL"},
     "",
     &kConverted,
     nullptr,
     true},
    {"no exchange, and the rename is refused by the directory",
     {"renameat2:error=EINVAL", "renameat:error=EACCES"},
     "Runtime error 005 at 0001:0072.\r\n",
     &kConfig,
     &kConverted,
     true},
    // The old file is put back in its place.
    {"the old file cannot be removed, and is put back",
     {"unlinkat:error=EIO"},
     "Runtime error 162 at 0001:0008.\r\n",
     &kConfig,
     &kConverted},
    {"the old file cannot be removed, and is put back (full name)",
     {"unlinkat:error=EIO"},
     "Runtime error 162 at 0001:0008.\r\n",
     &kConfig,
     &kConverted,
     true},
    {"the old file cannot be removed nor put back",
     {"unlinkat:error=EIO", "renameat2:error=EIO:when=2"},
     "Runtime error 162 at 0001:0008.\r\n",
     &kConverted,
     &kConfig,
     true},
    // Where the name stands cannot be told, and neither file is touched,
    // not even made private, since the converted one may hold the name.
    {"the name cannot be looked up after the exchange",
     {"newfstatat:error=EIO:when=" + std::string(kFirstLookupAfterExchange)},
     "Runtime error 162 at 0001:0008.\r\n",
     &kConverted,
     &kConfig},
    // A signal once the copy has the configuration's mode ends the run
    // before the exchange, with the copy made private first.
    {"SIGTERM as the copy is given the configuration's mode",
     {"fchmod:signal=TERM:when=1"},
     "",
     &kConfig,
     &kConverted,
     false,
     SIGTERM},
    {"SIGHUP as the copy is closed",
     {"close:signal=HUP:when=1"},
     "",
     &kConfig,
     &kConverted,
     false,
     SIGHUP},
    {"Ctrl-C as the copy is closed",
     {"close:signal=INT:when=1"},
     "",
     &kConfig,
     &kConverted,
     false,
     SIGINT},
};

// The number, among the newfstatat calls `trace` holds, of the first after
// the exchange; 0 when there is none. Which calls come as newfstatat depends
// on the C library (an fstat is one since glibc 2.33).
int FirstLookupAfterExchange(const fs::path& trace) {
  std::ifstream lines(trace);
  int lookups = 0;
  bool exchanged = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("resumed>") != std::string::npos) continue;
    if (line.find("renameat2(") != std::string::npos) exchanged = true;
    if (line.find("newfstatat(") == std::string::npos) continue;
    ++lookups;
    if (exchanged) return lookups;
  }
  return 0;
}

TEST_F(SurroundingsTest, EachStepOfTheReplacementLeavesAWholeConfiguration) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  const fs::path trace =
      fs::temp_directory_path() / ("cfgconv-steps-" + std::to_string(getpid()));
  const Acl granting = {{kUserObj, 6},
                        {kUser, 4, kNobody},
                        {kGroupObj, 4},
                        {kMask, 4},
                        {kOther, 4}};
  for (const ReplaceStepCase& c : kReplaceStepCases) {
    SCOPED_TRACE(c.title);
    for (const std::string& name : Listing(dir_)) fs::remove_all(dir_ / name);
    WriteFile(dir_ / "app.CFG", kConfig, fs::perms(0644));
    const bool has_acl = WriteAcl(dir_ / "app.CFG", granting) == 0;
    RunOptions options{.strace = {"-f", "-qq", "-o", "/dev/null", "-P",
                                  dir_.string(), "-P",
                                  (dir_ / "app.$$$").string()}};
    for (std::string injection : c.injections) {
      if (const std::size_t at = injection.find(kFirstLookupAfterExchange);
          at != std::string::npos) {
        // Counted in a run like this one, with nothing injected.
        RunOptions dry_run = options;
        const auto output_option =
            std::find(dry_run.strace.begin(), dry_run.strace.end(), "-o");
        ASSERT_TRUE(output_option != dry_run.strace.end() &&
                    output_option + 1 != dry_run.strace.end())
            << "strace is told no output file";
        *(output_option + 1) = trace.string();
        RunCfgconv(dir_, {"app"}, dry_run);
        const int number = FirstLookupAfterExchange(trace);
        fs::remove(trace);
        ASSERT_GT(number, 0) << "no lookup after the exchange";
        for (const std::string& name : Listing(dir_)) {
          fs::remove_all(dir_ / name);
        }
        WriteFile(dir_ / "app.CFG", kConfig, fs::perms(0644));
        WriteAcl(dir_ / "app.CFG", granting);
        injection.replace(at, std::string(kFirstLookupAfterExchange).size(),
                          std::to_string(number));
      }
      options.strace.push_back("-e");
      options.strace.push_back("inject=" + injection);
    }
    const Result result = RunCfgconv(
        dir_, {c.full_name ? (dir_ / "app").string() : "app"}, options);
    if (c.signal == SIGINT) {
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(result.signal, 0);
    } else if (c.signal != 0) {
      EXPECT_EQ(result.status, -1);
      EXPECT_EQ(result.signal, c.signal);
    } else {
      EXPECT_EQ(result.status,
                *c.report == '\0' ? 0 : std::stoi(c.report + 14));
    }
    EXPECT_EQ(result.output, c.report);
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), *c.config);
    // Converted or not, the configuration keeps its mode and ACL.
    EXPECT_EQ(ModeOf(dir_ / "app.CFG"), 0644u);
    if (has_acl) {
      EXPECT_TRUE(ReadAcl(dir_ / "app.CFG").has_value());
    }
    if (c.temporary == nullptr) {
      EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
      continue;
    }
    EXPECT_EQ(ReadFile(dir_ / "app.$$$"), *c.temporary);
    if (c.temporary != &kConverted) continue;
    EXPECT_EQ(ModeOf(dir_ / "app.CFG"), 0644u);
    EXPECT_EQ(ModeOf(dir_ / "app.$$$"), 0600u);
    EXPECT_FALSE(ReadAcl(dir_ / "app.$$$").has_value());
    if (has_acl) {
      EXPECT_TRUE(ReadAcl(dir_ / "app.CFG").has_value());
    }
  }
}

// Where the file system keeps no locks, a second run, or any program, may
// erase the temporary file and make its own: that file never takes the
// configuration's place.
TEST_F(SurroundingsTest, ATemporaryFileSomeoneElseMadeNeverReplacesTheFile) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  WriteFile(dir_ / "app.CFG", kConfig);
  std::unique_ptr<Child> run = StartRunThatWaitsInItsFlush();
  fs::remove(dir_ / "app.$$$");
  WriteFile(dir_ / "app.$$$", "half=written\r\n", fs::perms(0600));
  const Result result = run->Wait();
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 0001:0072.\r\n");
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConfig);
  EXPECT_EQ(ReadFile(dir_ / "app.$$$"), "half=written\r\n");
}

// Without locks, the file this run made could be erased by another program
// and its number given to a new file; a run keeps its files open to the
// end, so a file put under the temporary name is always another file.
TEST_F(SurroundingsTest, WithoutLocksAFileMadeInTheTemporarysPlaceIsKnown) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  WriteFile(dir_ / "app.CFG", kConfig);
  const std::string temporary = (dir_ / "app.$$$").string();
  Child run(
      dir_, {"app"},
      RunOptions{.strace = {"-f", "-qq", "-o", "/dev/null", "-e",
                            "inject=flock:error=ENOLCK", "-e",
                            "inject=renameat2:delay_enter=1500000:when=1"}});
  ASSERT_TRUE(Eventually([&] { return ReadFile(temporary) == kConverted; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fs::remove(temporary);
  WriteFile(temporary, "stranger\r\n", fs::perms(0600));
  const Result result = run.Wait();
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 0001:0072.\r\n");
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConfig);
  EXPECT_EQ(ReadFile(temporary), "stranger\r\n");
}

// A copy left behind by a refused run is its owner's alone: the mode it was
// given may be one the configuration no longer has.
TEST_F(SurroundingsTest, ACopyLeftBehindKeepsNoModeTheFileGaveUp) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  WriteFile(dir_ / "app.CFG", kConfig, fs::perms(0644));
  // The second flush is the directory's, after the erase's check.
  Child run(dir_, {"app"},
            RunOptions{.strace = {"-f", "-qq", "-o", "/dev/null", "-e",
                                  "inject=fsync:delay_enter=1500000:when=2"}});
  ASSERT_TRUE(Eventually([&] {
    return ReadFile(dir_ / "app.$$$") == kConverted &&
           ModeOf(dir_ / "app.$$$") == 0644;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  fs::permissions(dir_ / "app.CFG", fs::perms(0600));
  const Result result = run.Wait();
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 0001:0072.\r\n");
  EXPECT_EQ(ModeOf(dir_ / "app.CFG"), 0600u);
  EXPECT_EQ(ReadFile(dir_ / "app.$$$"), kConverted);
  EXPECT_EQ(ModeOf(dir_ / "app.$$$"), 0600u);
}

// A change of group in the instant before the replacement moves only the
// change time, which the rename itself moves: the run looks at the file
// once more right before it, and the change is kept.
TEST_F(SurroundingsTest, AChangeOfGroupJustBeforeTheReplacementIsKept) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  if (!IsRoot()) GTEST_SKIP() << "needs root to change a file's group";
  WriteFile(dir_ / "app.CFG", kConfig);
  Child run(dir_, {"app"},
            RunOptions{.strace = {"-f", "-qq", "-o", "/dev/null", "-e",
                                  "inject=fsync:delay_enter=1500000:when=2"}});
  // The second flush is the directory's, after the erase's check.
  ASSERT_TRUE(Eventually([&] {
    return ReadFile(dir_ / "app.$$$") == kConverted &&
           ModeOf(dir_ / "app.$$$") == 0644;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(chown((dir_ / "app.CFG").c_str(), static_cast<uid_t>(-1), 1), 0);
  const Result result = run.Wait();
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output, "Runtime error 005 at 0001:0072.\r\n");
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConfig);
  struct stat config;
  ASSERT_EQ(stat((dir_ / "app.CFG").c_str(), &config), 0);
  EXPECT_EQ(config.st_gid, 1u);
}

// A run that fails at the replacement's check or at the replacement itself
// ends with its signals held, or dropped where the converted file already
// holds the name; either way a signal must be able to end it while its
// report waits to be written, which may be for ever.
TEST_F(SurroundingsTest, ASignalEndsARunWhoseReportCannotBeWritten) {
  struct StuckCase {
    const char* title;
    unsigned mode;
    bool flush_fails_after_exchange;
    const std::string* config;
  };
  const char* hook = CFGCONV_EXCHANGE_HOOK;
  for (const StuckCase& c : {
           StuckCase{"a read-only configuration, refused", 0444, false,
                     &kConfig},
           StuckCase{"the directory's flush after the replacement fails", 0644,
                     true, &kConverted},
       }) {
    SCOPED_TRACE(c.title);
    if (c.flush_fails_after_exchange && access(hook, R_OK) != 0) {
      std::cout << "skipped, this user cannot load " << hook << ": " << c.title
                << "\n";
      continue;
    }
    for (const std::string& name : Listing(dir_)) fs::remove_all(dir_ / name);
    WriteFile(dir_ / "app.CFG", kConfig, fs::perms(c.mode));
    RunOptions options{.output_full = true};
    if (c.flush_fails_after_exchange) {
      options.environment = {std::string("LD_PRELOAD=") + hook,
                             "CFGCONV_HOOK_WHEN=after",
                             "CFGCONV_HOOK_FAIL_FLUSHES=1",
                             "ASAN_OPTIONS=verify_asan_link_order=0"};
    }
    Child run(dir_, {(dir_ / "app").string()}, options);
    ASSERT_TRUE(Eventually([&] {
      return ReadFile(dir_ / "app.$$$") == kConverted ||
             ReadFile(dir_ / "app.CFG") == kConverted;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(run.pid(), SIGTERM);
    const std::optional<Result> result = run.WaitAtMost(3000);
    ASSERT_TRUE(result.has_value()) << "a signal could not end the run";
    EXPECT_EQ(result->signal, SIGTERM);
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), *c.config);
  }
}

// What the lock call answers; a file system without locks is no failure.
TEST_F(SurroundingsTest, AFileSystemWithoutLocksGoesOnWithout) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  struct LockCase {
    const char* error;
    int status;
    const char* report;
  };
  for (const LockCase& c : {
           LockCase{"ENOLCK", 0, ""},
           LockCase{"EOPNOTSUPP", 0, ""},
           LockCase{"ENOSYS", 0, ""},
           LockCase{"EAGAIN", 32, "Runtime error 032 at 0001:0003.\r\n"},
           LockCase{"EIO", 162, "Runtime error 162 at 0001:0003.\r\n"},
       }) {
    SCOPED_TRACE(c.error);
    WriteFile(dir_ / "app.CFG", kConfig);
    const Result result = RunCfgconv(
        dir_, {"app"},
        RunOptions{.strace = {"-f", "-qq", "-o", "/dev/null", "-e",
                              std::string("inject=flock:error=") + c.error}});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.report);
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), c.status == 0 ? kConverted : kConfig);
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
  }
}

TEST_F(SurroundingsTest, ARunThatWaitedForTheLockFindsANewFileAndGives32) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  WriteFile(dir_ / "app.CFG", kConfig);
  // The late run opens the old file, then waits before it locks it, while
  // another run converts it to the end.
  Child late(dir_, {"app"},
             RunOptions{.strace = {"-f", "-qq", "-o", "/dev/null", "-e",
                                   "inject=flock:delay_enter=1500000"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Result first = RunCfgconv(dir_, {"app"});
  EXPECT_EQ(first.status, 0);
  const Result result = late.Wait();
  EXPECT_EQ(result.status, 32);
  EXPECT_EQ(result.output, "Runtime error 032 at 0001:0003.\r\n");
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
}

// When the meddling starts: once the converted file is complete (the run
// waits at the replacement), once it has taken the configuration's name
// (the run waits at the removal of the old file), or half a second after
// the start (at the lock).
enum class Moment { kTemporaryComplete, kExchanged, kSoonAfterStart };

// What another program does while a run waits at its lock, its replacement
// or the removal of the old file.
struct MeddlingCase {
  const char* title;
  const char* waits_at;  // the calls the run waits at, as strace names them
  Moment moment;
  void (*meddle)(const fs::path& dir);
  int status;
  const char* report;
  void (*check)(const fs::path& dir);
};

// The run converts `d/app`; d is a link to dir1, and dir2 holds files of the
// same names.
void MakeLinkedDirectories(const fs::path& dir) {
  fs::create_directory(dir / "dir1");
  fs::create_directory(dir / "dir2");
  WriteFile(dir / "dir1" / "app.CFG", kConfig);
  WriteFile(dir / "dir1" / "app.$$$", "left by an earlier run\r\n");
  WriteFile(dir / "dir2" / "app.CFG", "other=1\r\n");
  WriteFile(dir / "dir2" / "app.$$$", "planted=1\r\n");
  fs::create_directory_symlink("dir1", dir / "d");
}

void PointLinkAtDir2(const fs::path& dir) {
  fs::remove(dir / "d");
  fs::create_directory_symlink("dir2", dir / "d");
}

void ExpectConvertedInDir1AndDir2Untouched(const fs::path& dir) {
  EXPECT_EQ(ReadFile(dir / "dir1" / "app.CFG"), kConverted);
  EXPECT_EQ(Listing(dir / "dir1"), std::vector<std::string>{"app.CFG"});
  EXPECT_EQ(ReadFile(dir / "dir2" / "app.CFG"), "other=1\r\n");
  EXPECT_EQ(ReadFile(dir / "dir2" / "app.$$$"), "planted=1\r\n");
}

const MeddlingCase kMeddlingCases[] = {
    {"the directory link is pointed elsewhere before the lock", "flock",
     Moment::kSoonAfterStart, PointLinkAtDir2, 0, "",
     ExpectConvertedInDir1AndDir2Untouched},
    {"the directory link is pointed elsewhere before the replacement",
     "rename,renameat,renameat2", Moment::kTemporaryComplete, PointLinkAtDir2,
     0, "", ExpectConvertedInDir1AndDir2Untouched},
    {"the directory link is pointed elsewhere before the old file goes",
     "unlink,unlinkat", Moment::kExchanged, PointLinkAtDir2, 0, "",
     ExpectConvertedInDir1AndDir2Untouched},
    {"the directory link is removed before the replacement",
     "rename,renameat,renameat2", Moment::kTemporaryComplete,
     [](const fs::path& dir) { fs::remove(dir / "d"); }, 0, "",
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "dir1" / "app.CFG"), kConverted);
       EXPECT_EQ(Listing(dir / "dir1"), std::vector<std::string>{"app.CFG"});
     }},
    // The file read is still under the name's link, but the name has
    // changed: a link now stands where the file stood. The name is never
    // missing on the way there: the file gets its second name first, which
    // already changes it as the run sees it (its change time), and the link
    // takes the first name in a single rename. Whichever of these the run
    // looks at, it meets a changed file, never a gap between two steps.
    {"the configuration is moved away and a link to it put in its place",
     "rename,renameat,renameat2", Moment::kTemporaryComplete,
     [](const fs::path& dir) {
       fs::create_hard_link(dir / "dir1" / "app.CFG",
                            dir / "dir1" / "kept.CFG");
       fs::create_symlink("kept.CFG", dir / "dir1" / "app.link");
       fs::rename(dir / "dir1" / "app.link", dir / "dir1" / "app.CFG");
     },
     5, "Runtime error 005 at 0001:0072.\r\n",
     [](const fs::path& dir) {
       EXPECT_TRUE(fs::is_symlink(dir / "dir1" / "app.CFG"));
       EXPECT_EQ(ReadFile(dir / "dir1" / "kept.CFG"), kConfig);
       EXPECT_EQ(ReadFile(dir / "dir1" / "app.$$$"), kConverted);
     }},
    {"the configuration's mode is changed in the instant before the "
     "replacement",
     "rename,renameat,renameat2", Moment::kTemporaryComplete,
     [](const fs::path& dir) {
       fs::permissions(dir / "dir1" / "app.CFG", fs::perms(0600));
     },
     5, "Runtime error 005 at 0001:0072.\r\n",
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "dir1" / "app.CFG"), kConfig);
       EXPECT_EQ(ModeOf(dir / "dir1" / "app.CFG"), 0600u);
       EXPECT_EQ(ReadFile(dir / "dir1" / "app.$$$"), kConverted);
     }},
    // The editor's file is exchanged with the converted one, found not to
    // be the file read, and put back.
    {"an editor saves the configuration in the instant before the "
     "replacement",
     "rename,renameat,renameat2", Moment::kTemporaryComplete,
     [](const fs::path& dir) {
       WriteFile(dir / "dir1" / "app.new", "edited=1\r\n");
       fs::rename(dir / "dir1" / "app.new", dir / "dir1" / "app.CFG");
     },
     5, "Runtime error 005 at 0001:0072.\r\n",
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "dir1" / "app.CFG"), "edited=1\r\n");
       EXPECT_EQ(ReadFile(dir / "dir1" / "app.$$$"), kConverted);
     }},
};

TEST_F(SurroundingsTest, WhatOthersDoDuringTheReplacementIsLeftToThem) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  for (const MeddlingCase& c : kMeddlingCases) {
    SCOPED_TRACE(c.title);
    for (const std::string& name : Listing(dir_)) fs::remove_all(dir_ / name);
    MakeLinkedDirectories(dir_);
    Child run(dir_, {"d/app"},
              RunOptions{.strace = {"-f", "-qq", "-o", "/dev/null", "-e",
                                    std::string("inject=") + c.waits_at +
                                        ":delay_enter=1500000"}});
    const fs::path temporary = dir_ / "dir1" / "app.$$$";
    if (c.moment == Moment::kSoonAfterStart) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(Eventually([&] {
      switch (c.moment) {
        case Moment::kTemporaryComplete:
          return ReadFile(temporary) == kConverted;
        case Moment::kExchanged:
          return ReadFile(temporary) == kConfig;
        case Moment::kSoonAfterStart:
          return true;
      }
      return false;
    }));
    c.meddle(dir_);
    const Result result = run.Wait();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.report);
    c.check(dir_);
  }
}

TEST_F(SurroundingsTest, RunsTwoAtATimeNeverLoseTheConfiguration) {
  const std::string once = "1=a,1\r\n";
  const std::string twice = "1=a,1,1\r\n";
  constexpr int kPairs = 40;
  for (int i = 0; i < kPairs; ++i) {
    const std::string base = "s" + std::to_string(i);
    WriteFile(dir_ / (base + ".CFG"), "1=a\r\n");
    Child first(dir_, {base});
    Child second(dir_, {base});
    const Result results[] = {first.Wait(), second.Wait()};
    SCOPED_TRACE(base);
    int converted = 0;
    for (const Result& result : results) {
      // Refused while the other holds the file; the file is never missing.
      EXPECT_TRUE(result.status == 0 || result.status == 32)
          << result.status << " " << result.output;
      converted += result.status == 0 ? 1 : 0;
    }
    ASSERT_TRUE(fs::exists(dir_ / (base + ".CFG")));
    EXPECT_EQ(ReadFile(dir_ / (base + ".CFG")), converted == 2 ? twice : once);
    EXPECT_FALSE(fs::exists(dir_ / (base + ".$$$")));
  }
}

// A signal delivered when the run makes a call on the configuration.
struct SignalCase {
  const char* title;
  const char* inject;
  bool ignore_interrupt;
  int status;  // -1: ended by `signal`
  int signal;
  const std::string* config;
};

// Once the converted file has taken the configuration's place, the run has
// succeeded: a signal held until then no longer changes the status, so that
// a script that runs it again on a failure does not convert twice.
const SignalCase kSignalCases[] = {
    {"SIGTERM at the replacement", "renameat2:signal=TERM", false, 0, 0,
     &kConverted},
    {"SIGINT at the replacement", "renameat2:signal=INT", false, 0, 0,
     &kConverted},
    {"SIGTERM at the removal of the old file", "unlinkat:signal=TERM", false, 0,
     0, &kConverted},
    {"SIGHUP at the removal of the old file", "unlinkat:signal=HUP", false, 0,
     0, &kConverted},
    {"SIGQUIT at the removal of the old file", "unlinkat:signal=QUIT", false, 0,
     0, &kConverted},
    {"SIGUSR1 at the removal of the old file", "unlinkat:signal=USR1", false, 0,
     0, &kConverted},
    {"SIGINT at the removal of the old file", "unlinkat:signal=INT", false, 0,
     0, &kConverted},
    {"SIGINT at a removal that fails: the old file is put back",
     "unlinkat:error=EIO:signal=INT", false, 255, 0, &kConfig},
    {"SIGTERM at a replacement that fails", "renameat2:error=EIO:signal=TERM",
     false, -1, SIGTERM, &kConfig},
    {"SIGTERM at the first read", "read:signal=TERM:when=1", false, -1, SIGTERM,
     &kConfig},
    {"SIGINT at the first read", "read:signal=INT:when=1", false, 255, 0,
     &kConfig},
    {"SIGINT at a replacement that fails", "renameat2:error=EIO:signal=INT",
     false, 255, 0, &kConfig},
    {"SIGINT at the first read, ignored by the caller",
     "read:signal=INT:when=1", true, 0, 0, &kConverted},
    // The copy's close is the second close traced, after the
    // configuration's.
    {"SIGWINCH, which ends nothing, as the copy is closed",
     "close:signal=WINCH:when=2", false, 0, 0, &kConverted},
    {"SIGCHLD, which ends nothing, as the copy is closed",
     "close:signal=CHLD:when=2", false, 0, 0, &kConverted},
    {"SIGINT, ignored by the caller, as the copy is closed",
     "close:signal=INT:when=2", true, 0, 0, &kConverted},
    {"SIGTERM as the copy is closed", "close:signal=TERM:when=2", false, -1,
     SIGTERM, &kConfig},
};

TEST_F(SurroundingsTest, ASignalDuringTheReplacementWaitsForItsEnd) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  const std::string config = (dir_ / "app.CFG").string();
  for (const SignalCase& c : kSignalCases) {
    SCOPED_TRACE(c.title);
    fs::remove(dir_ / "app.$$$");
    WriteFile(config, kConfig);
    const Result result = RunCfgconv(
        dir_, {(dir_ / "app").string()},
        RunOptions{
            .ignore_interrupt = c.ignore_interrupt,
            // The configuration's handle, the copy's,
            // and the directory's, by which the
            // replacement goes.
            .strace = {"-f", "-qq", "-o", "/dev/null", "-P", config, "-P",
                       (dir_ / "app.$$$").string(), "-P", dir_.string(), "-e",
                       std::string("inject=") + c.inject}});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFile(config), *c.config);
    if (c.config == &kConverted) {
      EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
    }
  }
}

// A run whose replacement succeeded ends with its signals held: one that
// comes in its last instant, as it would let them act, changes nothing.
TEST_F(SurroundingsTest, ASignalInTheLastInstantOfARunThatSucceededIsDropped) {
  const char* hook = CFGCONV_EXCHANGE_HOOK;
  if (access(hook, R_OK) != 0) {
    GTEST_SKIP() << "this user cannot load " << hook;
  }
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    for (const std::string& name : Listing(dir_)) fs::remove_all(dir_ / name);
    WriteFile(dir_ / "app.CFG", kConfig);
    const Result result = RunCfgconv(
        dir_, {"app"},
        RunOptions{.environment = {std::string("LD_PRELOAD=") + hook,
                                   "CFGCONV_HOOK_SIGNAL_AT_UNMASK=" +
                                       std::to_string(signal),
                                   "ASAN_OPTIONS=verify_asan_link_order=0"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
  }
}

// A signal the caller blocks never acts, during the run or after: the run
// converts, as with no signal at all.
TEST_F(SurroundingsTest, ASignalTheCallerBlocksNeverEndsTheRun) {
  for (const std::vector<int>& blocked :
       {std::vector<int>{SIGTERM}, std::vector<int>{SIGINT},
        std::vector<int>{SIGHUP, SIGUSR1, SIGQUIT}}) {
    SCOPED_TRACE(blocked.front());
    for (const std::string& name : Listing(dir_)) fs::remove_all(dir_ / name);
    WriteFile(dir_ / "app.CFG", kConfig);
    const Result result =
        RunCfgconv(dir_, {"app"}, RunOptions{.blocked_and_pending = blocked});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
  }
}

TEST_F(SurroundingsTest, AReportNobodyCanTakeDoesNotChangeTheStatus) {
  WriteFile(dir_ / "app.CFG", kConfig);
  // No reader: the report meets a closed pipe.
  Result result =
      RunCfgconv(dir_, {"missing"}, RunOptions{.output_unread = true});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.signal, 0);
  // A file-size limit of 0: the temporary file and the report both meet it.
  result = RunCfgconv(dir_, {"app"},
                      RunOptions{.file_size = 0, .output_file = dir_ / "log"});
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConfig);
}

// What the directory does when the run flushes it: once before the
// replacement, so the converted file's name is durable, and once after.
struct DirectoryCase {
  const char* title;
  const char* inject;
  int status;
  const char* report;
  const std::string* config;  // what the configuration holds afterwards
};

const DirectoryCase kDirectoryCases[] = {
    {"opening it to read is refused (EACCES)", "openat:error=EACCES:when=1", 0,
     "", &kConverted},
    {"opening it to read is refused (EPERM)", "openat:error=EPERM:when=1", 0,
     "", &kConverted},
    {"it cannot be flushed (EINVAL)", "fsync:error=EINVAL", 0, "", &kConverted},
    {"it cannot be flushed (ENOSYS)", "fsync:error=ENOSYS", 0, "", &kConverted},
    {"it cannot be flushed (EOPNOTSUPP)", "fsync:error=EOPNOTSUPP", 0, "",
     &kConverted},
    {"its flush before the replacement meets an I/O error",
     "fsync:error=EIO:when=1", 160, "Runtime error 160 at 0001:0072.\r\n",
     &kConfig},
    {"its flush after the replacement meets an I/O error",
     "fsync:error=EIO:when=2", 160, "Runtime error 160 at 0001:0008.\r\n",
     &kConverted},
};

TEST_F(SurroundingsTest, ADirectoryThatCannotBeFlushedNeverCostsTheFile) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  for (const DirectoryCase& c : kDirectoryCases) {
    SCOPED_TRACE(c.title);
    for (const std::string& name : Listing(dir_)) fs::remove_all(dir_ / name);
    WriteFile(dir_ / "app.CFG", kConfig);
    const Result result =
        RunCfgconv(dir_, {(dir_ / "app").string()},
                   RunOptions{.strace = {"-f", "-qq", "-o", "/dev/null", "-P",
                                         dir_.string(), "-e",
                                         std::string("inject=") + c.inject}});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.report);
    EXPECT_EQ(ReadFile(dir_ / "app.CFG"), *c.config);
    if (c.config == &kConverted) {
      EXPECT_EQ(Listing(dir_), std::vector<std::string>{"app.CFG"});
    } else {
      EXPECT_EQ(ReadFile(dir_ / "app.$$$"), kConverted);
    }
  }
}

TEST_F(SurroundingsTest, ADirectoryItsUserMayWriteButNotReadIsNoFailure) {
  RunOptions options;
  if (IsRoot()) {
    // Root may read any directory; the run is made as another user, with a
    // copy of the program that user can reach.
    fs::copy_file(Binary(), dir_ / "cfgconv");
    fs::permissions(dir_ / "cfgconv", fs::perms(0755));
    options.binary = dir_ / "cfgconv";
    options.user = kNobody;
  }
  const fs::path work = dir_ / "work";
  fs::create_directory(work);
  WriteFile(work / "app.CFG", kConfig);
  if (IsRoot()) {
    ASSERT_EQ(chown(work.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((work / "app.CFG").c_str(), kNobody, kNobody), 0);
  }
  // Its owner may make and erase names in it, but not list them.
  fs::permissions(work, fs::perms(0333));
  const Result result = RunCfgconv(work, {"app"}, options);
  fs::permissions(work, fs::perms(0755));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(ReadFile(work / "app.CFG"), kConverted);
  EXPECT_EQ(Listing(work), std::vector<std::string>{"app.CFG"});
}

// What the file system answers when the converted file is given the
// configuration's owner and mode.
struct AttributeCase {
  const char* title;
  const char* inject;
  unsigned config_mode;
  bool other_owner;  // the configuration belongs to another user (root only)
  int status;
  const char* report;
  unsigned converted_mode;
};

const AttributeCase kAttributeCases[] = {
    {"no mode on the file system (ENOSYS)", "fchmod:error=ENOSYS", 0640, false,
     0, "", 0600},
    {"no mode on the file system (EOPNOTSUPP)", "fchmod:error=EOPNOTSUPP", 0640,
     false, 0, "", 0600},
    {"the mode refused (EPERM)", "fchmod:error=EPERM", 0640, false, 5,
     "Runtime error 005 at 0001:0071.\r\n", 0},
    {"nothing to change: no call made", "fchmod,fchown:error=EIO", 0600, false,
     0, "", 0600},
    {"no owner on the file system (ENOSYS)", "fchown:error=ENOSYS", 0640, true,
     0, "", 0640},
    {"the owner refused (EPERM)", "fchown:error=EPERM", 0640, true, 5,
     "Runtime error 005 at 0001:0071.\r\n", 0},
};

TEST_F(SurroundingsTest, AttributesTheFileSystemCannotHoldAreLeftOut) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is missing";
  for (const AttributeCase& c : kAttributeCases) {
    SCOPED_TRACE(c.title);
    if (c.other_owner && !IsRoot()) {
      std::cout << "skipped without root: " << c.title << "\n";
      continue;
    }
    fs::remove(dir_ / "app.$$$");
    WriteFile(dir_ / "app.CFG", kConfig, fs::perms(c.config_mode));
    if (c.other_owner) {
      ASSERT_EQ(chown((dir_ / "app.CFG").c_str(), kNobody, kNobody), 0);
    }
    const Result result =
        RunCfgconv(dir_, {"app"},
                   RunOptions{.strace = {"-f", "-qq", "-o", "/dev/null", "-e",
                                         std::string("inject=") + c.inject}});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.report);
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConverted);
      EXPECT_EQ(ModeOf(dir_ / "app.CFG"), c.converted_mode);
    } else {
      EXPECT_EQ(ReadFile(dir_ / "app.CFG"), kConfig);
    }
  }
}

// Not run as root, the converted file can take the configuration's group
// only where its owner belongs to it; otherwise that group's access must
// not pass to the group the file has instead.
TEST_F(SurroundingsTest, TheConfigurationsGroupIsKeptOrItsAccessWithdrawn) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to run as another user";
  constexpr gid_t kDaemonGroup = 1;
  fs::copy_file(Binary(), dir_ / "cfgconv");
  fs::permissions(dir_ / "cfgconv", fs::perms(0755));
  const fs::path work = dir_ / "work";
  fs::create_directory(work);
  ASSERT_EQ(chown(work.c_str(), kNobody, kNobody), 0);
  struct GroupCase {
    const char* title;
    std::vector<gid_t> groups;  // of the user who runs the program
    gid_t group;
    unsigned mode;
  };
  for (const GroupCase& c : {
           GroupCase{
               "a member of the group", {kDaemonGroup}, kDaemonGroup, 0640},
           GroupCase{"not a member of the group", {}, kNobody, 0600},
       }) {
    SCOPED_TRACE(c.title);
    WriteFile(work / "app.CFG", kConfig, fs::perms(0640));
    ASSERT_EQ(chown((work / "app.CFG").c_str(), kNobody, kDaemonGroup), 0);
    const Result result = RunCfgconv(
        work, {"app"},
        RunOptions{
            .user = kNobody, .groups = c.groups, .binary = dir_ / "cfgconv"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFile(work / "app.CFG"), kConverted);
    struct stat status;
    ASSERT_EQ(stat((work / "app.CFG").c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, c.group);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
  }
}

// A FAT image mounted through FUSE, for as long as it is in scope.
class FatMount {
 public:
  FatMount(const fs::path& image, const fs::path& mount) : mount_(mount) {
    fs::create_directory(mount);
    const std::string make = "mkfs.vfat -F 16 -C '" + image.string() +
                             "' 16384 > /dev/null 2>&1 && fusefat -o rw+ '" +
                             image.string() + "' '" + mount.string() +
                             "' > /dev/null 2>&1";
    mounted_ = std::system(make.c_str()) == 0;
  }
  ~FatMount() {
    if (mounted_)
      std::system(("fusermount -u '" + mount_.string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path mount_;
  bool mounted_ = false;
};

// FAT holds no owner and no mode, and says so to every call that would set
// them; DOS configuration files often sit there.
TEST_F(SurroundingsTest, ConvertsOnAFatFileSystemMountedThroughFuse) {
  if (!IsRoot() || access("/dev/fuse", R_OK | W_OK) != 0 ||
      std::system("command -v fusefat > /dev/null 2>&1") != 0 ||
      std::system("command -v mkfs.vfat > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root, /dev/fuse, fusefat and mkfs.vfat";
  }
  const fs::path mount = dir_ / "m";
  FatMount fat(dir_ / "fat.img", mount);
  ASSERT_TRUE(fat.mounted());
  // Written without setting a mode, which FAT refuses.
  std::ofstream(mount / "app.CFG", std::ios::binary) << kConfig;
  // A temporary file an earlier run left is replaced as well.
  std::ofstream(mount / "old.CFG", std::ios::binary) << kConfig;
  std::ofstream(mount / "old.$$$", std::ios::binary) << std::string(3000, 'j');
  for (const char* base : {"app", "old"}) {
    SCOPED_TRACE(base);
    const Result result = RunCfgconv(mount, {base});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFile(mount / (std::string(base) + ".CFG")), kConverted);
  }
  EXPECT_EQ(Listing(mount), (std::vector<std::string>{"app.CFG", "old.CFG"}));
}

}  // namespace
}  // namespace cfgconv
