#ifndef CFGCONV_TESTS_SUPPORT_PROGRAM_RUN_H_
#define CFGCONV_TESTS_SUPPORT_PROGRAM_RUN_H_

// Starts the built cfgconv as a process of its own, on real files, and
// reads and makes the files it works on.
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cfgconv {

// The program under test: the one built beside these tests, unless
// CFGCONV_BINARY names another copy.
const char* Binary();

// How the program is started; by default as the plain program would be from
// a shell, with its standard output on a pipe the test reads.
struct RunOptions {
  std::optional<rlim_t> file_size;
  std::optional<rlim_t> open_files;
  // The most stack the program's main thread may grow to.
  std::optional<rlim_t> stack;
  // The file-mode creation mask the program starts with.
  std::optional<mode_t> umask;
  bool ignore_file_size_signal = false;
  // Started with SIGINT ignored, as a script's background job is.
  bool ignore_interrupt = false;
  // Started with these signals blocked, each already sent once, as by a
  // caller that blocks them around the run.
  std::vector<int> blocked_and_pending;
  // Run under strace with these options (strace must be there).
  std::vector<std::string> strace;
  // Run through this command and its arguments, which start the program
  // (and strace) as their last arguments.
  std::vector<std::string> wrapper;
  // Run as this user, in its group and these further ones (the test must be
  // root).
  std::optional<uid_t> user;
  std::vector<gid_t> groups;
  // Standard output goes to this file, not to the pipe.
  std::optional<std::filesystem::path> output_file;
  // Standard output is a pipe whose reader is gone.
  bool output_unread = false;
  // Standard output is a pipe already full: a write to it waits.
  bool output_full = false;
  // This program in place of Binary().
  std::optional<std::filesystem::path> binary;
  // NAME=value entries put in the program's environment; they win over the
  // tests' own environment and over what the options above set there.
  std::vector<std::string> environment;
};

struct Result {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  long peak_kib = 0;  // peak resident memory of the program
  std::string output;
};

// A started program. A run that has not ended after 20 seconds is ended with
// SIGALRM, so a run that blocks fails the test instead of hanging it.
class Child {
 public:
  // Starts cfgconv with `arguments` in `directory`.
  Child(const std::filesystem::path& directory,
        const std::vector<std::string>& arguments,
        const RunOptions& options = {});
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end, reading standard output until then.
  Result Wait();
  // Waits at most `milliseconds` for the end, reading nothing; a program
  // still running then is killed, and nothing is returned.
  std::optional<Result> WaitAtMost(int milliseconds);

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
};

Result RunCfgconv(const std::filesystem::path& directory,
                  const std::vector<std::string>& arguments,
                  const RunOptions& options = {});

// True when strace is on the PATH.
bool HaveStrace();

// Polls until `done` holds, for at most ten seconds; whether it did.
bool Eventually(const std::function<bool()>& done);

// Starts cfgconv on app.CFG in `directory` that, once its converted text
// is written out to app.$$$, waits `delay_us` microseconds in its first
// flush of that file (under strace): it then holds its locks, and has not
// yet looked at app.CFG again.
std::unique_ptr<Child> StartRunHeldInItsFlush(
    const std::filesystem::path& directory, long delay_us);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes,
               std::filesystem::perms mode = std::filesystem::perms(0644));
// Permission bits of the name itself (a link is not followed); 0 when the
// name is missing.
unsigned ModeOf(const std::filesystem::path& path);
// The names in `directory`, sorted.
std::vector<std::string> Listing(const std::filesystem::path& directory);

// A small configuration and what it converts to.
extern const std::string kConfig;
extern const std::string kConverted;

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_PROGRAM_RUN_H_
