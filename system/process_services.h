#ifndef CFGCONV_SYSTEM_PROCESS_SERVICES_H_
#define CFGCONV_SYSTEM_PROCESS_SERVICES_H_

#include <string_view>

namespace cfgconv {

inline constexpr int kUserBreakStatus = 255;

// The operating system's process services that one run needs: the handling
// of a user break and of device faults, standard output, and the end. A
// device fault is what a system reports outside the failing call itself: on
// DOS its critical-error prompt, on Linux the signals SIGXFSZ (a file-size
// limit) and SIGPIPE (a pipe without a reader).
class ProcessServices {
 public:
  virtual ~ProcessServices() = default;

  // Takes over the handling of a user break, which from now on ends the
  // program at once with status 255 (unless the caller has the break
  // ignored), and of device faults, which from now on make the failing file
  // operation report an error instead.
  virtual void TakeOverSignals() = 0;
  // Hands the user break back to the system, and ends a hold, so that what
  // was held back and not dropped acts now. Device faults stay reported as
  // errors until the program ends, so that writing the error report cannot end
  // it either.
  virtual void HandBackSignals() = 0;
  // Holds back a user break, and any other request from outside to end the
  // program, until HandBackSignals ends the hold and lets it act, unless
  // DropHeldSignals dropped it.
  virtual void HoldSignals() = 0;
  // For a run whose result is in place: what the hold held back is dropped,
  // and what comes until HandBackSignals ends the hold is held and dropped
  // too, so that the status tells of that result. Signals that come after
  // act as usual, so that nothing keeps the program from ending, not even a
  // report that cannot be written.
  virtual void DropHeldSignals() = 0;
  // Whether the hold holds back a signal that ends the program once it acts:
  // a user break, or one whose action is to end the program. A signal that
  // is ignored, handled or that only stops the program does not count.
  virtual bool EndIsHeld() = 0;
  // Writes `text` to standard output as it stands.
  virtual void WriteStandardOutput(std::string_view text) = 0;
  // Ends the program with `status`.
  [[noreturn]] virtual void Exit(int status) = 0;
};

}  // namespace cfgconv

#endif  // CFGCONV_SYSTEM_PROCESS_SERVICES_H_
