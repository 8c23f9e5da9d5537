/*
 * Runs the converter as a child process under chosen limits, signals, user and environment, and
 * gathers its output and the way it ended. The constructor forks: the child side sets itself up
 * step by step and then calls exec, leaving through its own exit status when a checked step fails,
 * while the parent keeps just the read end of a pipe. One of the two waiting methods must then be
 * called once to reap the process; Wait drains the pipe, WaitAtMost polls and may kill. The file
 * helpers prepare and inspect the directory a run works in.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace cfgconv {

namespace fs = std::filesystem;

bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop's last act is a sleep, so this look catches a condition that came true during it.
  return done();
}

std::unique_ptr<Child> StartRunHeldInItsFlush(const fs::path& directory,
                                              long delay_us) {
  const std::string temporary = (directory / "app.$$$").string();
  RunOptions options;
  // With -P, strace considers just the calls on app.$$$, so when=1 counts that file's first fsync
  // and no flush of anything else. A delay_us of 500000 holds it for half a second.
  options.strace = {
      "-f", "-qq",
      "-o", "/dev/null",
      "-P", temporary,
      "-e", "inject=fsync:delay_enter=" + std::to_string(delay_us) + ":when=1"};
  return std::make_unique<Child>(directory, std::vector<std::string>{"app"},
                                 options);
}

const char* Binary() {
  const char* chosen = std::getenv("CFGCONV_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : CFGCONV_BINARY;
}

namespace {

constexpr unsigned kRunSeconds = 20;

// Exit statuses of a child that could not become the program.
constexpr int kNoDirectory = 120;
constexpr int kNoLimit = 121;
constexpr int kNoUser = 122;
constexpr int kNoOutput = 123;
constexpr int kNoEnvironment = 124;
constexpr int kNoProgram = 127;

void SetLimit(int resource, rlim_t value) {
  // The hard limit goes down with the soft one, so an unprivileged program cannot raise it again.
  const rlimit limit{value, value};
  if (setrlimit(resource, &limit) != 0) _exit(kNoLimit);
}

}  // namespace

Child::Child(const fs::path& directory,
             const std::vector<std::string>& arguments,
             const RunOptions& options) {
  const std::string program =
      options.binary ? options.binary->string() : std::string(Binary());
  std::vector<std::string> words = options.wrapper;
  if (!options.strace.empty()) {
    words.push_back("strace");
    words.insert(words.end(), options.strace.begin(), options.strace.end());
  }
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, which must stay unchanged until exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  gid_t group = 0;
  if (options.user) {
    // A user id without a passwd entry serves as its own group id.
    const passwd* entry = getpwuid(*options.user);
    group = entry != nullptr ? entry->pw_gid : *options.user;
  }

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  // A reader that is gone is gone before the program starts.
  if (options.output_unread) close(pipe_ends[0]);
  if (options.output_full) {
    // Nonblocking, so that the write fails once the pipe has no room instead of blocking the test.
    // The flag belongs to the pipe end the child inherits, so it is cleared again afterwards.
    fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    const char filler[512] = {};
    while (write(pipe_ends[1], filler, sizeof filler) > 0) {
    }
    fcntl(pipe_ends[1], F_SETFL, 0);
  }
  pid_ = fork();
  if (pid_ == 0) {
    int output = pipe_ends[1];
    if (options.output_file) {
      output = open(options.output_file->c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (output < 0) _exit(kNoOutput);
    }
    // This copy must come before the loop below, which closes the descriptor it is made from.
    dup2(output, STDOUT_FILENO);
    // Only standard input, output and error reach the program.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(kNoDirectory);
    signal(SIGXFSZ, options.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
    signal(SIGINT, options.ignore_interrupt ? SIG_IGN : SIG_DFL);
    // Whatever the tests were started with (nohup, a background job).
    for (int ending : {SIGPIPE, SIGHUP, SIGTERM, SIGQUIT, SIGUSR1}) {
      signal(ending, SIG_DFL);
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : options.blocked_and_pending) sigaddset(&blocked, signal);
    // Blocking comes before raising, so each signal stays pending; exec keeps both the mask and
    // the pending set. With an empty list this clears a mask inherited from the tests.
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (int signal : options.blocked_and_pending) raise(signal);
    SetLimit(RLIMIT_CORE, 0);  // a signal that dumps core leaves no file
    if (options.file_size) SetLimit(RLIMIT_FSIZE, *options.file_size);
    if (options.open_files) SetLimit(RLIMIT_NOFILE, *options.open_files);
    if (options.user) {
      // The groups go first: after setuid the process would no longer have the right to change
      // them.
      if (setgroups(options.groups.size(), options.groups.data()) != 0 ||
          setgid(group) != 0 || setuid(*options.user) != 0) {
        _exit(kNoUser);
      }
    }
    if (options.umask) umask(*options.umask);
    // A sanitized build's leak check cannot work under strace.
    if (!options.strace.empty()) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    for (const std::string& entry : options.environment) {
      // The first '=' splits, so A=b=c sets A to b=c.
      const std::size_t equals = entry.find('=');
      if (equals == std::string::npos) _exit(kNoEnvironment);
      setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
    // A pending alarm survives exec. It stays with this process, which is strace or the wrapper
    // when one is used.
    alarm(kRunSeconds);
    // Last, so that what is left to do here cannot meet the limit.
    if (options.stack) SetLimit(RLIMIT_STACK, *options.stack);
    execvp(argv[0], argv.data());
    _exit(kNoProgram);
  }
  // While the parent held a write end, the read in Wait would never meet the end of the output.
  close(pipe_ends[1]);
  output_fd_ = options.output_unread ? -1 : pipe_ends[0];
}

Result Child::Wait() {
  Result result;
  // Reading comes before wait4, as a program that fills the pipe cannot end until someone empties
  // it.
  if (output_fd_ >= 0) {
    char chunk[256];
    ssize_t got;
    while ((got = read(output_fd_, chunk, sizeof chunk)) > 0 ||
           (got < 0 && errno == EINTR)) {
      if (got > 0) result.output.append(chunk, static_cast<std::size_t>(got));
    }
    close(output_fd_);
    output_fd_ = -1;
  }
  int wait_status = 0;
  rusage usage{};
  while (wait4(pid_, &wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_kib = usage.ru_maxrss;
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return result;
}

std::optional<Result> Child::WaitAtMost(int milliseconds) {
  for (int waited = 0;; waited += 10) {
    int wait_status = 0;
    const pid_t ended = waitpid(pid_, &wait_status, WNOHANG);
    if (ended == pid_) {
      Result result;
      if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
      if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
      close(output_fd_);
      output_fd_ = -1;
      return result;
    }
    // Tested after the poll, so even 0 polls once; 25 polls at 0, 10, 20 and 30, then kills.
    if (waited >= milliseconds) break;
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  close(output_fd_);
  output_fd_ = -1;
  return std::nullopt;
}

Result RunCfgconv(const fs::path& directory,
                  const std::vector<std::string>& arguments,
                  const RunOptions& options) {
  return Child(directory, arguments, options).Wait();
}

bool HaveStrace() {
  return std::system("command -v strace > /dev/null 2>&1") == 0;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes, fs::perms mode) {
  // The unnamed stream closes at the end of this statement, so the bytes are written before a mode
  // without write permission applies.
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, mode);
}

unsigned ModeOf(const fs::path& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

std::vector<std::string> Listing(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kConfig =
    "[Main]\r\n1=red\r\n2=green\r\nOptions=5\r\nHost=a.example\r\n"
    "; note=kept\r\n\r\n$1F=x\r\nname=a=b\r\n";
const std::string kConverted =
    "1=red,1\r\n2=green,1\r\nOptions=1,5\r\nHost=a.example\r\n"
    "; note=kept\r\n$1F=x,1\r\nname=a=b\r\n";

}  // namespace cfgconv
