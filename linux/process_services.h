#ifndef CFGCONV_LINUX_PROCESS_SERVICES_H_
#define CFGCONV_LINUX_PROCESS_SERVICES_H_

#include "system/process_services.h"

namespace cfgconv {

// Process services over POSIX signals. SIGINT is the user break, unless the
// program was started with it ignored. The device faults of a POSIX system
// are SIGXFSZ (a file-size limit) and SIGPIPE (a pipe without a reader),
// which would kill the program at a failed write: from TakeOverSignals on,
// and until the program ends, they are ignored, so the write reports its
// error instead, and the report itself cannot end the program. HoldSignals
// holds back every signal that can be held, not only the break. One
// instance per program.
class LinuxProcessServices final : public ProcessServices {
 public:
  void TakeOverSignals() override;
  void HandBackSignals() override;
  void HoldSignals() override;
  void DropHeldSignals() override;
  bool EndIsHeld() override;
  void WriteStandardOutput(std::string_view text) override;
  [[noreturn]] void Exit(int status) override;
};

}  // namespace cfgconv

#endif  // CFGCONV_LINUX_PROCESS_SERVICES_H_
