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
  // "release", "output" and "exit".
  std::vector<std::string> events;
  std::string standard_output;

  // Delivers a user break, as the system would on Ctrl-C.
  void DeliverBreak() {
    if (!taken_over_) return;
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
  void HandBackSignals() override {
    events.push_back("hand back");
    taken_over_ = false;
  }
  void HoldBreak() override {
    events.push_back("hold");
    held_ = true;
  }
  void ReleaseBreak() override {
    events.push_back("release");
    held_ = false;
    if (pending_) {
      HandBackSignals();
      Exit(kUserBreakStatus);
    }
  }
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
};

}  // namespace cfgconv

#endif  // CFGCONV_TESTS_SUPPORT_FAKE_PROCESS_SERVICES_H_
