#ifndef CFGCONV_CONVERT_CONVERSION_RUN_H_
#define CFGCONV_CONVERT_CONVERSION_RUN_H_

#include <string_view>

#include "convert/error_report.h"
#include "system/file_services.h"
#include "system/process_services.h"
#include "textfile/dos_text_file.h"
#include "textfile/pending_io_error.h"

namespace cfgconv {

// One conversion of BASE.CFG in place, through BASE.$$$.
class ConversionRun {
 public:
  ConversionRun(FileServices& files, ProcessServices& process);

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

  // Returns when no error is pending; otherwise hands the signals back,
  // reports the error at `location` and ends the program with its number.
  void CheckIo(ReportLocation location) {
    if (PendingIoError != kNoError) EndWithError(location);
  }

  [[noreturn]] void EndWithError(ReportLocation location);

  ProcessServices& process_;
  DosTextFile input_;
  DosTextFile output_;
};

}  // namespace cfgconv

#endif  // CFGCONV_CONVERT_CONVERSION_RUN_H_
