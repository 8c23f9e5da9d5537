/*
 * Ends the program at a user break, either at once in the signal handler or, while breaks are
 * held, at the release. Handler and methods share three flags: a held break is only noted in
 * break_pending, and ReleaseBreak acts on it.
 */
#include "convert/posix_process_services.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace cfgconv {
namespace {

// Shared with the signal handler, so plain lock-free flags and the saved
// dispositions, set before the handler can run.
volatile std::sig_atomic_t break_held = 0;
volatile std::sig_atomic_t break_pending = 0;
volatile std::sig_atomic_t taken_over = 0;
struct sigaction saved_interrupt;
struct sigaction saved_file_size;
struct sigaction saved_pipe;

void RestoreSignals() {
  sigaction(SIGINT, &saved_interrupt, nullptr);
  sigaction(SIGXFSZ, &saved_file_size, nullptr);
  sigaction(SIGPIPE, &saved_pipe, nullptr);
  taken_over = 0;
}

extern "C" void OnUserBreak(int /*signal*/) {
  if (break_held != 0) {
    break_pending = 1;
    return;
  }
  RestoreSignals();
  _exit(kUserBreakStatus);
}

}  // namespace

void PosixProcessServices::TakeOverSignals() {
  struct sigaction on_break = {};
  on_break.sa_handler = OnUserBreak;
  sigemptyset(&on_break.sa_mask);
  on_break.sa_flags = SA_RESTART;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &saved_file_size);
  sigaction(SIGPIPE, &ignore, &saved_pipe);
  taken_over = 1;
  // SIGINT comes last: its handler restores all three dispositions, so the other two must be saved
  // by then.
  sigaction(SIGINT, &on_break, &saved_interrupt);
}

void PosixProcessServices::HandBackSignals() {
  // Before a takeover nothing has been saved to restore; a second call does nothing.
  if (taken_over != 0) RestoreSignals();
}

void PosixProcessServices::HoldBreak() { break_held = 1; }

void PosixProcessServices::ReleaseBreak() {
  // Cleared before the test, so that a break arriving in between ends the program in the handler
  // instead of being noted too late.
  break_held = 0;
  if (break_pending != 0) {
    HandBackSignals();
    _exit(kUserBreakStatus);
  }
}

void PosixProcessServices::WriteStandardOutput(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(STDOUT_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // nowhere left to report to
    // A short write goes round again: 4 of 10 bytes put leaves 6.
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

void PosixProcessServices::Exit(int status) { _exit(status); }

}  // namespace cfgconv
