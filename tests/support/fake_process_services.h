#ifndef CFGCONV_TESTS_SUPPORT_FAKE_PROCESS_SERVICES_H_
#define CFGCONV_TESTS_SUPPORT_FAKE_PROCESS_SERVICES_H_

#include <string>
#include <string_view>
#include <vector>

#include "system/process_services.h"

namespace cfgconv {

// Thrown by FakeProcessServices::Exit in place of ending the test program.
struct ProgramEnded {
  int status;
};

// Process services that record what the program did; ending the program
// throws ProgramEnded.
class FakeProcessServices final : public ProcessServices {
 public:
  // What the program asked for, in order: "take over", "hand back", "hold",
  // "drop", "output" and "exit".
  std::vector<std::string> events;
  std::string standard_output;

  // Delivers a user break, as the system would on Ctrl-C.
  void DeliverBreak() {
    if (!taken_over_ || dropped_) return;
    if (held_) {
      pending_ = true;
      return;
    }
    HandBackSignals();
    Exit(kUserBreakStatus);
  }
  bool taken_over() const { return taken_over_; }

  void TakeOverSignals() override {
    events.push_back("take over");
    taken_over_ = true;
  }
  // A break held until now acts, as the system delivers it once the hold
  // ends.
  void HandBackSignals() override {
    events.push_back("hand back");
    taken_over_ = false;
    if (held_ && pending_) {
      held_ = pending_ = false;
      Exit(kUserBreakStatus);
    }
    held_ = false;
  }
  void HoldSignals() override {
    events.push_back("hold");
    held_ = true;
  }
  void DropHeldSignals() override {
    events.push_back("drop");
    if (held_) dropped_ = true;
    held_ = pending_ = false;
  }
  bool EndIsHeld() override { return held_ && pending_; }
  void WriteStandardOutput(std::string_view text) override {
    events.push_back("output");
    standard_output.append(text);
  }
  [[noreturn]] void Exit(int status) override {
    events.push_back("exit");
    throw ProgramEnded{status};
  }

 private:
  bool taken_over_ = false;
  bool held_ = false;
  bool pending_ = false;
  bool dropped_ = false;  // a break until the end no longer counts
};

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_FAKE_PROCESS_SERVICES_H_
