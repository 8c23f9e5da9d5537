#ifndef CFGCONV_CONVERT_PROCESS_SERVICES_H_
#define CFGCONV_CONVERT_PROCESS_SERVICES_H_

#include <string_view>

namespace cfgconv {

inline constexpr int kUserBreakStatus = 255;

// The operating system's process services that one run needs: the handling
// of a user break and of device faults, standard output, and the end.
class ProcessServices {
 public:
  virtual ~ProcessServices() = default;

  // Takes over the handling of a user break, which from now on ends the
  // program at once with status 255, and of device faults, which from now on
  // make the failing file operation report an error instead.
  virtual void TakeOverSignals() = 0;
  // Hands both back to the system.
  virtual void HandBackSignals() = 0;
  // Holds a user break back until ReleaseBreak.
  virtual void HoldBreak() = 0;
  // Ends the program with status 255 if a break came while it was held back.
  virtual void ReleaseBreak() = 0;
  // Writes `text` to standard output as it stands.
  virtual void WriteStandardOutput(std::string_view text) = 0;
  // Ends the program with `status`.
  [[noreturn]] virtual void Exit(int status) = 0;
};

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_PROCESS_SERVICES_H_
