// Loaded into cfgconv with LD_PRELOAD: at the first exchange of two names
// (renameat2 with RENAME_EXCHANGE), renames files as a second program would
// in that instant, so that tests can put it exactly there; or makes every
// flush after the exchange fail, as a disk would.
//   CFGCONV_HOOK_WHEN     "before" or "after" the exchange
//   CFGCONV_HOOK_RENAMES  "FROM>TO", several joined by "|", in order; names
//                         as the program's current directory reaches them
//   CFGCONV_HOOK_PAUSE    microseconds to wait after the renames
//   CFGCONV_HOOK_FAIL_FLUSHES  set: fsync fails with EIO after the exchange
//   CFGCONV_HOOK_SIGNAL_AT_UNMASK  a signal number: sent to the program
//                         right before it first unblocks signals after the
//                         exchange, while they are still held
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

using RenameAt2 = int (*)(int, const char*, int, const char*, unsigned);
using Fsync = int (*)(int);
using SigProcMask = int (*)(int, const sigset_t*, sigset_t*);

bool done = false;
bool exchanged = false;

void RenameAsAnotherProgram() {
  const char* renames = getenv("CFGCONV_HOOK_RENAMES");
  if (renames == nullptr) return;
  char list[1024];
  snprintf(list, sizeof list, "%s", renames);
  char* rest = list;
  while (char* pair = strsep(&rest, "|")) {
    char* to = strchr(pair, '>');
    if (to == nullptr) continue;
    *to++ = '\0';
    rename(pair, to);
  }
  if (const char* pause = getenv("CFGCONV_HOOK_PAUSE")) {
    const long us = atol(pause);
    const timespec wait = {us / 1000000, us % 1000000 * 1000};
    nanosleep(&wait, nullptr);
  }
}

}  // namespace

extern "C" int renameat2(int old_dir, const char* old_name, int new_dir,
                         const char* new_name, unsigned flags) {
  static const auto real =
      reinterpret_cast<RenameAt2>(dlsym(RTLD_NEXT, "renameat2"));
  const char* when = getenv("CFGCONV_HOOK_WHEN");
  const bool hooked =
      !done && (flags & RENAME_EXCHANGE) != 0 && when != nullptr;
  if (hooked) done = true;
  // Right before or right after, within the same tick of the file
  // system's clock unless a pause is asked for.
  if (hooked && strcmp(when, "before") == 0) RenameAsAnotherProgram();
  const int result = real(old_dir, old_name, new_dir, new_name, flags);
  if (result == 0 && (flags & RENAME_EXCHANGE) != 0) exchanged = true;
  if (hooked && result == 0 && strcmp(when, "after") == 0) {
    RenameAsAnotherProgram();
  }
  return result;
}

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  if (exchanged && getenv("CFGCONV_HOOK_FAIL_FLUSHES") != nullptr) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

extern "C" int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
  static const auto real =
      reinterpret_cast<SigProcMask>(dlsym(RTLD_NEXT, "sigprocmask"));
  static bool sent = false;
  const char* signal = getenv("CFGCONV_HOOK_SIGNAL_AT_UNMASK");
  if (exchanged && !sent && signal != nullptr && set != nullptr &&
      how != SIG_BLOCK) {
    sent = true;
    raise(atoi(signal));
  }
  return real(how, set, old);
}
