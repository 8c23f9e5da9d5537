#include "windows/process_services.h"

#include <windows.h>

#include <atomic>

namespace cfgconv {
namespace {

// No hold, a hold, a hold with a break waiting, or a run whose result is in
// place, for which a break no longer counts: one value, so that the
// console's thread and the run's cannot miss each other.
enum BreakState : int { kFree, kHeld, kHeldAndPending, kDone };
std::atomic<int> break_state{kFree};

// Closing the console, logging off and shutting down end the program as
// Windows ends it: NAME.CFG is replaced in one step, so there is no moment
// without it for them to hit, and they are not held.
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  int state = break_state.load();
  while (state == kHeld &&
         !break_state.compare_exchange_weak(state, kHeldAndPending)) {
  }
  if (state == kFree) ExitProcess(kUserBreakStatus);
  return TRUE;  // held: acted on at the hand-back, or dropped
}

void EndHold() {
  if (break_state.exchange(kFree) == kHeldAndPending) {
    ExitProcess(kUserBreakStatus);
  }
}

}  // namespace

void WindowsProcessServices::TakeOverSignals() {
  // Added to what the caller chose, which stays.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS |
               SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void WindowsProcessServices::HandBackSignals() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  EndHold();
}

void WindowsProcessServices::HoldSignals() { break_state.store(kHeld); }

void WindowsProcessServices::DropHeldSignals() {
  int state = break_state.load();
  while (state != kFree && !break_state.compare_exchange_weak(state, kDone)) {
  }
}

bool WindowsProcessServices::EndIsHeld() {
  return break_state.load() == kHeldAndPending;
}

void WindowsProcessServices::WriteStandardOutput(std::string_view text) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!text.empty()) {
    DWORD put = 0;
    if (WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &put,
                  nullptr) == 0 ||
        put == 0) {
      return;  // nowhere left to report to
    }
    text.remove_prefix(put);
  }
}

void WindowsProcessServices::Exit(int status) {
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace cfgconv
