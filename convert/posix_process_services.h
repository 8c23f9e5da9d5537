#ifndef CFGCONV_CONVERT_POSIX_PROCESS_SERVICES_H_
#define CFGCONV_CONVERT_POSIX_PROCESS_SERVICES_H_

#include "convert/process_services.h"

namespace cfgconv {

// Process services over POSIX signals. SIGINT is the user break. SIGXFSZ
// and SIGPIPE, which would kill the program at a failed write, are ignored
// while the signals are taken over, so the write reports its error instead.
// One instance per program.
class PosixProcessServices final : public ProcessServices {
 public:
  void TakeOverSignals() override;
  void HandBackSignals() override;
  void HoldBreak() override;
  void ReleaseBreak() override;
  void WriteStandardOutput(std::string_view text) override;
  [[noreturn]] void Exit(int status) override;
};

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_POSIX_PROCESS_SERVICES_H_
