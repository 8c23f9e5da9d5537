// Fails each file-services call of a conversion in turn, with each error that
// call can meet, and checks that no failure costs the user the configuration
// or passes for a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "convert/whole_lines.h"
#include "system/batching_file_services.h"
#include "tests/fuzz/reference.h"
#include "tests/support/deferred_writer.h"
#include "tests/support/fake_file_services.h"
#include "tests/support/fake_process_services.h"
#include "tests/support/run_harness.h"
#include "textfile/dos_text_file.h"

namespace cfgconv {
namespace {

// The errors each call can meet on a real system, by their numbers.
const std::map<FileCall, std::vector<ErrorNumber>>& ErrorsOfEachCall() {
  static const std::map<FileCall, std::vector<ErrorNumber>> errors = {
      {FileCall::kOpenRead, {2, 3, 4, 5, 152, 162}},
      {FileCall::kOpenWrite, {3, 4, 5, 101, 150}},
      {FileCall::kRead, {5, 161, 162}},
      {FileCall::kWrite, {101, 150, 160}},
      {FileCall::kSync, {101, 160}},
      {FileCall::kClose, {101, 160, 162}},
      {FileCall::kLock, {4, 32, 162}},
      {FileCall::kCheckReplace, {2, 5, 150, 160}},
      {FileCall::kReplace, {2, 5, 17, 150, 160}},
      {FileCall::kGetAttributes, {162}},
      {FileCall::kSetAttributes, {5, 150}},
      {FileCall::kFinishFlush, {101, 160}},
  };
  return errors;
}

// The conversion used in the sweeps, computed once by hand.
struct SweepInput {
  const char* title;
  std::string old_bytes;
  std::string new_bytes;
  bool batching;
};

void PrintTo(const SweepInput& input, std::ostream* out) {
  *out << input.title;
}

std::string Numbered(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += std::to_string(i) + "=v" + std::to_string(i) + "\r\n[S]\r\n";
  }
  return text;
}

std::string NumberedConverted(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += std::to_string(i) + "=v" + std::to_string(i) + ",1\r\n";
  }
  return text;
}

std::vector<SweepInput> SweepInputs() {
  return {
      {"three blocks, plain", Numbered(40), NumberedConverted(40), false},
      {"empty, plain", "", "", false},
      {"three blocks, batching", Numbered(40), NumberedConverted(40), true},
      {"several batches", Numbered(12000), NumberedConverted(12000), true},
      // Over a MiB of output: a flush runs in the background.
      {"background flush", Numbered(80000), NumberedConverted(80000), true},
  };
}

class Conversion {
 public:
  explicit Conversion(const SweepInput& input) {
    system_.Put("c.CFG", input.old_bytes);
    if (input.batching) {
      batching_ = std::make_unique<BatchingFileServices>(system_, system_);
    }
  }
  FakeFileServices& system() { return system_; }
  FakeProcessServices& process() { return process_; }
  RunOutcome Run() {
    if (batching_) return RunOnFakes(*batching_, process_, "c");
    return RunOnFakes(system_, process_, "c");
  }

 private:
  FakeFileServices system_;
  std::unique_ptr<BatchingFileServices> batching_;
  FakeProcessServices process_;
};

// The configuration is never missing, and holds its old or its new content.
void ExpectNothingLost(FakeFileServices& files, const SweepInput& input) {
  ASSERT_TRUE(files.Exists("c.CFG")) << "the configuration is gone";
  const std::string& bytes = files.Bytes("c.CFG");
  EXPECT_TRUE(bytes == input.old_bytes || bytes == input.new_bytes)
      << "the configuration holds " << bytes.size() << " other bytes";
}

// "Runtime error NNN at LLLL:LLLL." and CR LF, with one of the nine
// locations.
bool IsReportOf(const std::string& report, int status) {
  static const std::string kLocations[] = {
      "0001:0003", "0001:0004", "0002:0001", "0002:0002", "0002:0006",
      "0001:0006", "0001:0071", "0001:0072", "0001:0008"};
  char number[4];
  std::snprintf(number, sizeof number, "%03d", status);
  const std::string head = std::string("Runtime error ") + number + " at ";
  for (const std::string& location : kLocations) {
    if (report == head + location + ".\r\n") return true;
  }
  return false;
}

class FaultSweepTest : public testing::TestWithParam<SweepInput> {};

TEST_P(FaultSweepTest, NoFailedCallLosesDataOrPassesForSuccess) {
  const SweepInput& input = GetParam();
  Conversion clean(input);
  ASSERT_EQ(clean.Run().status, 0);
  ASSERT_EQ(clean.system().Bytes("c.CFG"), input.new_bytes);
  const std::vector<FileCall> calls = clean.system().calls();
  ASSERT_NE(std::find(calls.begin(), calls.end(), FileCall::kReplace),
            calls.end());
  if (input.batching && input.new_bytes.size() > (std::size_t{1} << 20)) {
    ASSERT_NE(std::find(calls.begin(), calls.end(), FileCall::kFinishFlush),
              calls.end())
        << "no background flush ran";
  }

  int runs = 0;
  for (int n = 1; n <= static_cast<int>(calls.size()); ++n) {
    const FileCall call = calls[static_cast<std::size_t>(n - 1)];
    std::vector<ErrorNumber> errors = ErrorsOfEachCall().at(call);
    if (call == FileCall::kWrite) errors.push_back(0);  // a short store
    for (ErrorNumber error : errors) {
      SCOPED_TRACE(testing::Message()
                   << "call " << n << " (" << FileCallName(call) << ") "
                   << (error == 0 ? "stores short" : "fails with ") << error);
      Conversion faulty(input);
      if (error == 0) {
        faulty.system().StoreShort({FileCall::kAny, n}, 1);
      } else {
        faulty.system().Fail({FileCall::kAny, n}, error);
      }
      const RunOutcome outcome = faulty.Run();
      ++runs;
      EXPECT_EQ(outcome.status, error == 0 ? kDiskFull : error);
      EXPECT_TRUE(IsReportOf(outcome.report, outcome.status)) << outcome.report;
      ExpectNothingLost(faulty.system(), input);
      EXPECT_EQ(faulty.system().closes_while_flushing(), 0);
    }
  }
  EXPECT_GT(runs, 10);
}

TEST_P(FaultSweepTest, ABreakAtAnyCallLosesNothing) {
  const SweepInput& input = GetParam();
  Conversion clean(input);
  ASSERT_EQ(clean.Run().status, 0);
  const std::vector<FileCall>& calls = clean.system().calls();
  const std::size_t count = calls.size();
  // From the replacement on, a break waits, and once the converted file is
  // in place the run has succeeded: the status says so.
  const std::size_t replace_at = static_cast<std::size_t>(
      std::find(calls.begin(), calls.end(), FileCall::kReplace) -
      calls.begin() + 1);
  ASSERT_LE(replace_at, count);
  for (std::size_t n = 1; n <= count; ++n) {
    SCOPED_TRACE(testing::Message() << "break at call " << n);
    Conversion interrupted(input);
    FakeFileServices& system = interrupted.system();
    FakeProcessServices& process = interrupted.process();
    system.before_call = [&system, &process, n](FileCall) {
      if (system.calls().size() == n) process.DeliverBreak();
    };
    const RunOutcome outcome = interrupted.Run();
    const bool converted = n >= replace_at;
    EXPECT_EQ(outcome.status, converted ? 0 : 255);
    EXPECT_EQ(outcome.report, "");
    // The configuration is always there, as the status tells.
    ASSERT_TRUE(system.Exists("c.CFG"));
    EXPECT_EQ(system.Bytes("c.CFG"),
              converted ? input.new_bytes : input.old_bytes);
  }
}

std::string SweepName(const testing::TestParamInfo<SweepInput>& param) {
  std::string name = param.param.title;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FaultSweepTest,
                         testing::ValuesIn(SweepInputs()), SweepName);

// The ways a run may be built, which must not differ in anything the files
// or the user see: line by line through 128-byte buffers, which is the
// model; the same buffers with the whole-lines kernel; the program's own, a
// batching block each, with the kernel; and those with each full block
// written as late as a background writer could.
enum class Build {
  kLineByLine,
  kModelBuffersAndKernel,
  kProgram,
  kProgramWritingBehind
};

const char* BuildName(Build build) {
  switch (build) {
    case Build::kLineByLine:
      return "line by line";
    case Build::kModelBuffersAndKernel:
      return "128-byte buffers and kernel";
    case Build::kProgram:
      return "the program's buffers and kernel";
    case Build::kProgramWritingBehind:
      return "the program's, writing behind";
  }
  return "?";
}

// What a run leaves that anyone could see: its status and report, every
// call it made of the system, and each file's bytes.
struct Seen {
  int status = 0;
  std::string report;
  std::vector<FileCall> calls;
  std::map<std::string, std::string> files;
  int written_behind = 0;  // blocks
};

// Runs `build` over `old_bytes` in c.CFG after `arrange` has set up the
// fault.
template <class Arrange>
Seen RunBuilt(Build build, const std::string& old_bytes, int flush_polls,
              Arrange arrange) {
  static TextFileStorage<BatchingFileServices::kBlockSize> input_storage;
  static TextFileStorage<BatchingFileServices::kBlockSize> output_storage;
  static TextFileStorage<DosTextFile::kDefaultBufferSize> small_input;
  static TextFileStorage<DosTextFile::kDefaultBufferSize> small_output;
  FakeFileServices system;
  FakeProcessServices process;
  system.Put("c.CFG", old_bytes);
  system.flush_polls = flush_polls;
  arrange(system, process);
  DeferredWriter writer;
  BatchingFileServices batching(
      system, system,
      build == Build::kProgramWritingBehind ? &writer : nullptr);
  RunOutcome outcome;
  switch (build) {
    case Build::kLineByLine:
      outcome = RunOnFakes(batching, process, "c",
                           {small_input.bytes, small_output.bytes}, nullptr);
      break;
    case Build::kModelBuffersAndKernel:
      outcome = RunOnFakes(batching, process, "c",
                           {small_input.bytes, small_output.bytes},
                           ChooseWholeLinesKernel());
      break;
    case Build::kProgram:
    case Build::kProgramWritingBehind:
      outcome = RunOnFakes(batching, process, "c",
                           {input_storage.bytes, output_storage.bytes},
                           ChooseWholeLinesKernel());
      break;
  }
  Seen seen{outcome.status, outcome.report, system.calls(), {}, 0};
  seen.written_behind = writer.started();
  for (const std::string& name : system.Names()) {
    seen.files[name] = system.Bytes(name);
  }
  return seen;
}

// Writing behind changes when each write is made, and nothing else. A
// break ends the run where it stands; where writes and polls of a flush
// move, the same call is met at another moment, so the copy left is then
// only known to be a start of the converted text.
void ExpectSame(Build build, const Seen& seen, const Seen& model,
                bool broken = false, const std::string& converted = "") {
  EXPECT_EQ(seen.status, model.status);
  EXPECT_EQ(seen.report, model.report);
  if (build != Build::kProgramWritingBehind) {
    EXPECT_TRUE(seen.calls == model.calls) << "the calls differ";
  }
  if (build != Build::kProgramWritingBehind || !broken ||
      !model.files.contains("c.$$$")) {
    EXPECT_TRUE(seen.files == model.files) << "the files differ";
    return;
  }
  EXPECT_EQ(seen.files.at("c.CFG"), model.files.at("c.CFG"));
  ASSERT_TRUE(seen.files.contains("c.$$$"));
  const std::string& copy = seen.files.at("c.$$$");
  EXPECT_TRUE(converted.starts_with(copy))
      << "the copy, " << copy.size() << " bytes, is no start of the "
      << converted.size() << " converted bytes";
  EXPECT_EQ(seen.files.size(), model.files.size());
}

// Which occurrence of its kind the call at 0-based `index` is, from 1.
int OccurrenceOf(const std::vector<FileCall>& calls, std::size_t index) {
  return static_cast<int>(std::count(
      calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(index) + 1,
      calls[index]));
}

// Lines of every kind the kernel leaves to line-by-line reading (long ones,
// lone CRs, CRs at a buffer's end, lines across blocks), among ordinary
// ones, over `blocks` batching blocks, then a Ctrl-Z and bytes after it.
std::string MixedLines(std::size_t blocks) {
  std::string text;
  for (int i = 0; text.size() < blocks * BatchingFileServices::kBlockSize;
       ++i) {
    text += std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
    if (i % 7 == 0) text += "Opt" + std::to_string(i) + "=on\r";
    if (i % 11 == 0)
      text += "K" + std::string(static_cast<std::size_t>(200 + i % 120), 'k') +
              "=x\r\n";
    if (i % 13 == 0) text += "[Section]\r\n;c=1\n\r\n";
  }
  return text + "\x1a" + "9=after the end\r\n";
}

// Every fault of the sweep, and a break at each call, met by each build:
// all three leave what line-by-line reading through 128-byte buffers
// leaves. Each fault falls on the same call in each, as all make the same
// calls. Three blocks, and over a MiB, where flushes run in the background.
// Over `blocks` blocks, with a background flush found still running by
// `flush_polls` looks without waiting.
struct BuildsInput {
  std::size_t blocks;
  int flush_polls;
};

void PrintTo(const BuildsInput& input, std::ostream* out) {
  *out << input.blocks << " blocks, " << input.flush_polls << " polls";
}

class BuildsTest : public testing::TestWithParam<BuildsInput> {};

TEST_P(BuildsTest, EveryBuildMeetsEachFaultAsTheModelDoes) {
  const BuildsInput& input = GetParam();
  const std::string old_bytes = MixedLines(input.blocks);
  const Seen clean = RunBuilt(Build::kLineByLine, old_bytes, input.flush_polls,
                              [](FakeFileServices&, FakeProcessServices&) {});
  ASSERT_EQ(clean.status, 0);
  const std::string converted = reference::Convert(old_bytes);
  ASSERT_EQ(clean.files.at("c.CFG"), converted);
  if (clean.files.at("c.CFG").size() > (std::size_t{1} << 20)) {
    ASSERT_NE(std::find(clean.calls.begin(), clean.calls.end(),
                        FileCall::kFinishFlush),
              clean.calls.end())
        << "no background flush ran";
  }
  const Seen behind =
      RunBuilt(Build::kProgramWritingBehind, old_bytes, input.flush_polls,
               [](FakeFileServices&, FakeProcessServices&) {});
  ASSERT_GT(behind.written_behind, 1) << "no block was written behind";
  // Faults fall on a call of a kind, by its place among those of its kind,
  // which stays the same where writing behind moves the writes.
  int faults = 0;
  for (std::size_t index = 0; index < clean.calls.size(); ++index) {
    const FileCall call = clean.calls[index];
    const int occurrence = OccurrenceOf(clean.calls, index);
    std::vector<ErrorNumber> errors = ErrorsOfEachCall().at(call);
    if (call == FileCall::kWrite) errors.push_back(0);  // a short store
    errors.push_back(-1);                               // a break
    for (const ErrorNumber error : errors) {
      const auto arrange = [call, occurrence, error](
                               FakeFileServices& system,
                               FakeProcessServices& process) {
        const CallSite site{call, occurrence};
        if (error == 0) {
          system.StoreShort(site, 1);
        } else if (error > 0) {
          system.Fail(site, error);
        } else {
          system.before_call = [&system, &process, call,
                                occurrence](FileCall now) {
            if (now == call &&
                OccurrenceOf(system.calls(), system.calls().size() - 1) ==
                    occurrence) {
              process.DeliverBreak();
            }
          };
        }
      };
      const Seen model =
          RunBuilt(Build::kLineByLine, old_bytes, input.flush_polls, arrange);
      ++faults;
      for (const Build build : {Build::kModelBuffersAndKernel, Build::kProgram,
                                Build::kProgramWritingBehind}) {
        SCOPED_TRACE(testing::Message()
                     << BuildName(build) << ", " << FileCallName(call) << " #"
                     << occurrence << ", " << (error < 0 ? "break" : "error ")
                     << error);
        ExpectSame(build,
                   RunBuilt(build, old_bytes, input.flush_polls, arrange),
                   model, error < 0, converted);
      }
    }
  }
  EXPECT_GT(faults, 40);
}

// A write that fails, and the read after it too: the write's failure is
// the one told, although a writer behind may make the read first.
TEST_P(BuildsTest, AFailedWriteIsToldBeforeALaterFailedRead) {
  const BuildsInput& input = GetParam();
  const std::string old_bytes = MixedLines(input.blocks);
  const Seen clean = RunBuilt(Build::kLineByLine, old_bytes, input.flush_polls,
                              [](FakeFileServices&, FakeProcessServices&) {});
  int pairs = 0;
  for (std::size_t index = 0; index < clean.calls.size(); ++index) {
    if (clean.calls[index] != FileCall::kWrite) continue;
    const auto read =
        std::find(clean.calls.begin() + static_cast<std::ptrdiff_t>(index),
                  clean.calls.end(), FileCall::kRead);
    if (read == clean.calls.end()) continue;
    const int write_occurrence = OccurrenceOf(clean.calls, index);
    const int read_occurrence = OccurrenceOf(
        clean.calls, static_cast<std::size_t>(read - clean.calls.begin()));
    const auto arrange = [write_occurrence, read_occurrence](
                             FakeFileServices& system, FakeProcessServices&) {
      system.Fail({FileCall::kWrite, write_occurrence}, kWriteFault);
      system.Fail({FileCall::kRead, read_occurrence}, kReadFault);
    };
    const Seen model =
        RunBuilt(Build::kLineByLine, old_bytes, input.flush_polls, arrange);
    ASSERT_EQ(model.report, "Runtime error 160 at 0002:0006.\r\n");
    ++pairs;
    for (const Build build : {Build::kProgram, Build::kProgramWritingBehind}) {
      SCOPED_TRACE(testing::Message()
                   << BuildName(build) << ", write #" << write_occurrence
                   << ", read #" << read_occurrence);
      ExpectSame(build, RunBuilt(build, old_bytes, input.flush_polls, arrange),
                 model);
    }
  }
  EXPECT_GE(pairs, 2);
}

// A pipe or device as configuration may keep a read waiting without end:
// writing behind then never lets a read go before a write that came first,
// so a failed write is told, as line by line, and not kept waiting.
TEST_P(BuildsTest, FromAPipeNoReadGoesBeforeAWriteBehind) {
  const BuildsInput& input = GetParam();
  const std::string old_bytes = MixedLines(input.blocks);
  const auto pipe = [](FakeFileServices& system, FakeProcessServices&) {
    system.Get("c.CFG").attributes.regular = false;
  };
  const auto reads_and_writes = [](const std::vector<FileCall>& calls) {
    std::vector<FileCall> kept;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(kept),
                 [](FileCall call) {
                   return call == FileCall::kRead || call == FileCall::kWrite;
                 });
    return kept;
  };
  const Seen model =
      RunBuilt(Build::kLineByLine, old_bytes, input.flush_polls, pipe);
  ASSERT_EQ(model.report, "Runtime error 005 at 0001:0072.\r\n");
  const Seen behind = RunBuilt(Build::kProgramWritingBehind, old_bytes,
                               input.flush_polls, pipe);
  EXPECT_EQ(behind.report, model.report);
  EXPECT_TRUE(reads_and_writes(behind.calls) == reads_and_writes(model.calls))
      << "a read went before a write that came first";
  EXPECT_TRUE(behind.files == model.files);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BuildsTest,
                         testing::Values(BuildsInput{3, 0}, BuildsInput{24, 0},
                                         BuildsInput{36, 3}));

}  // namespace
}  // namespace cfgconv
