#ifndef CFGCONV_WINDOWS_PROCESS_SERVICES_H_
#define CFGCONV_WINDOWS_PROCESS_SERVICES_H_

#include "system/process_services.h"

namespace cfgconv {

// Process services of Windows. Ctrl-C and Ctrl-Break, told by the console on
// a thread of their own, are the user break; device faults are kept from
// asking the user (SetErrorMode) and fail the call instead. The report is
// written to standard output as bytes. One instance per program.
class WindowsProcessServices final : public ProcessServices {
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

#endif  // CFGCONV_WINDOWS_PROCESS_SERVICES_H_
