#ifndef CFGCONV_CONVERT_CONVERSION_RUN_H_
#define CFGCONV_CONVERT_CONVERSION_RUN_H_

#include <span>
#include <string_view>

#include "convert/error_report.h"
#include "convert/replacement.h"
#include "convert/whole_lines.h"
#include "system/file_services.h"
#include "system/process_services.h"
#include "textfile/dos_text_file.h"
#include "textfile/pending_io_error.h"

namespace cfgconv {

// Storage for the buffers of a run's two text files, each with the room a
// text file needs behind it.
struct RunBuffers {
  std::span<unsigned char> input;
  std::span<unsigned char> output;
};

// One conversion of BASE.CFG in place, through BASE.$$$.
class ConversionRun {
 public:
  // With text files of 128-byte buffers and the processor's fastest kernel.
  ConversionRun(FileServices& files, ProcessServices& process);
  // With the text files' buffers in `buffers`, and `kernel` to convert the
  // lines that stand whole in the input's buffer; with none, every line is
  // read and converted one by one. Both ways write the same bytes and make
  // the same calls.
  ConversionRun(FileServices& files, ProcessServices& process,
                RunBuffers buffers, WholeLinesKernel kernel);

  // Converts the configuration file named by `base_name` and returns the
  // exit status 0. A failed file operation ends the program through
  // CheckIo instead; a user break ends it with status 255.
  int Run(std::string_view base_name);
  // Ends the program as Run does for a name that cannot exist (3), for an
  // argument that cannot be made a name at all. Opens no file.
  [[noreturn]] void RefuseArgument();

 private:
  // Converts from the input's current position to its end. Both files must
  // be open.
  void ConvertLines();
  // Converts the lines that stand whole in the input's buffer, as
  // ConvertLines would, until the output's buffer has been written out.
  void ConvertBufferedLines();

  // Returns when no error is pending; otherwise hands the signals back,
  // reports the error at `location` and ends the program with its number.
  void CheckIo(ReportLocation location) {
    if (PendingIoError != kNoError) EndWithError(location);
  }

  [[noreturn]] void EndWithError(ReportLocation location);
  // CheckIo for a check after which the copy would stay behind: makes it
  // private before the run ends.
  void CheckOrLeaveCopy(Replacement& replacement, ReportLocation location);
  // For a signal held before the replacement: makes the copy private and
  // lets the signal end the program.
  [[noreturn]] void LeaveCopyToSignal(Replacement& replacement);

  FileServices& files_;
  ProcessServices& process_;
  WholeLinesKernel kernel_;
  DosTextFile input_;
  DosTextFile output_;
};

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_CONVERSION_RUN_H_
