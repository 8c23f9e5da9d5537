#ifndef CFGCONV_TESTS_SUPPORT_QUIET_PROCESS_SERVICES_H_
#define CFGCONV_TESTS_SUPPORT_QUIET_PROCESS_SERVICES_H_

#include <cstdlib>
#include <string_view>

#include "system/process_services.h"

namespace cfgconv {

// Process services that do nothing and allocate nothing, for watching or
// timing a run that must succeed; a run that would end the program aborts.
class QuietProcessServices final : public ProcessServices {
 public:
  void TakeOverSignals() override {}
  void HandBackSignals() override {}
  void HoldSignals() override {}
  void DropHeldSignals() override {}
  bool EndIsHeld() override { return false; }
  void WriteStandardOutput(std::string_view /*text*/) override {}
  [[noreturn]] void Exit(int /*status*/) override { std::abort(); }
};

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_QUIET_PROCESS_SERVICES_H_
