#include "convert/conversion_run.h"

#include <cstdint>
#include <cstdlib>

#include "convert/check_points.h"
#include "convert/key_rules.h"
#include "convert/text_split.h"
#include "textfile/file_name.h"
#include "textfile/line_text.h"
#include "textfile/pending_io_error.h"

namespace cfgconv {
namespace {

// 1-based position of the first "=" in `line`, 0 when it holds none.
std::uint8_t FindEquals(const LineText& line) {
  const std::size_t at = line.Find('=');
  return at == line.size() ? 0 : static_cast<std::uint8_t>(at + 1);
}

}  // namespace

ConversionRun::ConversionRun(FileServices& files, ProcessServices& process)
    : process_(process),
      kernel_(ChooseWholeLinesKernel()),
      input_(files),
      output_(files) {}

ConversionRun::ConversionRun(FileServices& files, ProcessServices& process,
                             RunBuffers buffers, WholeLinesKernel kernel)
    : process_(process),
      kernel_(kernel),
      input_(files, buffers.input),
      output_(files, buffers.output) {}

int ConversionRun::Run(std::string_view base_name) {
  process_.TakeOverSignals();
  PendingIoError = kNoError;
  // A longer name cannot be held whole, and a cut one would name other
  // files: it is refused as a path that cannot exist.
  if (base_name.size() > LineText::kCapacity) {
    PendingIoError = kPathNotFound;
    CheckIo(kOpenInputCheck);
  }
  const LineText base(base_name);
  const FileName config_name(base.view(), ".CFG");
  input_.Bind(config_name);
  output_.Bind(FileName(base.view(), ".$$$"));

  input_.OpenRead();
  CheckIo(kOpenInputCheck);
  // A second run on the same file would undo this one's result: from here
  // until the replacement, only one run at a time.
  input_.Lock();
  CheckIo(kOpenInputCheck);
  output_.Replaces(input_.attributes());
  output_.OpenWrite();
  CheckIo(kOpenOutputCheck);
  // Locked too: once it has taken the configuration's name, a second run
  // that opens that name meets this run's lock.
  output_.Lock();
  CheckIo(kOpenOutputCheck);

  ConvertLines();

  input_.Close();
  CheckIo(kCloseInputCheck);
  // The converted file is complete and on disk before the configuration
  // file is touched, so no failure up to here costs the user the old file.
  output_.Close();
  // A flush or close that failed after the attributes were given leaves a
  // copy that grants what the file did: it is left its owner's.
  if (PendingIoError != kNoError) output_.MakePrivate();
  CheckIo(kCloseOutputCheck);
  // The configuration is never erased on its own: the converted file takes
  // its place in one step, so its name holds the old file or the new one at
  // every instant. First what an erase would meet, changing nothing: the
  // file read, unchanged and writable, still under its name.
  input_.CheckReplaceable();
  // A copy that stays behind carries the attributes the file had when it
  // was read, which may have been narrowed since: it is left its owner's.
  if (PendingIoError != kNoError) output_.MakePrivate();
  CheckIo(kReplaceableCheck);
  // From the replacement to the removal of the old file, a user break, or
  // any other signal that would end the program, waits.
  process_.HoldSignals();
  const ReplaceOutcome outcome = output_.TakePlaceOf(input_);
  switch (outcome) {
    case ReplaceOutcome::kReplaced:
    case ReplaceOutcome::kSwapped:
      // The converted file is NAME.CFG now: the run has succeeded, and what
      // was held back no longer changes that. Only a failure to make it
      // durable, or to put the old file back, is still told.
      process_.DropHeldSignals();
      break;
    case ReplaceOutcome::kRefused:
    case ReplaceOutcome::kNotReplaced:
      // The copy stays behind; it carries the attributes the file had when
      // it was read, which may have been narrowed since.
      output_.MakePrivate();
      break;
  }
  CheckIo(outcome == ReplaceOutcome::kRefused ? kReplaceableCheck
                                              : kReplaceCheck);
  output_.Unlock();
  input_.Unlock();

  process_.HandBackSignals();
  return 0;
}

void ConversionRun::RefuseArgument() {
  process_.TakeOverSignals();
  PendingIoError = kPathNotFound;
  EndWithError(kOpenInputCheck);
}

void ConversionRun::ConvertBufferedLines() {
  if (kernel_ == nullptr) return;
  const std::span<const unsigned char> buffered = input_.Buffered();
  std::size_t until_full = 0;
  unsigned char* const room = output_.WriteRoom(&until_full);
  if (buffered.empty() || room == nullptr) return;
  // The kernel stops at the line that fills the output's buffer, so that a
  // failed write-out is told at that line's check, as line by line.
  const WholeLines done =
      kernel_(buffered.data(), buffered.size(), room, until_full);
  input_.Consume(done.consumed);
  output_.Commit(done.produced);
}

void ConversionRun::ConvertLines() {
  for (;;) {
    // No line converted here reads, so none can fail but at its write.
    ConvertBufferedLines();
    CheckIo(kWriteLineCheck);
    // A read from a pipe or a device may wait without end: a write still
    // going on in the background ends first, as it would have before the
    // read, so that its failure is told and not kept waiting.
    if (!input_.attributes().regular) {
      output_.AwaitWrites();
      CheckIo(kWriteLineCheck);
    }
    const bool at_end = input_.AtEnd();
    CheckIo(kEndTestCheck);
    if (at_end) {
      // A write still going on belongs to the lines: its failure is told
      // at their check, not at a close.
      output_.AwaitWrites();
      CheckIo(kWriteLineCheck);
      return;
    }
    const LineText line = input_.ReadLine(LineText::kCapacity);
    CheckIo(kReadLineCheck);
    const std::uint8_t equals = FindEquals(line);
    if (equals == 0) continue;  // no entry: dropped
    const LineText key = TextBefore(line, equals);
    const LineText value = KeyRules(key, TextAfter(line, equals));
    output_.WriteText(key);
    output_.WriteText("=");
    output_.WriteText(value);
    output_.WriteLineEnd();
    CheckIo(kWriteLineCheck);
  }
}

void ConversionRun::EndWithError(ReportLocation location) {
  ErrorNumber error = PendingIoError;
  // A write of the lines that still went on in the background came before
  // whatever failed here: if it failed, it is the failure to tell.
  if (const ErrorNumber earlier = output_.AwaitWrites(); earlier != kNoError) {
    error = earlier;
    location = kWriteLineCheck;
  }
  process_.HandBackSignals();
  process_.WriteStandardOutput(ErrorReport(error, location).text());
  process_.Exit(error);
  // cppcheck-suppress unreachableCode
  std::abort();  // should an Exit ever return
}

}  // namespace cfgconv
