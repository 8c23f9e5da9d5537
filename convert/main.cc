// cfgconv NAME: converts NAME.CFG in place.
#include <string_view>

#include "convert/conversion_run.h"
#include "textfile/batching_file_services.h"
#if defined(_WIN32)
#include "convert/windows_process_services.h"
#include "textfile/flusher.h"
#include "textfile/windows_file_services.h"
#else
#include "convert/posix_process_services.h"
#include "textfile/flush_thread.h"
#include "textfile/posix_file_services.h"
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  cfgconv::WindowsFileServices system;
  cfgconv::NoFlusher flusher;
  cfgconv::WindowsProcessServices process;
#else
  cfgconv::PosixFileServices system;
  cfgconv::FlushThread flusher;
  cfgconv::PosixProcessServices process;
#endif
  cfgconv::BatchingFileServices files(system, flusher);
  cfgconv::ConversionRun run(files, process);
  // The shell has already cut the command line into words; the first one is
  // the base name, and later ones are ignored.
  return run.Run(argc > 1 ? std::string_view(argv[1]) : std::string_view());
}
