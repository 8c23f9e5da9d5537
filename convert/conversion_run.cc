#include "convert/conversion_run.h"

#include <cstdint>
#include <cstdlib>

#include "convert/check_points.h"
#include "convert/key_rules.h"
#include "convert/replacement.h"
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
    : files_(files),
      process_(process),
      kernel_(ChooseWholeLinesKernel()),
      input_(files),
      output_(files) {}

ConversionRun::ConversionRun(FileServices& files, ProcessServices& process,
                             RunBuffers buffers, WholeLinesKernel kernel)
    : files_(files),
      process_(process),
      kernel_(kernel),
      input_(files, buffers.input),
      output_(files, buffers.output) {}

// A run, and what the configuration's name holds at each step:
//   open        the configuration, locked; the copy made private and locked
//   convert     the configuration; the copy filling
//   close       the configuration; the copy complete and on disk, with the
//               configuration's attributes; from here to the end every
//               signal waits
//   replace     the copy, in one step; once it holds the name the run has
//               succeeded, and ends with its signals still held
// A failed check, or a signal held before the replacement, ends the run
// there; a copy that stays behind is made private first.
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
  input_.Bind(FileName(base.view(), ".CFG"));
  output_.Bind(FileName(base.view(), ".$$$"));
  Replacement replacement(files_);

  input_.OpenRead();
  CheckIo(kOpenInputCheck);
  // A second run on the same file would undo this one's result: from here
  // until the replacement, only one run at a time.
  replacement.Begin(input_, output_);
  CheckIo(kOpenInputCheck);
  output_.OpenWrite();
  CheckIo(kOpenOutputCheck);
  replacement.LockCopy();
  CheckIo(kOpenOutputCheck);

  ConvertLines();

  input_.Close();
  CheckIo(kCloseInputCheck);
  // The converted file is complete and on disk before the configuration
  // file is touched, so no failure up to here costs the user the old file.
  // Once the copy has the configuration's attributes, no signal may end the
  // run before it is made private again or takes the configuration's place.
  process_.HoldSignals();
  output_.Close();
  CheckOrLeaveCopy(replacement, kCloseOutputCheck);
  // The configuration is never erased on its own: the converted file takes
  // its place in one step, so its name holds the old file or the new one at
  // every instant. First what an erase would meet, changing nothing: the
  // file read, unchanged and writable, still under its name.
  replacement.CheckReplaceable();
  CheckOrLeaveCopy(replacement, kReplaceableCheck);
  // A signal that came up to here ends the run, as it would have at once.
  if (process_.EndIsHeld()) LeaveCopyToSignal(replacement);

  const ReplaceOutcome outcome = replacement.Replace();
  switch (outcome) {
    case ReplaceOutcome::kReplaced:
    case ReplaceOutcome::kSwapped:
      // The converted file is NAME.CFG now: the run has succeeded, and what
      // was held back no longer changes that. Only a failure to make it
      // durable, or to put the old file back, is still told.
      process_.DropHeldSignals();
      CheckIo(kReplaceCheck);
      break;
    case ReplaceOutcome::kRefused:
      CheckOrLeaveCopy(replacement, kReplaceableCheck);
      break;
    case ReplaceOutcome::kNotReplaced:
      CheckOrLeaveCopy(replacement, kReplaceCheck);
      break;
  }
  replacement.Unlock();
  // The run has succeeded: it ends with the hold still in place, so that a
  // signal in its last instant cannot make its status a failure's.
  return 0;
}

void ConversionRun::CheckOrLeaveCopy(Replacement& replacement,
                                     ReportLocation location) {
  if (PendingIoError == kNoError) return;
  // The copy stays behind, and may carry attributes the configuration has
  // given up since it was read: it is left its owner's.
  replacement.MakeCopyPrivate();
  EndWithError(location);
}

void ConversionRun::LeaveCopyToSignal(Replacement& replacement) {
  replacement.MakeCopyPrivate();
  // The held signal acts here; a program that outlives it ends as a break
  // would have, since its copy is no longer fit to take the name.
  process_.HandBackSignals();
  process_.Exit(kUserBreakStatus);
  // cppcheck-suppress unreachableCode
  std::abort();  // should an Exit ever return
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
