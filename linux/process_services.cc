#include "linux/process_services.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace cfgconv {
namespace {

// Set before the handler is installed, read by HandBackSignals.
bool break_taken_over = false;
struct sigaction saved_interrupt;
// The signal mask before HoldSignals, while a hold lasts; whether what it
// holds is to be dropped rather than let act.
bool holding = false;
bool dropping = false;
sigset_t mask_before_hold;

// Drops what is pending among the signals held; they stay held.
void DropPending() {
  const struct timespec now = {0, 0};
  sigset_t all;
  sigfillset(&all);
  while (sigtimedwait(&all, nullptr, &now) > 0) {
  }
}

void EndHold() {
  if (!holding) return;
  if (dropping) DropPending();
  holding = dropping = false;
  sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

// Whether a signal left to its default action ends the program; the others
// are ignored (SIGCHLD, SIGWINCH, ...) or stop it.
bool EndsByDefault(int signal) {
  switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return false;
    default:
      return true;
  }
}

extern "C" void OnUserBreak(int /*signal*/) { _exit(kUserBreakStatus); }

void Ignore(int signal) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(signal, &ignore, nullptr);
}

}  // namespace

void LinuxProcessServices::TakeOverSignals() {
  // Until the program ends, including the write of its report.
  Ignore(SIGXFSZ);
  Ignore(SIGPIPE);
  // A break the caller ignores, as a shell does for a background job, stays
  // ignored.
  sigaction(SIGINT, nullptr, &saved_interrupt);
  if (saved_interrupt.sa_handler == SIG_IGN) return;
  struct sigaction on_break = {};
  on_break.sa_handler = OnUserBreak;
  sigemptyset(&on_break.sa_mask);
  on_break.sa_flags = SA_RESTART;
  break_taken_over = true;
  sigaction(SIGINT, &on_break, nullptr);
}

void LinuxProcessServices::HandBackSignals() {
  // A run that fails during the replacement ends with its signals held;
  // they act now, so that nothing can keep the program from ending, and
  // while the break is still this program's: a break that waited ends it
  // with 255, as any break does.
  EndHold();
  if (break_taken_over) {
    sigaction(SIGINT, &saved_interrupt, nullptr);
    break_taken_over = false;
  }
}

void LinuxProcessServices::HoldSignals() {
  // Every signal that can be held waits; the system lets none through that
  // cannot (SIGKILL, SIGSTOP), nor a fault of the program itself, and the C
  // library keeps two real-time signals (32, 33) of its own unblocked.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &mask_before_hold);
  holding = true;
}

void LinuxProcessServices::DropHeldSignals() {
  if (!holding) return;
  dropping = true;
  DropPending();
}

bool LinuxProcessServices::EndIsHeld() {
  if (!holding) return false;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal = 1; signal < NSIG; ++signal) {
    // One the caller blocked stays blocked: it acts neither now nor later.
    if (sigismember(&pending, signal) != 1 ||
        sigismember(&mask_before_hold, signal) == 1) {
      continue;
    }
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) != 0) continue;
    if (signal == SIGINT && break_taken_over) return true;
    if ((action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL &&
        EndsByDefault(signal)) {
      return true;
    }
  }
  return false;
}

void LinuxProcessServices::WriteStandardOutput(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(STDOUT_FILENO, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // nowhere left to report to
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

void LinuxProcessServices::Exit(int status) { _exit(status); }

}  // namespace cfgconv
